// The files below a folder, for the commands that take a folder of files.
#pragma once

#include <string>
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
