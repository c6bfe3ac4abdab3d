// Control bytes in names and texts shown to people. A byte below 0x20, or 0x7F, is written as
// \xHH, two upper-case hex digits, as command 13 lists a member's name: a tab, a line break or an
// escape sequence in a name then neither splits a line nor reaches a terminal.
#pragma once

#include <string>
#include <string_view>

inline bool IsControlByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

inline void AppendControlEscape(std::string* out, char c) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const auto byte = static_cast<unsigned char>(c);
  *out += "\\x";
  *out += kDigits[byte >> 4];
  *out += kDigits[byte & 0xF];
}

inline void AppendControlsEscaped(std::string* out, std::string_view text) {
  for (const char c : text) {
    if (IsControlByte(c)) {
      AppendControlEscape(out, c);
    } else {
      *out += c;
    }
  }
}

inline std::string ControlsEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendControlsEscaped(&out, text);
  return out;
}
