// The files below a folder, for the commands that take a folder of files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// A file found in a folder.
struct FolderFile {
  std::string path;      // as the folder's path and the file's own names spell it
  std::string relative;  // below the folder, with '/' between names
};

// The folder below a game folder where apply-patch keeps the originals it replaced.
inline constexpr char kApplyPatchBackups[] = ".hmrtext-backup";

// Every ordinary file in the folder and its sub-folders (links to them too) but the temporary
// files of whole-file outputs, which may be a run's own, the lock and the run folders of
// inject-all's output folders (run_folder.h), and the files of apply-patch's backup folders
// below it, which are no game files; folders that cannot be listed are passed over. An
// empty folder stands for the current one.
std::vector<FolderFile> ListFolderFiles(const char* folder);

// What a listing could not see: a folder that could not be read, or a name in one that this
// program cannot spell, with the system's words.
struct FolderGap {
  std::string path;  // the folder, spelled as FolderFile::path is
  std::string reason;
};

struct FolderListOptions {
  // A folder below the one listed that holds a file or folder of a name this takes is left out,
  // with everything below it: another run's output, whose files are copies. In the folder
  // listed, only the file or folder of that name is.
  bool (*leavesOut)(std::string_view name) = nullptr;
};

// The files ListFolderFiles(folder) gives (links to folders are not followed), with a folder that
// cannot be listed, and a name that cannot be spelled, in gaps: the rest is listed all the same.
std::vector<FolderFile> ListFolderFiles(const char* folder, const FolderListOptions& options,
                                        std::vector<FolderGap>* gaps);

// The names of path below base, '/' between them ("" for base itself), both made absolute with
// their links resolved as far as they exist (names in any case where the system ignores it).
// False when path does not lie at or below base, or either cannot be resolved.
bool PathBelowFolder(const std::string& base, const std::string& path, std::string* relative);

// A relative path below folder ('/' between names, none of them a pattern) with each name as the
// folder stores it, where the system finds names in any case ("DATA/A.tbl" for "data/a.tbl");
// names not found, and every name on a system where case counts, stay as given.
std::string StoredSpelling(const std::string& folder, const std::string& relative);
