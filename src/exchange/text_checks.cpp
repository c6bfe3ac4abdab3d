#include "exchange/text_checks.h"

#include <algorithm>
#include <cctype>

#include "exchange/printf_check.h"
#include "exchange/text_bridge.h"

namespace text_checks {

namespace {

constexpr size_t kExamples = 10;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsWordStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// Length of a printf conversion at text[at] ('%'), or 0.
size_t PrintfToken(std::string_view text, size_t at) {
  size_t k = at + 1;
  if (k < text.size() && text[k] == '%') return 2;
  // A numbered argument, "%2$s".
  size_t digits = k;
  while (digits < text.size() && IsDigit(text[digits])) ++digits;
  if (digits > k && digits < text.size() && text[digits] == '$') k = digits + 1;
  while (k < text.size() && std::string_view("-+#0").find(text[k]) != std::string_view::npos) ++k;
  while (k < text.size() && (IsDigit(text[k]) || text[k] == '*')) ++k;
  if (k < text.size() && text[k] == '.') {
    ++k;
    while (k < text.size() && (IsDigit(text[k]) || text[k] == '*')) ++k;
  }
  while (k < text.size() && std::string_view("hlLqjzt").find(text[k]) != std::string_view::npos) {
    ++k;
  }
  if (k < text.size() &&
      std::string_view("diouxXeEfFgGaAcspn").find(text[k]) != std::string_view::npos) {
    return k + 1 - at;
  }
  return 0;
}

// Length of a {0} or {name} place at text[at] ('{'), or 0.
size_t PlaceToken(std::string_view text, size_t at) {
  // "{0}" and "{name1}" are places; "{0a}", "{}" and an unclosed "{0" are not, and stay plain
  // text.
  size_t k = at + 1;
  if (k < text.size() && IsDigit(text[k])) {
    while (k < text.size() && IsDigit(text[k])) ++k;
  } else if (k < text.size() && IsWordStart(text[k])) {
    while (k < text.size() && (IsWordStart(text[k]) || IsDigit(text[k]))) ++k;
  } else {
    return 0;
  }
  return k < text.size() && text[k] == '}' ? k + 1 - at : 0;
}

// Length of a <tag>, </tag> or <tag attr=...> at text[at] ('<'), or 0.
// The bridge's escape \x{HH} at a backslash (text_bridge.h: every one in its text is an escape).
bool IsByteEscape(std::string_view text, size_t at) {
  auto hex = [&](size_t k) {
    return k < text.size() && std::isxdigit(static_cast<unsigned char>(text[k]));
  };
  return text.compare(at, 3, "\\x{") == 0 && hex(at + 3) && hex(at + 4) && at + 5 < text.size() &&
         text[at + 5] == '}';
}

// Length of a <tag>, </tag> or <tag attr=...> at text[at] ('<'), or 0.
size_t TagToken(std::string_view text, size_t at) {
  size_t k = at + 1;
  if (k < text.size() && text[k] == '/') ++k;
  if (k >= text.size() || !IsWordStart(text[k])) return 0;
  // Another '<' or a line break before the '>' makes this '<' plain text: in "a <b <c>" only "<c>"
  // is a tag. The longest tag taken is 81 bytes.
  const size_t close = text.find_first_of("<>\n", k);
  if (close == std::string_view::npos || text[close] != '>' || close - at > 80) return 0;
  return close + 1 - at;
}

bool HasQuestionRun(std::string_view text) {
  return text.find("??") != std::string_view::npos;
}

// True when the bytes, read as text of the game encoding, hold no byte that is no character.
bool ValidIn(const GameEncoding& encoding, std::string_view bytes) {
  // ToUtf8 writes a byte that does not decode as an escape, so the escapes reveal bad bytes.
  // \x{5C} is passed over because it also stands for a real backslash followed by "x{".
  const std::string text = text_bridge::ToUtf8(encoding, bytes);
  for (size_t at = text.find("\\x{"); at != std::string::npos; at = text.find("\\x{", at + 1)) {
    if (text.compare(at, 6, "\\x{5C}") != 0) return false;
  }
  return true;
}

// UTF-8 that is not plain ASCII and that the game could not have meant: a sequence of three or
// more bytes (where CJK characters live in UTF-8), or bytes that are no text of the game.
bool LooksLikeUtf8(const GameEncoding& encoding, std::string_view bytes) {
  // In well-formed UTF-8 a byte from 0xE0 up can only lead a sequence of three or four bytes.
  // Shorter sequences prove little: C4 A3 is U+0123 in UTF-8 but also a character of GBK, hence
  // the extra ValidIn test for them.
  bool longSequence = false;
  bool high = false;
  for (const char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    high = high || c >= 0x80;
    longSequence = longSequence || c >= 0xE0;
  }
  return high && text_bridge::IsUtf8(bytes) && (longSequence || !ValidIn(encoding, bytes));
}

std::string Listed(const std::vector<std::string>& tokens) {
  std::string listed;
  for (const std::string& token : tokens) {
    if (!listed.empty()) listed += ' ';
    listed += token;
  }
  return listed;
}

}  // namespace

// The count goes on past the stored examples: 25 findings give a count of 25 and ten examples.
void Findings::Add(uint32_t record, std::string detail) {
  if (examples.size() < kExamples) examples.push_back(Example{record, std::move(detail)});
  ++count;
}

std::vector<std::string> FormatTokens(std::string_view text) {
  std::vector<std::string> tokens;
  for (size_t at = 0; at < text.size();) {
    size_t length = 0;
    switch (text[at]) {
      case '%':
        length = PrintfToken(text, at);
        break;
      case '\\':
        if (at + 1 < text.size() &&
            (text[at + 1] == 'n' || text[at + 1] == 't' || text[at + 1] == 'r')) {
          length = 2;
        } else if (IsByteEscape(text, at)) {
          at += 6;  // the bridge's \x{HH} for a byte that is no character: no {0}-style place
          continue;
        } else if (at + 1 < text.size()) {
          at += 2;  // an escaped character is no token; \\n is a backslash and an n
          continue;
        }
        break;
      case '{':
        length = PlaceToken(text, at);
        break;
      case '<':
        length = TagToken(text, at);
        break;
      default:
        break;
    }
    if (length != 0) {
      tokens.emplace_back(text.substr(at, length));
      at += length;
    } else {
      ++at;
    }
  }
  return tokens;
}

TranslationReport CheckTranslations(const HMRStringDict& dict, const GameEncoding& encoding) {
  TranslationReport report;
  const DictItem* items = dict.ItemTable();
  for (uint32_t i = 0; i < dict.ItemCount(); ++i) {
    const DictItem& item = items[i];
    if (item.chiLength == 0) continue;
    const std::string_view eng(item.eng, item.engLength);
    const std::string_view chi(item.chi, item.chiLength);

    if (chi.find("\xEF\xBF\xBD") != std::string_view::npos) report.replacementChar.Add(i, "");
    if (LooksLikeUtf8(encoding, chi)) {
      report.looksLikeUtf8.Add(i, "");
    } else if (!ValidIn(encoding, chi)) {
      report.notInEncoding.Add(i, "");
    }
    if (HasQuestionRun(chi) && !HasQuestionRun(eng)) report.questionRuns.Add(i, "");

    // Tokens are found in the decoded texts: a byte like '\' or '{' may be the second half of a
    // double-byte character.
    const std::string engText = text_bridge::ToUtf8(encoding, eng);
    const std::string chiText = text_bridge::ToUtf8(encoding, chi);
    std::string detail = TokenDifference(engText, chiText);
    if (!detail.empty()) report.tokens.Add(i, std::move(detail));
    std::vector<std::string> conversions;
    if (PrintfConversions(engText, &conversions) && !conversions.empty()) {
      if (std::string difference = printf_check::Difference(engText, chiText);
          !difference.empty()) {
        report.printf.Add(i, std::move(difference));
      }
    }
  }
  return report;
}

namespace {

// A token as compared: a numbered conversion as the one it numbers ("%2$s" as "%s"), since a
// translation may take the arguments in another order.
std::string Unnumbered(const std::string& token) {
  if (token.size() < 3 || token[0] != '%' || !IsDigit(token[1])) return token;
  const size_t dollar = token.find_first_not_of("0123456789", 1);
  if (dollar == std::string::npos || token[dollar] != '$') return token;
  std::string plain(1, '%');  // appended: GCC 12 warns wrongly of "%" + a string here
  plain += token.substr(dollar + 1);
  return plain;
}

}  // namespace

std::string TokenDifference(std::string_view eng, std::string_view chi) {
  std::vector<std::string> engTokens = FormatTokens(eng);
  std::vector<std::string> chiTokens = FormatTokens(chi);
  for (std::string& token : engTokens) token = Unnumbered(token);
  for (std::string& token : chiTokens) token = Unnumbered(token);
  std::vector<std::string> missing;
  for (const std::string& token : engTokens) {
    const auto found = std::find(chiTokens.begin(), chiTokens.end(), token);
    if (found == chiTokens.end()) {
      missing.push_back(token);
    } else {
      chiTokens.erase(found);
    }
  }
  std::string detail;
  if (!missing.empty()) detail = "missing " + Listed(missing);
  if (!chiTokens.empty()) detail += (detail.empty() ? "added " : "; added ") + Listed(chiTokens);
  return detail;
}

bool PrintfConversions(std::string_view text, std::vector<std::string>* conversions) {
  conversions->clear();
  // Stepping over a whole conversion keeps the second '%' of "%%" from starting another: "%%d"
  // gives none. On false, the list still holds the conversions found before the bad '%'.
  for (size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', at)) {
    const size_t length = PrintfToken(text, at);
    if (length == 0) return false;
    if (length != 2 || text[at + 1] != '%') conversions->emplace_back(text.substr(at, length));
    at += length;
  }
  return true;
}

bool SamePrintfArguments(const std::vector<std::string>& eng, const std::vector<std::string>& chi) {
  // What takes an argument and of what type: the '*'s, the size and the conversion.
  auto kind = [](const std::string& token) {
    // "%-5ld" and "%ld" both reduce to "ld", but "%*d" gives "*d" and differs from "%d", because
    // the '*' takes an argument of its own.
    std::string kept;
    for (const char c : token) {
      if (c == '*' || std::isalpha(static_cast<unsigned char>(c))) kept += c;
    }
    return kept;
  };
  if (eng.size() != chi.size()) return false;
  for (size_t k = 0; k < eng.size(); ++k) {
    if (kind(eng[k]) != kind(chi[k])) return false;
  }
  return true;
}

uint32_t CountLfOnlyMarkers(std::string_view file, uint64_t* firstLine) {
  uint32_t count = 0;
  for (size_t at = file.find("tarnu_res_"); at != std::string_view::npos;
       at = file.find("tarnu_res_", at + 1)) {
    const size_t end = file.find('\n', at);
    // A marker on a last line without LF is not counted, and no later marker can have an LF
    // either.
    if (end == std::string_view::npos) break;
    if (file[end - 1] == '\r') continue;
    // The line number is worked out for the first hit only; without a hit *firstLine keeps its old
    // value.
    if (count++ == 0 && firstLine != nullptr) {
      *firstLine = 1 + static_cast<uint64_t>(std::count(file.begin(), file.begin() + at, '\n'));
    }
  }
  return count;
}

}  // namespace text_checks
