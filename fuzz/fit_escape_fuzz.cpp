// A field of the fit report: whatever the text, no tab or line break is left to split the row,
// and a text without a backslash comes back from the escapes as it was.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "game/whole_game.h"

using namespace fuzz_support;

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The field's escapes undone: \t \r \n \\, \xHH and \x{HH}; false for a backslash that begins
// none of them.
bool Unescape(std::string_view field, std::string* text) {
  text->clear();
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      *text += field[i];
      continue;
    }
    if (++i == field.size()) return false;
    const char c = field[i];
    if (c == 't' || c == 'r' || c == 'n' || c == '\\') {
      *text += c == 't' ? '\t' : c == 'r' ? '\r' : c == 'n' ? '\n' : '\\';
      continue;
    }
    if (c != 'x') return false;
    const bool braced = i + 1 < field.size() && field[i + 1] == '{';
    const size_t at = i + (braced ? 2 : 1);
    if (at + 2 > field.size() || HexDigit(field[at]) < 0 || HexDigit(field[at + 1]) < 0) {
      return false;
    }
    if (braced && (at + 2 >= field.size() || field[at + 2] != '}')) return false;
    *text += static_cast<char>(HexDigit(field[at]) * 16 + HexDigit(field[at + 1]));
    i = at + (braced ? 2 : 1);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string field = "kept\t";
  AppendFitReportField(&field, text);
  Check(field.compare(0, 5, "kept\t") == 0, "the field changed the row before it");
  const std::string_view added = std::string_view(field).substr(5);
  Check(added.find_first_of("\t\r\n") == std::string_view::npos,
        "a tab or line break left in a field");
  if (text.find('\\') == std::string_view::npos) {
    std::string back;
    Check(Unescape(added, &back) && back == text, "the field does not read back as its text");
  }
  return 0;
}
