/*
 * Turns argument text into integers. Both parsers stop at the first character that does not fit
 * and report no error, so the separate check walks the same hexadecimal syntax to tell whether
 * anything was left over.
 */
#include "app/arguments.h"

namespace {

bool IsSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int64_t ParseCommandNumber(const char* text) {
  if (text == nullptr) return 0;
  while (IsSpace(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    // Below 2^40 one more digit gives at most about 1.1e13, so the product cannot overflow; from
    // there on digits are consumed but ignored.
    if (value < (int64_t{1} << 40))
      value = value * 10 + (*text - '0');  // saturate, stay far out of range
  }
  return negative ? -value : value;
}

uint32_t ParseHexArgument(const char* text) {
  if (text == nullptr) return 0;
  while (IsSpace(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  // The prefix counts only when a hexadecimal digit follows it; "0x" alone reads as the 0.
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && HexDigit(text[2]) >= 0) text += 2;
  int64_t magnitude = 0;
  bool overflow = false;
  for (int digit; (digit = HexDigit(*text)) >= 0; ++text) {
    magnitude = magnitude * 16 + digit;
    // Capping at each digit keeps the next multiplication by 16 well inside 64 bits, however long
    // the text is.
    if (magnitude > 0x80000000LL) {
      overflow = true;
      magnitude = 0x80000000LL;
    }
  }
  int64_t value = negative ? -magnitude : magnitude;
  // "80000000" never sets overflow yet lies above the positive limit and becomes 7FFFFFFF;
  // "-80000000" fits and stays.
  if (overflow || value > 0x7FFFFFFFLL) value = negative ? -0x80000000LL : 0x7FFFFFFFLL;
  return static_cast<uint32_t>(static_cast<int32_t>(value));
}

bool IsHexArgument(const char* text) {
  if (text == nullptr) return false;
  while (IsSpace(*text)) ++text;
  if (*text == '+' || *text == '-') ++text;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && HexDigit(text[2]) >= 0) text += 2;
  if (HexDigit(*text) < 0) return false;
  while (HexDigit(*text) >= 0) ++text;
  // "0x" alone fails here, since its 0 is the digit and the x is left over.
  return *text == '\0';
}
