// XML through XmlLite, which every Windows since Vista has (xmllite.dll). The toolchain has no
// import library for it, so CreateXmlReader is looked up when first needed. The reader is told
// to refuse a DTD, and reads the document as UTF-8 whatever its declaration says.

#include <windows.h>
#include <xmllite.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "exchange/text_bridge.h"
#include "exchange/xml_reader.h"

namespace xml {

namespace {

// The document as the stream XmlLite reads from.
class MemoryStream final : public ISequentialStream {
 public:
  explicit MemoryStream(std::string_view bytes) : bytes_(bytes) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (riid == __uuidof(IUnknown) || riid == __uuidof(ISequentialStream)) {
      *object = static_cast<ISequentialStream*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Lives on the caller's stack, past every reference XmlLite holds (released before return).
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override { return --references_; }

  // Pieces that end on an ASCII byte: wine's reader turns the last character of a piece into
  // U+FFFD when it is not ASCII, even when it is whole. (A piece of no ASCII byte at all ends
  // on a whole character.)
  HRESULT STDMETHODCALLTYPE Read(void* into, ULONG size, ULONG* read) override {
    size_t n = std::min<size_t>(size, bytes_.size() - at_);
    if (at_ + n < bytes_.size()) {
      size_t cut = n;
      while (cut > 0 && static_cast<uint8_t>(bytes_[at_ + cut - 1]) >= 0x80) --cut;
      if (cut == 0) {
        cut = n;
        while (cut > 0 && (static_cast<uint8_t>(bytes_[at_ + cut]) & 0xC0) == 0x80) --cut;
      }
      if (cut > 0) n = cut;
    }
    std::memcpy(into, bytes_.data() + at_, n);
    at_ += n;
    if (read != nullptr) *read = static_cast<ULONG>(n);
    return n == 0 ? S_FALSE : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
  ULONG references_ = 1;
};

template <typename T>
struct Released {
  T* p = nullptr;
  ~Released() {
    if (p != nullptr) p->Release();
  }
};

using CreateReader = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);
using CreateInput = HRESULT(WINAPI*)(IUnknown*, IMalloc*, LPCWSTR, BOOL, LPCWSTR,
                                     IXmlReaderInput**);

struct Library {
  CreateReader createReader = nullptr;
  CreateInput createInput = nullptr;
};

const Library& XmlLite() {
  static const Library library = [] {
    Library found;
    HMODULE module = LoadLibraryW(L"xmllite.dll");
    if (module != nullptr) {
      // Through a pointer to a function of no arguments, the cast that says "any function".
      found.createReader = reinterpret_cast<CreateReader>(
          reinterpret_cast<void (*)()>(GetProcAddress(module, "CreateXmlReader")));
      found.createInput = reinterpret_cast<CreateInput>(reinterpret_cast<void (*)()>(
          GetProcAddress(module, "CreateXmlReaderInputWithEncodingName")));
    }
    return found;
  }();
  return library;
}

std::string Utf8(const WCHAR* text, UINT length) {
  std::string out;
  if (text == nullptr || length == 0) return out;
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  if (size <= 0) return out;
  out.resize(static_cast<size_t>(size));
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), size, nullptr,
                      nullptr);
  return out;
}

// The reasons for the errors a file is likeliest to have; the others by their number.
std::string ErrorText(HRESULT code) {
  switch (static_cast<unsigned long>(code)) {
    case NC_E_UNDECLAREDPREFIX:
      return "a name has a prefix bound to no namespace";
    case WC_E_DTDPROHIBITED:
      return "the file names a document type (<!DOCTYPE>); an XLIFF file needs none, and none "
             "is read: remove it";
    case WC_E_ENTITYCONTENT:
    case WC_E_UNDECLAREDENTITY:
      return "the file refers to an entity it does not define (only &amp; &lt; &gt; &quot; "
             "&apos; and character references are read)";
    case WC_E_ELEMENTMATCH:
      return "not well-formed XML: mismatched tag";
    case MX_E_ENCODING:
    case XML_E_INVALIDENCODING:
    case MX_E_INPUTEND:
      return "not well-formed XML: not UTF-8 text, or cut off";
    default:
      break;
  }
  char text[64];
  std::snprintf(text, sizeof text, "not well-formed XML (XmlLite error 0x%08lX)",
                static_cast<unsigned long>(code));
  return text;
}

}  // namespace

bool detail::Parse(std::string_view utf8, Handler& handler, Failure* failure) {
  // wine's reader takes bytes that are not UTF-8 as U+FFFD; refused here as expat refuses them.
  if (!text_bridge::IsUtf8(utf8)) {
    failure->reason = "not well-formed XML: not UTF-8 text";
    return false;
  }
  const Library& library = XmlLite();
  if (library.createReader == nullptr || library.createInput == nullptr) {
    failure->reason = "the system's XML reader (xmllite.dll) cannot be loaded";
    return false;
  }
  MemoryStream stream(utf8);
  bool read = false;
  {
    Released<IXmlReader> reader;
    Released<IUnknown> input;
    if (FAILED(library.createReader(__uuidof(IXmlReader), reinterpret_cast<void**>(&reader.p),
                                    nullptr)) ||
        FAILED(library.createInput(&stream, nullptr, L"utf-8", FALSE, nullptr, &input.p))) {
      failure->reason = "the system's XML reader cannot be started";
      return false;
    }
    reader.p->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit);
    if (FAILED(reader.p->SetInput(input.p))) {
      failure->reason = "the system's XML reader cannot be started";
      return false;
    }
    // The names and values of an element's attributes, as UTF-8, and the views handed on.
    std::vector<std::string> texts;
    std::vector<Attribute> attributes;
    auto name = [&](std::string* ns, std::string* local) {
      const WCHAR* text = nullptr;
      UINT length = 0;
      reader.p->GetNamespaceUri(&text, &length);
      *ns = Utf8(text, length);
      reader.p->GetLocalName(&text, &length);
      *local = Utf8(text, length);
    };
    std::string ns;
    std::string local;
    while (true) {
      XmlNodeType type = XmlNodeType_None;
      const HRESULT result = reader.p->Read(&type);
      if (result == S_FALSE) {
        read = true;
        break;
      }
      UINT line = 0;
      reader.p->GetLineNumber(&line);
      if (FAILED(result)) {
        failure->line = line;
        failure->reason = ErrorText(result);
        break;
      }
      bool more = true;
      if (type == XmlNodeType_Element) {
        const bool empty = reader.p->IsEmptyElement() != FALSE;
        name(&ns, &local);
        texts.clear();
        for (HRESULT at = reader.p->MoveToFirstAttribute(); at == S_OK;
             at = reader.p->MoveToNextAttribute()) {
          std::string attributeNs;
          std::string attributeLocal;
          name(&attributeNs, &attributeLocal);
          if (attributeNs == "http://www.w3.org/2000/xmlns/") continue;  // a declaration
          const WCHAR* value = nullptr;
          UINT length = 0;
          reader.p->GetValue(&value, &length);
          texts.push_back(std::move(attributeNs));
          texts.push_back(std::move(attributeLocal));
          texts.push_back(Utf8(value, length));
        }
        reader.p->MoveToElement();
        attributes.clear();
        for (size_t k = 0; k + 3 <= texts.size(); k += 3) {
          attributes.push_back(Attribute{texts[k], texts[k + 1], texts[k + 2]});
        }
        more = handler.StartElement(ns, local, std::span<const Attribute>(attributes), line);
        // An empty element has no end node of its own.
        if (more && empty) more = handler.EndElement(ns, local);
      } else if (type == XmlNodeType_EndElement) {
        name(&ns, &local);
        more = handler.EndElement(ns, local);
      } else if (type == XmlNodeType_Text || type == XmlNodeType_CDATA ||
                 type == XmlNodeType_Whitespace) {
        const WCHAR* value = nullptr;
        UINT length = 0;
        reader.p->GetValue(&value, &length);
        more = handler.Text(Utf8(value, length));
      }
      if (!more) {
        failure->line = line;
        break;
      }
    }
  }
  return read;
}

}  // namespace xml
