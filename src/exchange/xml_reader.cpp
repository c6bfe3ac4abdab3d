// What both parsers share: the checks that keep entities out, made before either sees the
// document, so that both see the same one.

#include <cctype>
#include <cstdint>
#include <string>

#include "exchange/xml_reader.h"

namespace xml {

namespace {

uint32_t LineAt(std::string_view text, size_t at) {
  uint32_t line = 1;
  for (size_t k = 0; k < at && k < text.size(); ++k) line += text[k] == '\n';
  return line;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Where a <!DOCTYPE> stands in the prolog and where it ends (past its '>'); false when there is
// none. A document type with declarations of its own is refused.
bool FindDoctype(std::string_view text, size_t* doctypeBegin, size_t* doctypeEnd,
                 Failure* failure) {
  size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  // Only the prolog may hold one: blanks, the XML declaration, comments and instructions.
  while (at < text.size()) {
    if (IsBlank(text[at])) {
      ++at;
    } else if (text.compare(at, 2, "<?") == 0) {
      const size_t end = text.find("?>", at + 2);
      if (end == std::string_view::npos) return false;  // the parser says what is wrong
      at = end + 2;
    } else if (text.compare(at, 4, "<!--") == 0) {
      const size_t end = text.find("-->", at + 4);
      if (end == std::string_view::npos) return false;
      at = end + 3;
    } else {
      break;
    }
  }
  if (text.compare(at, 9, "<!DOCTYPE") != 0) return false;
  const size_t start = at;
  char quote = 0;
  for (at = start + 9; at < text.size(); ++at) {
    const char c = text[at];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      failure->line = LineAt(text, start);
      failure->reason =
          "the file declares a document type of its own (<!DOCTYPE ... [ ]>), with entities or "
          "other declarations; an XLIFF file needs none, and none is read: remove it";
      return false;
    } else if (c == '>') {
      *doctypeBegin = start;
      *doctypeEnd = at + 1;
      return true;
    }
  }
  return false;  // never closed: the parser refuses it
}

bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '-' ||
         c == '.' || static_cast<uint8_t>(c) >= 0x80;
}

// Whether the character at pos stands in a CDATA section, a comment or an instruction, where an
// '&' is only a character. Asked only of a reference that would be refused: a slow walk is fine.
bool InLiteralSection(std::string_view text, size_t pos) {
  static constexpr std::string_view kOpen[] = {"<![CDATA[", "<!--", "<?"};
  static constexpr std::string_view kClose[] = {"]]>", "-->", "?>"};
  for (size_t at = 0; at < pos;) {
    size_t first = std::string_view::npos;
    size_t kind = 0;
    for (size_t k = 0; k < 3; ++k) {
      const size_t found = text.find(kOpen[k], at);
      if (found < first) {
        first = found;
        kind = k;
      }
    }
    if (first >= pos) return false;
    const size_t close = text.find(kClose[kind], first + kOpen[kind].size());
    if (close == std::string_view::npos || pos < close) return true;
    at = close + kClose[kind].size();
  }
  return false;
}

// False with where, at the first reference to an entity other than XML's five; the parsers differ
// in what they do with one (wine's XmlLite reads it as nothing), so neither is asked.
bool KnownReferences(std::string_view text, Failure* failure) {
  for (size_t at = text.find('&'); at != std::string_view::npos; at = text.find('&', at)) {
    const size_t amp = at++;
    size_t end = at;
    while (end < text.size() && end - at < 64 && IsNameChar(text[end])) ++end;
    if (end == at || end >= text.size() || text[end] != ';') continue;  // '#' or not a name
    const std::string_view name = text.substr(at, end - at);
    if (name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos" ||
        InLiteralSection(text, amp)) {
      continue;
    }
    failure->line = LineAt(text, amp);
    failure->reason = "the file refers to an entity it does not define (&" + std::string(name) +
                      ";); only &amp; &lt; &gt; &quot; &apos; and character references are read";
    return false;
  }
  return true;
}

}  // namespace

bool ReadXml(std::string_view utf8, Handler& handler, Failure* failure) {
  size_t begin = 0;
  size_t end = 0;
  const bool doctype = FindDoctype(utf8, &begin, &end, failure);
  if (!failure->reason.empty()) return false;
  if (!KnownReferences(utf8, failure)) return false;
  if (!doctype) return detail::Parse(utf8, handler, failure);
  // Blanks where it stood, its line breaks kept so that lines stay where they were.
  std::string document(utf8);
  for (size_t k = begin; k < end; ++k) {
    if (document[k] != '\n') document[k] = ' ';
  }
  return detail::Parse(document, handler, failure);
}

}  // namespace xml
