/*
 * Checks and normalizes the names in a relative path by text alone, without asking the file
 * system. Both public functions walk the path through ForEachName, which splits at either slash.
 * One reports the first name Windows would not take as an ordinary file's, the other joins the
 * names again with '/'.
 */
#include "fileio/path_rules.h"

#include <array>

namespace {

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

// Only ASCII letters change, so the result does not depend on the locale and UTF-8 bytes pass
// through intact.
char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The name's base as Windows matches it against its devices: up to the first dot or colon,
// trailing spaces dropped.
std::string_view DeviceBase(std::string_view name) {
  // "Com1 .bin" is cut to "Com1 " and then to "Com1".
  const size_t cut = name.find_first_of(".:");
  if (cut != std::string_view::npos) name = name.substr(0, cut);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

// The second text must already be in upper case, since only the first is converted.
bool SameLetters(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (Upper(text[i]) != upper[i]) return false;
  }
  return true;
}

bool IsDeviceName(std::string_view name) {
  const std::string_view base = DeviceBase(name);
  static constexpr std::array<std::string_view, 6> kPlain = {"CON", "PRN",    "AUX",
                                                             "NUL", "CONIN$", "CONOUT$"};
  for (const std::string_view device : kPlain) {
    if (SameLetters(base, device)) return true;
  }
  if (base.size() < 4 ||
      !(SameLetters(base.substr(0, 3), "COM") || SameLetters(base.substr(0, 3), "LPT"))) {
    return false;
  }
  // The whole remainder must match, so "COM1" is a device but "COM10" is not.
  const std::string_view number = base.substr(3);
  // A digit, or the superscript one, two or three (UTF-8), which Windows takes as digits here.
  return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

// Calls name(part) for each name between separators, empty ones included.
template <typename Fn>
void ForEachName(std::string_view relative, Fn name) {
  size_t start = 0;
  // The bound includes the end, so "a/" yields "a" and an empty name, and an empty text yields one
  // empty name.
  while (start <= relative.size()) {
    size_t end = start;
    while (end < relative.size() && !IsSeparator(relative[end])) ++end;
    name(relative.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

NameFault WindowsNameFault(std::string_view relative) {
  NameFault fault = NameFault::kNone;
  ForEachName(relative, [&fault](std::string_view name) {
    if (fault != NameFault::kNone || name.empty() || name == "." || name == "..") return;
    // The device test comes first, so "nul." counts as a device name and not as a trailing dot.
    if (IsDeviceName(name)) {
      fault = NameFault::kDeviceName;
    } else if (name.back() == '.' || name.back() == ' ') {
      fault = NameFault::kTrailingDotOrSpace;
    }
  });
  return fault;
}

std::string NormalPathNames(std::string_view relative, bool windowsRules) {
  std::string normal;
  normal.reserve(relative.size());
  ForEachName(relative, [&normal, windowsRules](std::string_view name) {
    // Trimming precedes the empty test, so a name of only dots and spaces, ".." included, vanishes
    // under Windows' rules: "dir./.../x " becomes "dir/x".
    if (windowsRules) {
      while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
    }
    if (name.empty() || name == ".") return;
    // A separator goes only between kept names, so leading, doubled and trailing ones disappear.
    if (!normal.empty()) normal.push_back('/');
    normal.append(name);
  });
  return normal;
}
