#include "fileio/folder_list.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "fileio/platform.h"
#include "fileio/run_folder.h"

namespace {

namespace fs = std::filesystem;

// Path texts are UTF-8 in a Windows build, where std::filesystem's narrow strings would be in
// the ANSI code page; elsewhere they are the system's bytes.
fs::path PathOfText(const std::string& text) {
#ifdef _WIN32
  return fs::path(std::u8string(text.begin(), text.end()));
#else
  return fs::path(text);
#endif
}

std::string TextOfPath(const fs::path& path, bool generic) {
#ifdef _WIN32
  const std::u8string text = generic ? path.generic_u8string() : path.u8string();
  return std::string(text.begin(), text.end());
#else
  return generic ? path.generic_string() : path.string();
#endif
}

}  // namespace

std::vector<FolderFile> ListFolderFiles(const char* folder) {
  std::vector<FolderFile> files;
  try {
    const fs::path root = PathOfText(plat::NativePath(folder[0] != '\0' ? folder : "."));
    std::error_code error;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
    for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
      std::error_code typeError;
      const std::string name = TextOfPath(it->path().filename(), false);
      uint32_t process = 0;
      if ((name == kApplyPatchBackups || RunFolderProcess(name, &process)) &&
          it->is_directory(typeError)) {
        it.disable_recursion_pending();
        continue;
      }
      if (!it->is_regular_file(typeError) || name == kOutputLockName) continue;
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
