// Rules for the names a relative path text holds (a package member's path below its folder), in
// plain functions so that both builds and their tests share them; plat::NameFaultOf and
// plat::FileKeyOf (platform.h) apply those of the system that runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Why a name is not one the system takes as an ordinary file's.
enum class NameFault : uint8_t {
  kNone,
  kDeviceName,          // CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$ on Windows
  kTrailingDotOrSpace,  // Windows drops a name's trailing dots and spaces: another file's name
};

// Windows' rules over every name of a relative path text ('/' or '\' between names): a reserved
// device name in any case, also with an extension or trailing spaces before it ("nul.txt",
// "Com1 .bin"), leads to the device and not to a file; a name ending in a dot or a space names
// the file without them. "." and ".." are left to the callers' own checks.
NameFault WindowsNameFault(std::string_view relative);

// The names of a relative path text in one spelling: '/' between them, empty names and "."
// left out; with windowsRules, each name's trailing dots and spaces dropped as Windows drops
// them. Case is kept.
std::string NormalPathNames(std::string_view relative, bool windowsRules);
