#include "dict/dict_path.h"

#include <cstring>

#include "fileio/platform.h"

namespace dict_internal {

std::string DictionaryPath(const char* name) {
  if (std::strchr(name, '\\') != nullptr || plat::IsAbsolutePath(name)) return name;
  std::string joined = plat::CurrentDirectory();
  // No current directory to be had: leave the name relative rather than put it at the root.
  if (joined.empty()) return name;
  // A root ("/", or "C:\" in a Windows build) ends in a separator: no doubled one.
  if (joined.back() == '\\' || joined.back() == '/') joined.pop_back();
  joined += '\\';
  joined += name;
  return joined;
}

}  // namespace dict_internal
