// A well-formed XML document read as a stream of events, through the system's parser: expat
// here, XmlLite on Windows (xml_reader_expat.cpp, xml_reader_win32.cpp). Both take the document
// as UTF-8 text and give the same events, so the readers built on it behave alike everywhere.
//
// Safe on any input: a document type declaration (<!DOCTYPE>) is refused (ReadXml's callers
// strip one that only names an outside DTD, which is never fetched: see StripDoctype), so no
// entity is ever declared, expanded or loaded; a reference to an undeclared entity is an error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xml {

struct Attribute {
  std::string ns;     // the namespace's name (URI); empty for an unprefixed attribute
  std::string local;  // the name without its prefix
  std::string value;  // references resolved, as the parser normalizes attribute values
};

// What the parser hands on, in document order. Each returns false to stop the reading; the
// reader then stops with the reason the handler gave to Stop().
class Handler {
 public:
  virtual ~Handler() = default;
  // line: where the start tag begins, from 1.
  virtual bool StartElement(std::string_view ns, std::string_view local,
                            const std::vector<Attribute>& attributes, uint32_t line) = 0;
  virtual bool EndElement(std::string_view ns, std::string_view local) = 0;
  // Character data of an element, references resolved, CDATA sections as their text; one run of
  // text may come in several pieces.
  virtual bool Text(std::string_view utf8) = 0;
};

struct Failure {
  uint32_t line = 0;  // from 1; 0 when not known
  std::string reason;
};

// Reads the document (UTF-8; its XML declaration's encoding is not looked at) and hands each
// event to handler. False with where and why when it is not well-formed, names a DTD, or the
// handler stopped (failure left as the handler's caller sets it: reason empty).
bool ReadXml(std::string_view utf8, Handler& handler, Failure* failure);

// The document with a <!DOCTYPE> that only names an outside DTD turned into blanks (line breaks
// kept, so lines stay where they were); false with the reason when it declares anything of its
// own (an internal subset "[...]": entities among them), which is refused. A document without
// one is left as it is.
bool StripDoctype(std::string* document, Failure* failure);

}  // namespace xml
