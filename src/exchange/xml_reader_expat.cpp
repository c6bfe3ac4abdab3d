// XML through expat. Names come as "namespace\x01local" (expat's namespace processing with a
// separator no name holds); a DTD, an entity declaration or a reference expat had to skip stops
// the reading, so nothing is expanded or fetched whatever the document says.

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#include "exchange/xml_reader.h"

namespace xml {

namespace {

// U+0001 is not a legal XML 1.0 character, even as a reference, so no namespace URI or local name
// can contain it and the first one found is the split point.
constexpr XML_Char kSeparator = '\x01';

// Passed to each callback as expat's user data. It lives on Parse's stack, so it is valid only for
// that one parse.
struct Context {
  XML_Parser parser = nullptr;
  Handler* handler = nullptr;
  std::string refusal;  // why we stopped it, when we did; empty when the handler did
  // Checked first by the element and text callbacks, because expat may still deliver some pending
  // events after XML_StopParser, and a handler that returned false must not be called again.
  bool stopped = false;
  // Refilled for each start tag, keeping its capacity. The views point into expat's own buffers
  // and dangle once the callback returns.
  std::vector<Attribute> attributes;
};

// "urn:a\x01file" gives ns "urn:a" and local "file"; a name in no namespace, such as "id", has no
// separator and gives an empty ns. Both views borrow from name.
void SplitName(const XML_Char* name, std::string_view* ns, std::string_view* local) {
  const char* separator = std::strchr(name, kSeparator);
  if (separator == nullptr) {
    *ns = std::string_view();
    *local = name;
  } else {
    *ns = std::string_view(name, static_cast<size_t>(separator - name));
    *local = separator + 1;
  }
}

// The first stop wins: a document type followed by an entity declaration keeps the reason for the
// document type.
void StopWith(Context* context, const char* reason) {
  if (context->stopped) return;
  context->stopped = true;
  context->refusal = reason;
  XML_StopParser(context->parser, XML_FALSE);
}

// Leaves refusal empty, which is how the caller of ReadXml tells its own handler's stop from a
// refusal made here.
void StopForHandler(Context* context) {
  if (context->stopped) return;
  context->stopped = true;
  XML_StopParser(context->parser, XML_FALSE);
}

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* context = static_cast<Context*>(data);
  if (context->stopped) return;
  std::string_view ns;
  std::string_view local;
  SplitName(name, &ns, &local);
  context->attributes.clear();
  // expat passes names and values alternately, ended by a null: name, value, name, value, null.
  for (size_t k = 0; attributes[k] != nullptr; k += 2) {
    Attribute attribute;
    SplitName(attributes[k], &attribute.ns, &attribute.local);
    attribute.value = attributes[k + 1];
    context->attributes.push_back(attribute);
  }
  // Inside a callback, expat's position is the start of the current event, so a tag spread over
  // several lines reports its first.
  const auto line = static_cast<uint32_t>(XML_GetCurrentLineNumber(context->parser));
  if (!context->handler->StartElement(ns, local, context->attributes, line)) {
    StopForHandler(context);
  }
}

void XMLCALL OnEnd(void* data, const XML_Char* name) {
  auto* context = static_cast<Context*>(data);
  if (context->stopped) return;
  std::string_view ns;
  std::string_view local;
  SplitName(name, &ns, &local);
  if (!context->handler->EndElement(ns, local)) StopForHandler(context);
}

// The text is not null-terminated; length counts bytes.
void XMLCALL OnText(void* data, const XML_Char* text, int length) {
  auto* context = static_cast<Context*>(data);
  if (context->stopped) return;
  if (!context->handler->Text(std::string_view(text, static_cast<size_t>(length)))) {
    StopForHandler(context);
  }
}

// ReadXml blanks a plain document type before parsing, so this acts only on one that still reaches
// expat.
void XMLCALL OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  StopWith(static_cast<Context*>(data),
           "the file names a document type (<!DOCTYPE>); an XLIFF file needs none, and none "
           "is read: remove it");
}

void XMLCALL OnEntityDeclaration(void* data, const XML_Char*, int, const XML_Char*, int,
                                 const XML_Char*, const XML_Char*, const XML_Char*,
                                 const XML_Char*) {
  StopWith(static_cast<Context*>(data),
           "the file declares an entity (<!ENTITY>); entities are never expanded: remove it");
}

void XMLCALL OnSkippedEntity(void* data, const XML_Char*, int) {
  StopWith(static_cast<Context*>(data),
           "the file refers to an entity it does not define (only &amp; &lt; &gt; &quot; "
           "&apos; and character references are read)");
}

int XMLCALL OnExternalEntity(XML_Parser parser, const XML_Char*, const XML_Char*, const XML_Char*,
                             const XML_Char*) {
  // Never fetched: refusing it stops the parse with an error.
  (void)parser;
  // This is zero, which expat takes as a failure of the handler.
  return XML_STATUS_ERROR;
}

struct ParserFree {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

}  // namespace

bool detail::Parse(std::string_view utf8, Handler& handler, Failure* failure) {
  // The encoding given here overrides the document's declaration: the text is UTF-8 by now.
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree> parser(
      XML_ParserCreateNS("UTF-8", kSeparator));
  if (parser == nullptr) {
    failure->reason = "not enough memory to read it";
    return false;
  }
  Context context;
  context.parser = parser.get();
  context.handler = &handler;
  XML_SetUserData(parser.get(), &context);
  XML_SetElementHandler(parser.get(), OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser.get(), OnText);
  XML_SetStartDoctypeDeclHandler(parser.get(), OnDoctype);
  XML_SetEntityDeclHandler(parser.get(), OnEntityDeclaration);
  XML_SetSkippedEntityHandler(parser.get(), OnSkippedEntity);
  XML_SetExternalEntityRefHandler(parser.get(), OnExternalEntity);
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

  // expat takes lengths as int: a file past that size goes in pieces.
  constexpr size_t kPiece = 1u << 30;
  // The loop body runs at least once, so empty input still gets a final call and fails as having
  // no element. 2.5 GiB goes as 1, 1 and 0.5 GiB, with only the third marked last; expat carries a
  // token or character cut at a boundary over to the next piece.
  XML_Status status = XML_STATUS_OK;
  size_t at = 0;
  do {
    const size_t piece = std::min(utf8.size() - at, kPiece);
    const bool last = at + piece == utf8.size();
    status = XML_Parse(parser.get(), utf8.data() + at, static_cast<int>(piece),
                       last ? XML_TRUE : XML_FALSE);
    at += piece;
  } while (status == XML_STATUS_OK && at < utf8.size());
  if (status == XML_STATUS_OK) return true;
  failure->line = static_cast<uint32_t>(XML_GetCurrentLineNumber(parser.get()));
  // A stop also makes XML_Parse return an error, with the code for an aborted parse, so this test
  // must come before expat's own message is used.
  if (context.stopped) {
    failure->reason = context.refusal;
  } else {
    failure->reason =
        std::string("not well-formed XML: ") + XML_ErrorString(XML_GetErrorCode(parser.get()));
  }
  return false;
}

}  // namespace xml
