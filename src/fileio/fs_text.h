#pragma once

// Paths as std::filesystem takes them and gives them back, for the files of this layer that walk
// folders with it. Path texts are UTF-8 in a Windows build, where std::filesystem's narrow strings
// would be in the ANSI code page; elsewhere they are the system's bytes.

#include <filesystem>
#include <string>

namespace fs_text {

inline std::filesystem::path PathOfText(const std::string& text) {
#ifdef _WIN32
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
#else
  return std::filesystem::path(text);
#endif
}

// generic: with '/' between names on every system.
inline std::string TextOfPath(const std::filesystem::path& path, bool generic) {
#ifdef _WIN32
  const std::u8string text = generic ? path.generic_u8string() : path.u8string();
  return std::string(text.begin(), text.end());
#else
  return generic ? path.generic_string() : path.string();
#endif
}

}  // namespace fs_text
