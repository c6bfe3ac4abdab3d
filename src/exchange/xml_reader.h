// A well-formed XML document read as a stream of events, through the system's parser: expat
// here, XmlLite on Windows (xml_reader_expat.cpp, xml_reader_win32.cpp). Both take the document
// as UTF-8 text and give the same events, so the readers built on it behave alike everywhere.
//
// Safe on any input: no entity is ever declared, expanded or loaded, whatever the document says,
// and both parsers see the same document: the checks that make it so come first, here.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace xml {

// Valid during the StartElement call that hands it on.
struct Attribute {
  std::string_view ns;     // the namespace's name (URI); empty for an unprefixed attribute
  std::string_view local;  // the name without its prefix
  std::string_view value;  // references resolved, as the parser normalizes attribute values
};

// What the parser hands on, in document order. Each returns false to stop the reading; the
// reader then stops with the reason the handler gave to Stop().
class Handler {
 public:
  virtual ~Handler() = default;
  // line: where the start tag begins, from 1.
  virtual bool StartElement(std::string_view ns, std::string_view local,
                            std::span<const Attribute> attributes, uint32_t line) = 0;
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
// event to handler. False with where and why when it is not well-formed, declares a document type
// of its own (<!DOCTYPE ... [ ]>) or refers to an entity other than XML's five, or when the
// handler stopped (failure then left as the handler's caller sets it: reason empty). A
// <!DOCTYPE> that only names an outside DTD is passed over: nothing is ever fetched.
bool ReadXml(std::string_view utf8, Handler& handler, Failure* failure);

namespace detail {
// The parser's own reading, of a document without a document type declaration and without
// references to undefined entities (one file per system).
bool Parse(std::string_view utf8, Handler& handler, Failure* failure);
}  // namespace detail

}  // namespace xml
