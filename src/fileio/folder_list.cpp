/*
 * Lists the regular files below a folder, tells whether one path lies below another, and finds how
 * the disk spells a relative path. The listing without options uses the library's recursive
 * iterator and stops silently at an error. The one with options keeps its own stack of Pending
 * folders, so that ListOne can drop a folder with all below it when a marker turns up, and can
 * record what it could not read. Neither sorts: files come in the order the system gives.
 */
#include "fileio/folder_list.h"
#include "fileio/fs_text.h"

#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "fileio/fs_text.h"
#include "fileio/platform.h"
#include "fileio/run_folder.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;

using fs_text::PathOfText;
using fs_text::TextOfPath;

// The system's words, without the full stop and line end a Windows message has.
std::string Reason(const std::error_code& error) {
  std::string text = error.message();
  // The loop takes these characters in any order: "Access is denied.\r\n" becomes "Access is
  // denied".
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

// rfind from position 0 can match only at the start, so ".hmrtext-7.tmp" counts and
// "a.hmrtext-7.tmp" does not.
bool IsTemporaryOutput(const std::string& name) {
  return name.rfind(".hmrtext-", 0) == 0 && name.size() > 4 &&
         name.compare(name.size() - 4, 4, ".tmp") == 0;
}

// Only A to Z change. Bytes of other UTF-8 letters pass through, so SameName takes É and é for
// different names even with anyCase.
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(const std::string& a, const std::string& b, bool anyCase) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && (!anyCase || Lower(a[i]) != Lower(b[i]))) return false;
  }
  return true;
}

struct Pending {
  fs::path folder;
  std::string relative;  // below the folder listed; empty for that folder itself
};

// One folder's entries: its files into files, its folders onto pending. Left as it was when the
// folder holds a marker of another run's output (and is not the folder listed).
void ListOne(const Pending& at, const FolderListOptions& options, std::vector<FolderFile>* files,
             std::vector<Pending>* pending, std::vector<FolderGap>* gaps) {
  // Entries are gathered here first because a marker may come last in the folder; returning then
  // discards them all. Gaps already recorded stay.
  std::vector<FolderFile> found;
  std::vector<Pending> folders;
  std::error_code error;
  fs::directory_iterator it(at.folder, error);
  for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
    std::string name;
    try {
      name = TextOfPath(it->path().filename(), false);
    } catch (const std::exception&) {
      // A Windows name that is no UTF-16 text: the others of the folder are still listed.
      if (gaps != nullptr) {
        gaps->push_back({TextOfPath(at.folder, false), "a name in it is not valid Unicode"});
      }
      continue;
    }
    if (options.leavesOut != nullptr && options.leavesOut(name)) {
      if (!at.relative.empty()) return;
      continue;  // in the folder listed: the marker itself is no file of it
    }
    const std::string relative = at.relative.empty() ? name : at.relative + "/" + name;
    std::error_code typeError;
    // is_directory follows links, so links are excluded by name of type: a link to a folder is
    // neither entered, which could loop, nor listed. A link to a regular file passes the test
    // below and is listed.
    if (it->is_directory(typeError) && !it->is_symlink(typeError)) {
      if (name != kApplyPatchBackups) folders.push_back({it->path(), relative});
      continue;
    }
    if (!it->is_regular_file(typeError) || IsTemporaryOutput(name)) continue;
    FolderFile& file = found.emplace_back();
    file.path = TextOfPath(it->path(), false);
    file.relative = relative;
  }
  // An error while opening or partway through ends the loop; the entries found before it are still
  // handed on.
  if (error && gaps != nullptr) gaps->push_back({TextOfPath(at.folder, false), Reason(error)});
  for (FolderFile& file : found) files->push_back(std::move(file));
  for (Pending& folder : folders) pending->push_back(std::move(folder));
}

}  // namespace

std::vector<FolderFile> ListFolderFiles(const char* folder) {
  std::vector<FolderFile> files;
  try {
    const fs::path root = PathOfText(plat::NativePath(folder[0] != '\0' ? folder : "."));
    std::error_code error;
    // A folder closed to this user is passed over; any other error ends the walk, and the caller
    // gets the files found so far.
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
    for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
      std::error_code typeError;
      const std::string name = TextOfPath(it->path().filename(), false);
      uint32_t process = 0;
      // Only folders are skipped by these names; a plain file so named is listed. Recursion must
      // be switched off before the next increment, which would otherwise enter the folder.
      if ((name == kApplyPatchBackups || RunFolderProcess(name, &process)) &&
          it->is_directory(typeError)) {
        it.disable_recursion_pending();
        continue;
      }
      if (!it->is_regular_file(typeError) || name == kOutputLockName) continue;
      // The same names IsTemporaryOutput accepts, so both listings leave out the same files.
      if (name.rfind(".hmrtext-", 0) == 0 && name.size() > 4 &&
          name.compare(name.size() - 4, 4, ".tmp") == 0) {
        continue;
      }
      FolderFile file;
      file.path = TextOfPath(it->path(), false);
      file.relative = TextOfPath(it->path().lexically_relative(root), true);
      files.push_back(std::move(file));
    }
  } catch (const std::exception&) {
    // A name the system cannot spell in this program's encoding: the files found so far count.
  }
  return files;
}

std::vector<FolderFile> ListFolderFiles(const char* folder, const FolderListOptions& options,
                                        std::vector<FolderGap>* gaps) {
  std::vector<FolderFile> files;
  try {
    std::vector<Pending> pending;
    pending.push_back({PathOfText(plat::NativePath(folder[0] != '\0' ? folder : ".")), ""});
    while (!pending.empty()) {
      // Moved out before the pop, since ListOne pushes onto pending while it still uses this
      // entry. A folder's own files thus come before those of its subfolders.
      const Pending at = std::move(pending.back());
      pending.pop_back();
      ListOne(at, options, &files, &pending, gaps);
    }
  } catch (const std::exception& failure) {
    // Out of memory, or a folder's own name that cannot be spelled: what was found counts.
    if (gaps != nullptr) gaps->push_back({folder, failure.what()});
  }
  return files;
}

// Compares whole names after resolving both paths: below "/a/b", "/a/b/c/d.txt" gives "c/d.txt",
// while "/a/bc" fails. Equal paths give true with relative empty; relative is also empty whenever
// the result is false.
bool PathBelowFolder(const std::string& base, const std::string& path, std::string* relative) {
  relative->clear();
  try {
    auto resolved = [](const std::string& text, fs::path* out) {
      std::error_code error;
      // Made absolute first, because weakly_canonical can leave a path relative when its first
      // part does not exist. The path itself need not exist.
      const fs::path absolute =
          fs::absolute(PathOfText(plat::NativePath(text.empty() ? "." : text.c_str())), error);
      if (!error) *out = fs::weakly_canonical(absolute, error);
      return !error;
    };
    fs::path from;
    fs::path to;
    if (!resolved(base, &from) || !resolved(path, &to)) return false;
    const bool anyCase = plat::FileNamesIgnoreCase();
    auto names = [](const fs::path& p) {
      std::vector<std::string> list;
      for (const fs::path& part : p) {
        std::string name = TextOfPath(part, true);
        // A trailing separator yields an empty last part; dropping it makes "a/b/" and "a/b"
        // equal.
        if (!name.empty() && name != ".") list.push_back(std::move(name));
      }
      return list;
    };
    const std::vector<std::string> fromNames = names(from);
    const std::vector<std::string> toNames = names(to);
    if (toNames.size() < fromNames.size()) return false;
    for (size_t i = 0; i < fromNames.size(); ++i) {
      if (!SameName(fromNames[i], toNames[i], anyCase)) return false;
    }
    for (size_t i = fromNames.size(); i < toNames.size(); ++i) {
      if (!relative->empty()) *relative += '/';
      *relative += toNames[i];
    }
    return true;
  } catch (const std::exception&) {
    // An exception during the joining above may leave half a path here.
    relative->clear();
    return false;
  }
}

// On Windows each name is looked up in turn: "DOCS/a.txt" becomes "docs/a.txt" when the disk holds
// "docs". A name not found keeps the spelling given, so a path that does not exist yet works too.
// Other systems return relative unchanged.
std::string StoredSpelling(const std::string& folder, const std::string& relative) {
#ifdef _WIN32
  std::string stored;
  std::string at = folder.empty() ? std::string(".") : folder;
  size_t begin = 0;
  // The <= gives a trailing '/' one last, empty name, so "a/" comes back as "a/".
  while (begin <= relative.size()) {
    size_t end = relative.find('/', begin);
    if (end == std::string::npos) end = relative.size();
    std::string name = relative.substr(begin, end - begin);
    at += '/';
    at += name;
    try {
      WIN32_FIND_DATAW data;
      const HANDLE found =
          ::FindFirstFileW(PathOfText(plat::NativePath(at.c_str())).c_str(), &data);
      if (found != INVALID_HANDLE_VALUE) {
        ::FindClose(found);
        std::string spelled = TextOfPath(fs::path(data.cFileName), false);
        // The name itself, not a short 8.3 alias of it or another name.
        if (SameName(spelled, name, true)) name = std::move(spelled);
      }
    } catch (const std::exception&) {
      // Kept as given.
    }
    if (!stored.empty()) stored += '/';
    stored += name;
    begin = end + 1;
  }
  return stored;
#else
  static_cast<void>(folder);
  return relative;
#endif
}
