// What both parsers share: the document type declaration, cut out before either sees it.

#include <cstring>

#include "exchange/xml_reader.h"

namespace xml {

namespace {

uint32_t LineAt(const std::string& text, size_t at) {
  uint32_t line = 1;
  for (size_t k = 0; k < at && k < text.size(); ++k) line += text[k] == '\n';
  return line;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

bool StripDoctype(std::string* document, Failure* failure) {
  std::string& text = *document;
  size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  // Only the prolog may hold one: blanks, the XML declaration, comments and instructions.
  while (at < text.size()) {
    if (IsBlank(text[at])) {
      ++at;
    } else if (text.compare(at, 2, "<?") == 0) {
      const size_t end = text.find("?>", at + 2);
      if (end == std::string::npos) return true;  // the parser says what is wrong
      at = end + 2;
    } else if (text.compare(at, 4, "<!--") == 0) {
      const size_t end = text.find("-->", at + 4);
      if (end == std::string::npos) return true;
      at = end + 3;
    } else {
      break;
    }
  }
  if (text.compare(at, 9, "<!DOCTYPE") != 0) return true;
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
      for (size_t k = start; k <= at; ++k) {
        if (text[k] != '\n') text[k] = ' ';
      }
      return true;
    }
  }
  return true;  // never closed: the parser refuses it
}

}  // namespace xml
