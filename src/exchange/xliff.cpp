/*
 * Writes game texts as an XLIFF 1.2 file for translators and reads such a file back into text
 * units. WriteXliff goes over the units twice, first those in the game, then the gone ones in a
 * group of their own, and AppendUnit writes them with their text escaped by AppendXml. ReadXliff
 * has an XML parser drive XliffReader, a state machine that remembers the depth at which it
 * entered an element and leaves that state when the same depth closes. Both halves share markers,
 * such as hmr:copied and the gone group's restype, so a change to one side needs the other.
 */
#include "exchange/xliff.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <span>
#include <string>

#include "exchange/text_bridge.h"
#include "exchange/text_codec_names.h"
#include "exchange/xml_reader.h"

namespace exchange {

namespace {

// Our own attributes (hmr:copied), in a namespace of ours that CAT tools keep as they find it.
constexpr std::string_view kHmrNamespace = "urn:hmrtext:hmrdict:xliff";

// ---- Writing -------------------------------------------------------------------------------

// Characters XML 1.0 can hold; DEL too, though no one sees it, goes as an escape as in PO.
bool XmlHolds(uint32_t c) {
  if (c < 0x20) return c == '\t' || c == '\n';  // a CR would come back as a line feed
  return c != 0x7F && c != 0xFFFE && c != 0xFFFF && (c < 0xD800 || c > 0xDFFF) && c <= 0x10FFFF;
}

void AppendEscapes(std::string* out, std::string_view bytes) {
  for (const char byte : bytes) {
    // An escape such as \x{0A} takes six characters and a closing zero, so eight bytes are enough.
    // The cast keeps a negative char from being printed with eight hex digits.
    char text[8];
    std::snprintf(text, sizeof text, "\\x{%02X}", static_cast<uint8_t>(byte));
    *out += text;
  }
}

// A text as XML character data (or an attribute value): markup characters as references, a
// character XML cannot hold as the escapes of its game bytes, which import turns back into them.
void AppendXml(std::string* out, std::string_view utf8, const GameEncoding& encoding,
               bool attribute = false) {
  for (size_t pos = 0; pos < utf8.size();) {
    const size_t start = pos;
    uint32_t c = 0;
    if (!codec_names::NextUtf8(utf8, &pos, &c)) {  // never for the bridge's output
      // One byte is escaped and stepped over, wherever the failed call left pos, so the loop moves
      // on and tries the next byte by itself.
      pos = start + 1;
      AppendEscapes(out, utf8.substr(start, 1));
      continue;
    }
    // A case that has written its reference continues the outer loop; one that breaks goes on to
    // the XmlHolds test below.
    switch (c) {
      case '&':
        *out += "&amp;";
        continue;
      case '<':
        *out += "&lt;";
        continue;
      case '>':  // "]]>" may not stand in text
        *out += "&gt;";
        continue;
      case '"':
        if (attribute) {
          *out += "&quot;";
          continue;
        }
        break;
      case '\t':
      case '\n':
        if (attribute) {  // an attribute's blanks are read as spaces
          *out += c == '\t' ? "&#9;" : "&#10;";
          continue;
        }
        break;
      default:
        break;
    }
    if (XmlHolds(c)) {
      out->append(utf8.substr(start, pos - start));
      continue;
    }
    std::string bytes;
    // A character the game encoding lacks falls back to its UTF-8 bytes. A character of two bytes
    // gives two escapes.
    if (!encoding.EncodeOne(c, &bytes)) bytes.assign(utf8.substr(start, pos - start));
    AppendEscapes(out, bytes);
  }
}

// A name from the file system for a comment or an attribute: UTF-8, a byte that is not shown
// as '?'; no "--", which ends no comment but may not stand in one.
std::string ShownName(std::string_view name) {
  std::string shown;
  for (size_t pos = 0; pos < name.size();) {
    const size_t start = pos;
    uint32_t c = 0;
    if (!codec_names::NextUtf8(name, &pos, &c) || !XmlHolds(c)) {
      // After a character XML cannot hold, pos is already past it and one '?' stands for the whole
      // character; after undecodable bytes it may not have moved, and a step of one keeps the loop
      // from hanging.
      if (pos == start) pos = start + 1;
      shown += '?';
      continue;
    }
    // "a---b" becomes "a- - -b": a blank goes in before a hyphen that would follow another.
    if (c == '-' && !shown.empty() && shown.back() == '-') shown += ' ';
    shown.append(name.substr(start, pos - start));
  }
  return shown;
}

// The target language is inferred from the game's encoding. An encoding not listed gives an empty
// string, for which WriteXliff leaves the attribute out.
std::string TargetLanguage(const GameEncoding& encoding) {
  switch (codec_names::CodePageNumber(encoding.Name())) {
    case 936:
    case 54936:
      return "zh-CN";
    case 950:
      return "zh-TW";
    case 932:
      return "ja";
    case 949:
      return "ko";
    default:
      return "";
  }
}

// "YYYY-MM-DD HH:MM+0000" as an XML date and time; empty when it is not one.
std::string XmlDate(const std::string& timestamp) {
  // The length is tested first, so positions 10 and 13 exist when they are read. The offset after
  // the minutes is dropped and Z written in its place, so the time has to be in UTC.
  if (timestamp.size() < 16 || timestamp[10] != ' ' || timestamp[13] != ':') return "";
  return timestamp.substr(0, 10) + "T" + timestamp.substr(11, 5) + ":00Z";
}

std::string RemarkText(const GameEncoding& encoding, const std::string& remark) {
  return text_bridge::NameToUtf8(encoding, remark);
}

std::string Bytes(int64_t n) {
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

// open and close are written as they are, attributes included; just utf8 is escaped, so game text
// must be passed there.
void AppendElement(std::string* out, const char* open, const char* close, std::string_view utf8,
                   const GameEncoding& encoding) {
  *out += open;
  AppendXml(out, utf8, encoding);
  *out += close;
}

// OfferOf settles what the unit offers: an empty translation means no target unless the source is
// copied, and a non-empty fuzzyReason marks the translation as unsure. EndUnit turns the
// attributes written here back into flags.
void AppendUnit(std::string* out, const GameUnit& unit, size_t id, const GameEncoding& encoding,
                bool copySource, const char* indent) {
  const std::string source = FileText(encoding, unit.source);
  const Offer offer = OfferOf(unit, encoding, source);
  const bool translated = !offer.translation.empty();
  const bool fuzzy = !offer.fuzzyReason.empty();
  const bool copied = copySource && !translated && !unit.gone;
  const std::string in = std::string(indent) + "  ";
  *out += indent;
  *out += "<trans-unit id=\"" + std::to_string(id) + "\" xml:space=\"preserve\"";
  if (translated) *out += fuzzy ? " approved=\"no\"" : " approved=\"yes\"";
  // A negative room stands for no limit; 0 is a limit and is written.
  if (unit.room >= 0) *out += " maxbytes=\"" + std::to_string(unit.room) + "\"";
  if (copied) *out += " hmr:copied=\"yes\"";
  *out += ">\n";
  AppendElement(out, (in + "<source>").c_str(), "</source>\n", source, encoding);
  // No state: a state would be kept by a CAT tool as it was and say nothing true of the text
  // written over it; the mark alone tells an untouched copy at import.
  if (copied) AppendElement(out, (in + "<target>").c_str(), "</target>\n", source, encoding);
  if (translated) {
    // EndUnit looks at the state before approved: one that starts with "needs-" makes the unit
    // fuzzy, "translated" makes it final.
    AppendElement(out,
                  (in + (fuzzy ? "<target state=\"needs-review-translation\">"
                               : "<target state=\"translated\">"))
                      .c_str(),
                  "</target>\n", offer.translation, encoding);
  }
  if (!unit.remarks.empty()) {
    *out += in + "<context-group name=\"places\" purpose=\"location\">\n";
    for (const std::string& remark : unit.remarks) {
      AppendElement(out, (in + "  <context context-type=\"sourcefile\">").c_str(), "</context>\n",
                    RemarkText(encoding, remark), encoding);
    }
    *out += in + "</context-group>\n";
  }
  // A gone unit ends here, without notes, previous version or alternatives.
  if (unit.gone) {
    *out += indent;
    *out += "</trans-unit>\n";
    return;
  }
  if (unit.room >= 0) {
    // The size named is that of unit.source in game bytes, not of the UTF-8 text shown, so it can
    // be compared with the room directly.
    AppendElement(out, (in + "<note from=\"hmrdict\">").c_str(), "</note>\n",
                  "room: " + Bytes(unit.room) + " in " + encoding.Name() +
                      ", the game encoding (maxbytes); the game text takes " +
                      std::to_string(unit.source.size()),
                  encoding);
  }
  if (fuzzy) {
    AppendElement(out, (in + "<note from=\"hmrdict\">").c_str(), "</note>\n",
                  "fuzzy: " + offer.fuzzyReason, encoding);
  }
  // Shows the old source beside the translation that was made for it. Without a translation the
  // target in here would be empty, so the element is left out.
  if (!unit.previousSource.empty() && translated) {
    *out += in + "<alt-trans alttranstype=\"previous-version\" origin=\"hmrdict\">\n";
    AppendElement(out, (in + "  <source>").c_str(), "</source>\n",
                  FileText(encoding, unit.previousSource), encoding);
    AppendElement(out, (in + "  <target>").c_str(), "</target>\n", offer.translation, encoding);
    *out += in + "</alt-trans>\n";
  }
  // UnitPart looks for this pair of origin and alttranstype to mark the unit as conflicting; the
  // previous version above does not match it.
  for (const std::string& alternative : offer.alternatives) {
    *out += in + "<alt-trans alttranstype=\"proposal\" origin=\"hmrdict\">\n";
    AppendElement(out, (in + "  <target>").c_str(), "</target>\n", alternative, encoding);
    *out += in + "</alt-trans>\n";
  }
  *out += indent;
  *out += "</trans-unit>\n";
}

// ---- Reading -------------------------------------------------------------------------------

constexpr std::string_view kXliffNamespace = "urn:oasis:names:tc:xliff:document:";
// Must equal the restype WriteXliff puts on its group, or gone texts would be read as units of the
// game.
constexpr std::string_view kGoneGroup = "x-hmrdict-gone";

// substr stops at the end of text, so a text shorter than start compares unequal.
bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

// XLIFF 1.0 has no namespace; 1.1 and 1.2 have theirs.
bool IsXliff(std::string_view ns) {
  return ns.empty() || StartsWith(ns, std::string(kXliffNamespace) + "1.");
}

// Passes over attributes in a namespace, so hmr:copied is not found here. The pointer tells a
// missing attribute (null) from an empty one, and is good as long as the parser's attributes are.
const std::string_view* Find(std::span<const xml::Attribute> attributes, std::string_view local) {
  for (const xml::Attribute& attribute : attributes) {
    if (attribute.ns.empty() && attribute.local == local) return &attribute.value;
  }
  return nullptr;
}

std::string_view Get(std::span<const xml::Attribute> attributes, std::string_view local) {
  const std::string_view* value = Find(attributes, local);
  return value == nullptr ? std::string_view() : *value;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && std::string_view(" \t\r\n").find(text.front()) != std::string_view::npos)
    text.remove_prefix(1);
  while (!text.empty() && std::string_view(" \t\r\n").find(text.back()) != std::string_view::npos)
    text.remove_suffix(1);
  return text;
}

// The value of "X-Game-Encoding" in the header of a gettext file a converter made a unit of.
std::string GettextGameEncoding(std::string_view header) {
  constexpr std::string_view kField = "x-game-encoding:";
  // Goes line by line and compares the field name without regard to case: "X-Game-Encoding: GBK"
  // gives "GBK". A line shorter than the name cannot match.
  for (size_t start = 0; start < header.size();) {
    size_t end = header.find('\n', start);
    if (end == std::string_view::npos) end = header.size();
    const std::string_view line = header.substr(start, end - start);
    std::string lower(line.substr(0, kField.size()));
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == kField) return std::string(Trimmed(line.substr(kField.size())));
    start = end + 1;
  }
  return "";
}

// Most states are depths, 0 meaning not inside such an element. Both handlers test them from the
// inside outwards, skipped content first, so that the innermost state deals with an element.
class XliffReader final : public xml::Handler {
 public:
  explicit XliffReader(ReadResult* result) : result_(result) {}

  bool StartElement(std::string_view ns, std::string_view local,
                    std::span<const xml::Attribute> attributes, uint32_t line) override {
    // Counted even inside skipped content, because EndElement counts down for it too; a return
    // before this line would shift the depths of what follows.
    ++depth_;
    if (skip_ != 0) return true;
    if (depth_ == 1) return Root(ns, local, attributes, line);
    // Comes before the namespace test, so that a foreign element within a source or target refuses
    // the unit and does not just vanish from its text.
    if (text_ != nullptr) {
      InlineCode(ns, local, attributes);
      return true;
    }
    if (!IsXliff(ns)) {
      skip_ = depth_;  // another vocabulary's: none of it is ours
      return true;
    }
    if (inUnit_) return UnitPart(local, attributes, line);
    if (local == "trans-unit") {
      inUnit_ = true;
      unitDepth_ = depth_;
      // EndUnit moves unit_ away, so it is made anew before its fields are set.
      unit_ = TextUnit();
      unit_.line = line;
      unit_.id = Get(attributes, "id");
      approved_ = Get(attributes, "approved");
      copied_ = false;
      // Matched by namespace and not by prefix, so a tool that renames the prefix does no harm.
      for (const xml::Attribute& attribute : attributes) {
        copied_ |= attribute.ns == kHmrNamespace && attribute.local == "copied" &&
                   attribute.value == "yes";
      }
      gettextHeader_ = Get(attributes, "restype") == "x-gettext-domain-header";
      state_.clear();
      sawSource_ = false;
      sawTarget_ = false;
    } else if (local == "group" && gone_ == 0 && Get(attributes, "restype") == kGoneGroup) {
      // A group nested in this one does not replace it, so units count as gone until the outer
      // group closes.
      gone_ = depth_;
    } else if (local == "prop" && Get(attributes, "prop-type") == "x-game-encoding") {
      text_ = &property_;
      textDepth_ = depth_;
      property_.clear();
      propertyOpen_ = true;
    } else if (local == "bin-unit" || local == "skl") {
      // Passes over the whole element, a trans-unit within it included.
      skip_ = depth_;
    }
    return true;
  }

  bool EndElement(std::string_view, std::string_view) override {
    // The closing element's depth, taken before the count goes down, equals depth_ as it was at
    // its start, so it can be compared with the saved depths.
    const int depth = depth_--;
    if (skip_ != 0) {
      if (depth == skip_) skip_ = 0;
      return true;
    }
    if (text_ != nullptr) {
      if (depth != textDepth_) return true;  // an inline code's end
      text_ = nullptr;
      if (propertyOpen_) {
        propertyOpen_ = false;
        // The first encoding found is kept; a later property or gettext header does not replace
        // it.
        if (result_->gameEncoding.empty()) result_->gameEncoding = Trimmed(property_);
      }
      return true;
    }
    if (alt_ != 0) {
      if (depth == alt_) alt_ = 0;
      return true;
    }
    if (context_ != 0 && depth == context_) {
      context_ = 0;
      if (!place_.empty()) unit_.locations.push_back(std::move(place_));
      // A moved-from string has no fixed content, so it is cleared for the next place.
      place_.clear();
      return true;
    }
    if (places_ != 0 && depth == places_) {
      places_ = 0;
      return true;
    }
    if (inUnit_ && depth == unitDepth_) return EndUnit();
    if (gone_ != 0 && depth == gone_) gone_ = 0;
    return true;
  }

  bool Text(std::string_view utf8) override {
    if (skip_ != 0) return true;
    // Appending joins a text that comes in pieces: "a ", a ph element holding "%d", and " b" give
    // "a %d b". Text in notes or alternatives is dropped.
    if (text_ != nullptr) {
      text_->append(utf8);
    } else if (context_ != 0) {
      place_.append(utf8);
    }
    return true;
  }

 private:
  // In ReadXliffText this error takes precedence over the parser's own failure, unless the file is
  // not UTF-8.
  bool Stop(uint32_t line, std::string why) {
    result_->errorLine = line;
    result_->error = std::move(why);
    return false;
  }

  bool Root(std::string_view ns, std::string_view local, std::span<const xml::Attribute> attributes,
            uint32_t line) {
    const std::string_view version = Get(attributes, "version");
    // Tested before the general check, so that a version 2 file gets advice on what to save.
    // Either the namespace or the version attribute is enough.
    if (local == "xliff" &&
        (StartsWith(ns, std::string(kXliffNamespace) + "2") || StartsWith(version, "2"))) {
      return Stop(line,
                  "an XLIFF 2 file; hmrdict reads XLIFF 1.2 (and 1.0, 1.1): have the CAT tool "
                  "save XLIFF 1.2");
    }
    if (local != "xliff" || !IsXliff(ns)) {
      std::string why = "not an XLIFF file: its first element is <";
      why += local;
      return Stop(line, why + ">, not <xliff>");
    }
    return true;
  }

  // An element inside a <source> or <target>: the inline codes that hold the text they stand
  // for give it back; one that holds none refuses the unit.
  void InlineCode(std::string_view ns, std::string_view local,
                  std::span<const xml::Attribute> attributes) {
    if (IsXliff(ns) && (local == "ph" || local == "it" || local == "bpt" || local == "ept" ||
                        local == "sub" || local == "mrk")) {
      return;  // its text follows
    }
    const std::string where = text_ == &unit_.source ? "the source" : "the translation";
    const std::string id(Get(attributes, "id"));
    std::string named = "<";  // built in steps: GCC 12 warns falsely on "<" + std::string
    named += local;
    if (!id.empty()) named += " id=\"" + id + '"';
    if (IsXliff(ns) && (local == "x" || local == "bx" || local == "ex")) {
      // An empty equiv-text is accepted and adds nothing; just a missing one refuses the unit.
      if (const std::string_view* equiv = Find(attributes, "equiv-text"); equiv != nullptr) {
        text_->append(*equiv);
        return;
      }
      Refuse(where + " holds the inline code " + named +
             "/>, which stands for text the file does not hold: set the CAT tool to leave "
             "%d and the like as text (or as <ph>), or type the text back in");
      return;
    }
    if (IsXliff(ns) && local == "g") {
      Refuse(where + " holds " + named +
             ">, a code around text that stands for markup the file does not hold: a game text "
             "has none; remove the tags and keep the text");
      return;
    }
    Refuse(where + " holds " + named + ">, which is no inline code of XLIFF 1.2");
  }

  void Refuse(std::string why) {
    // The first reason is kept. The reading goes on, so one refused unit does not stop the file.
    if (unit_.refusal.empty()) unit_.refusal = std::move(why);
  }

  bool UnitPart(std::string_view local, std::span<const xml::Attribute> attributes, uint32_t line) {
    // This also keeps the source and target inside an alternative from being taken for the unit's
    // own.
    if (alt_ != 0) return true;  // a CAT tool's suggestions: never imported
    if (local == "trans-unit") {
      return Stop(line, "a <trans-unit> inside another (the one at line " +
                            std::to_string(unit_.line) + ")");
    }
    if (local == "source" && !sawSource_) {
      sawSource_ = true;
      // text_ points into unit_, which is not replaced while text_ is set; EndElement clears it
      // when this depth closes.
      text_ = &unit_.source;
      textDepth_ = depth_;
    } else if (local == "target" && !sawTarget_) {
      sawTarget_ = true;
      state_ = Get(attributes, "state");
      text_ = &unit_.translation;
      textDepth_ = depth_;
    } else if (local == "alt-trans") {
      alt_ = depth_;
      // AppendUnit writes such a proposal for another translation of the same text, so its
      // presence alone marks the conflict.
      if (Get(attributes, "origin") == "hmrdict" && Get(attributes, "alttranstype") == "proposal") {
        unit_.conflicting = true;
      }
    } else if (local == "context-group" && places_ == 0 &&
               Get(attributes, "purpose").find("location") != std::string::npos) {
      // The purpose is searched and not compared, so a list such as "location match" counts too.
      places_ = depth_;
    } else if (local == "context" && places_ != 0 && context_ == 0 &&
               Get(attributes, "context-type") == "sourcefile") {
      context_ = depth_;
      place_.clear();
    } else if (local == "source" || local == "target" || local == "seg-source") {
      skip_ = depth_;  // a second one, or the segmented copy of the source
    }
    return true;
  }

  bool EndUnit() {
    inUnit_ = false;
    // A gettext header is no game text: it serves for the encoding at most and is not stored as a
    // unit.
    if (gettextHeader_) {
      if (result_->gameEncoding.empty()) {
        result_->gameEncoding = GettextGameEncoding(unit_.source);
      }
      return true;
    }
    // An empty source passes; a missing element stops the file.
    if (!sawSource_) {
      return Stop(unit_.line, "a <trans-unit> without its <source>" +
                                  (unit_.id.empty() ? "" : " (id \"" + unit_.id + "\")"));
    }
    unit_.cFormat = IsCFormat(unit_.source);
    // The copy of its source that export gave it, untouched: no translation of the game text.
    if (copied_ && unit_.translation == unit_.source) unit_.translation.clear();
    // Comes after an untouched copy has been emptied, so such a unit is not marked fuzzy. A known
    // state decides alone: "translated" with approved="no" is final. With a missing or other
    // state, approved="no" means fuzzy and no approved attribute means final.
    if (!unit_.translation.empty()) {
      if (state_ == "new" || StartsWith(state_, "needs-")) {
        unit_.fuzzy = true;
      } else if (state_ != "translated" && state_ != "final" && state_ != "signed-off") {
        unit_.fuzzy = approved_ == "no";
      }
    }
    (gone_ != 0 ? result_->gone : result_->units).push_back(std::move(unit_));
    return true;
  }

  ReadResult* result_;
  // 1 at the root element, which leaves 0 free to mean none in the fields below.
  int depth_ = 0;
  int skip_ = 0;  // the depth of an element whose content is left alone; 0: none
  int gone_ = 0;  // the depth of the group of texts no longer in the game
  bool inUnit_ = false;
  int unitDepth_ = 0;
  TextUnit unit_;
  std::string approved_;
  bool copied_ = false;  // hmr:copied="yes": its target was a copy of its source at export
  std::string state_;
  bool gettextHeader_ = false;
  bool sawSource_ = false;
  bool sawTarget_ = false;
  std::string* text_ = nullptr;  // the text being read: a source, a target or a property
  // The depth of the element text_ belongs to; inline codes inside it close at greater depths.
  int textDepth_ = 0;
  std::string property_;
  // Tells EndElement that text_ is the property and not a part of a unit.
  bool propertyOpen_ = false;
  // The depths of the open alternative, of the group of locations and of the context within it; 0:
  // none.
  int alt_ = 0;
  int places_ = 0;
  int context_ = 0;
  std::string place_;
};

// The encoding an XML declaration names, lower case; empty when none.
std::string DeclaredEncoding(std::string_view text) {
  if (!StartsWith(text, "<?xml")) return "";
  const std::string_view declaration = text.substr(0, text.find("?>"));
  const size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return "";
  // Either quote may open the value and the same one must close it: encoding='GBK' gives "gbk".
  const size_t quote = declaration.find_first_of("\"'", at);
  if (quote == std::string_view::npos) return "";
  const size_t end = declaration.find(declaration[quote], quote + 1);
  if (end == std::string_view::npos) return "";
  std::string name(declaration.substr(quote + 1, end - quote - 1));
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

ReadResult ReadXliffText(std::string_view text) {
  ReadResult result;
  // DeclaredEncoding expects the declaration at the very start, so the mark goes first.
  if (StartsWith(text, "\xEF\xBB\xBF")) text.remove_prefix(3);
  xml::Failure failure;
  XliffReader reader(&result);
  if (xml::ReadXml(text, reader, &failure)) return result;
  // A failed file yields no units, not even those read before the failure, so half a file is not
  // imported.
  result.units.clear();
  result.gone.clear();
  // The parsers refuse bytes that are not UTF-8 in their words: said here in ours, after the
  // fact, so that a good file is not walked once more.
  if (!text_bridge::IsUtf8(text)) {
    const std::string declared = DeclaredEncoding(text);
    result.errorLine = 1;
    result.error = declared.empty() || declared == "utf-8" || declared == "utf8"
                       ? "not UTF-8 text; hmrdict reads XLIFF in UTF-8 (or UTF-16 with its mark)"
                       : "the file is in " + declared +
                             "; hmrdict reads XLIFF in UTF-8 (or UTF-16 with its mark)";
  } else if (result.error.empty()) {
    // Reached when the reader has set no error of its own, so the failure is the parser's.
    result.errorLine = failure.line;
    result.error = failure.reason;
  }
  return result;
}

}  // namespace

std::string WriteXliff(const std::vector<GameUnit>& units, const GameEncoding& encoding,
                       const ExportInfo& info) {
  std::string out;
  const std::string name = ShownName(info.dictionaryName);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<!-- The game texts of " + name +
         ", for translation; read back by \"hmrdict import\". UTF-8 here, " + encoding.Name() +
         " in the game. \\x{HH} is a game byte that is no character: keep it. -->\n";
  out += "<xliff version=\"1.2\" xmlns=\"urn:oasis:names:tc:xliff:document:1.2\"";
  // hmr:copied is written just when copySource is set, so the prefix is declared just then.
  if (info.copySource) {
    out += " xmlns:hmr=\"";
    out += kHmrNamespace;
    out += '"';
  }
  out += ">\n";
  out += "  <file original=\"";
  AppendXml(&out, name, encoding, true);
  out += "\" source-language=\"en\"";
  if (const std::string language = TargetLanguage(encoding); !language.empty()) {
    out += " target-language=\"" + language + "\"";
  }
  out += " datatype=\"plaintext\"";
  if (const std::string date = XmlDate(info.timestamp); !date.empty()) {
    out += " date=\"" + date + "\"";
  }
  out += ">\n    <header>\n      <tool tool-id=\"hmrdict\" tool-name=\"hmrdict\"/>\n";
  out += "      <prop-group name=\"hmrdict\"><prop prop-type=\"x-game-encoding\">";
  AppendXml(&out, encoding.Name(), encoding);
  out += "</prop></prop-group>\n    </header>\n    <body>\n";
  // Runs on through both loops, so that no id repeats in the file.
  size_t id = 0;
  for (const GameUnit& unit : units) {
    if (!unit.gone) AppendUnit(&out, unit, ++id, encoding, info.copySource, "      ");
  }
  // What a translator wrote for texts no longer in the game: kept, never imported.
  bool group = false;
  for (const GameUnit& unit : units) {
    // A gone text without a translation has nothing to keep.
    if (!unit.gone || unit.translations.empty()) continue;
    // Opened at the first unit that belongs in it, so that a file without such units gets no empty
    // group.
    if (!group) {
      group = true;
      out += "      <group id=\"gone\" restype=\"x-hmrdict-gone\" translate=\"no\">\n";
      out +=
          "        <note from=\"hmrdict\">texts no longer in the game, kept so that no "
          "translation is lost; never imported</note>\n";
    }
    AppendUnit(&out, unit, ++id, encoding, info.copySource, "        ");
  }
  if (group) out += "      </group>\n";
  out += "    </body>\n  </file>\n</xliff>\n";
  return out;
}

ReadResult ReadXliff(std::string_view text) {
  // The unwinding frees what was read so far, and an out-of-memory result is returned in its
  // place; other exceptions pass through.
  try {
    return ReadXliffText(text);
  } catch (const std::bad_alloc&) {
    return OutOfMemoryResult("units");
  }
}

}  // namespace exchange
