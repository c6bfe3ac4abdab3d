#include "exchange/exchange.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <new>
#include <string>
#include <unordered_map>

#include "dict/txt_file.h"
#include "exchange/printf_check.h"
#include "exchange/text_bridge.h"
#include "exchange/text_checks.h"
#include "exchange/text_codec_names.h"
#include "exchange/xliff.h"
#include "zlib.h"

namespace exchange {

namespace {

constexpr size_t kPageWidth = 79;  // gettext's own line width

std::string Lower(std::string_view text) {
  std::string lower(text);
  // The cast to unsigned char is needed: bytes of UTF-8 text above 0x7F are negative where char is
  // signed, and tolower is undefined for negative values other than EOF.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

bool HasBlank(std::string_view text) {
  // WritePo asks this before it puts a location on a "#:" line, because ReadPo splits such lines
  // at blanks and would read one path with a blank as two.
  return text.find_first_of(" \t\r\n\f\v") != std::string_view::npos;
}

bool AddDistinct(std::vector<std::string>* list, std::string_view text) {
  // Refusing empty text means that a unit whose entries have no CHI text ends with an empty
  // translation list, which the writers test for. The order of first appearance is kept, so the
  // first element is the one offered as the translation.
  if (text.empty() || std::find(list->begin(), list->end(), text) != list->end()) return false;
  list->emplace_back(text);
  return true;
}

// Columns a character takes in a PO editor's fixed-width view: two for the wide East Asian
// ranges, as gettext counts them when it wraps.
size_t Columns(uint32_t c) {
  const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                    (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                    (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                    (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
  return wide ? 2 : 1;
}

// The escape of a game byte, behind the given form of a backslash.
std::string ByteEscape(uint8_t byte, const char* backslash) {
  // The longest form here is two backslashes and x{1F}, 7 characters and the terminator, so 16
  // bytes suffice. PO passes a doubled backslash because its strings have an escape layer of their
  // own; CSV has none and passes a single one.
  char text[16];
  std::snprintf(text, sizeof text, "%sx{%02X}", backslash, byte);
  return text;
}

// ---- PO writing ----------------------------------------------------------------------------

// A character of a PO string as written: its escaped form and whether a line may break after
// it (after a blank, after an escaped line break, between wide characters).
struct PoPiece {
  std::string text;
  // Counted over the escaped form, since that is what stands in the file.
  size_t columns;
  bool breakAfter;
  bool lineEnd;  // an escaped line break: the next piece starts a new line
};

std::vector<PoPiece> PoPieces(std::string_view utf8) {
  std::vector<PoPiece> pieces;
  for (size_t pos = 0; pos < utf8.size();) {
    const size_t start = pos;
    uint32_t c = 0;
    // A byte that does not decode becomes a piece of its own, and pos is set one past start so
    // that the loop moves on whatever the decoder did with it.
    if (!codec_names::NextUtf8(utf8, &pos, &c)) {  // never for the bridge's output
      c = static_cast<uint8_t>(utf8[pos]);
      pos = start + 1;
    }
    PoPiece piece{std::string(utf8.substr(start, pos - start)), 1, false, false};
    switch (c) {
      case '\n':
        piece.text = "\\n";
        piece.lineEnd = true;
        break;
      case '\t':
        piece.text = "\\t";
        break;
      case '\r':
        piece.text = "\\r";
        break;
      case '"':
        piece.text = "\\\"";
        break;
      case '\\':
        piece.text = "\\\\";
        break;
      // A control byte 0x01 is written as two backslashes and x{01}. ParsePoString undoes the
      // doubling, and the single-backslash escape that remains is what the conversion to game
      // bytes receives.
      default:
        // gettext refuses some control characters in a msgid (EOT separates contexts); the
        // others are no easier to see: all of them go as escapes of the game byte.
        if (c < 0x20 || c == 0x7F) piece.text = ByteEscape(static_cast<uint8_t>(c), "\\\\");
        break;
    }
    // An ASCII character takes as many columns as its escape has characters: 1 for a letter, 2 for
    // \n, 7 for an escaped control byte.
    piece.columns = c < 0x80 ? piece.text.size() : Columns(c);
    // Two columns are also the width of a short escape such as \t or \", so a line may break after
    // one of these as well as after a wide character. A break never falls inside an escape,
    // because a piece is not divided.
    piece.breakAfter = c == ' ' || piece.columns == 2;
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

// keyword "text" on one line when it fits and holds no inner line break; else keyword "" and
// the text in lines of at most the page width, broken after line breaks and blanks. The lines
// of a previous or obsolete unit begin with their comment mark ("#| ", "#~ ").
void AppendPoString(std::string* out, const std::string& prefix, std::string_view utf8,
                    const std::string& linePrefix = "") {
  const std::vector<PoPiece> pieces = PoPieces(utf8);
  size_t total = 0;
  bool innerBreak = false;
  for (size_t k = 0; k < pieces.size(); ++k) {
    total += pieces[k].columns;
    // A line break at the very end does not count as an inner one: "Yes\n" still fits on one line,
    // while "Yes\nNo" goes to the form with several lines.
    innerBreak = innerBreak || (pieces[k].lineEnd && k + 1 < pieces.size());
  }
  // The 1 is the blank after the keyword and the 2 the quotes. For a plain msgid that leaves 79 -
  // 5 - 1 - 2 = 71 columns of text; behind "#| " it is 68. An empty text has no pieces and takes
  // this way too.
  if (!innerBreak && linePrefix.size() + prefix.size() + 1 + total + 2 <= kPageWidth) {
    *out += linePrefix + prefix + " \"";
    for (const PoPiece& piece : pieces) *out += piece.text;
    *out += "\"\n";
    return;
  }
  *out += linePrefix + prefix + " \"\"\n";
  // 77 columns for a plain unit, 74 behind "#| " or "#~ ".
  const size_t room = kPageWidth - 2 - linePrefix.size();  // the quotes
  for (size_t start = 0; start < pieces.size();) {
    size_t used = 0;
    size_t end = start;
    size_t lastBreak = 0;  // the end of the line when it breaks at the last opportunity
    while (end < pieces.size()) {
      // The test end > start lets a piece through even when it is wider than the room, so each
      // line takes at least one piece and the outer loop always ends.
      if (used + pieces[end].columns > room && end > start) break;
      used += pieces[end].columns;
      ++end;
      if (pieces[end - 1].lineEnd) {
        lastBreak = 0;
        break;
      }
      if (pieces[end - 1].breakAfter) lastBreak = end;
    }
    // Goes back to the last blank or wide character only when the line stopped for lack of room.
    // If 77 columns are full and the last blank was piece 69, end becomes 70 and the rest opens
    // the next line. Without any such place the text is cut at the width, which is harmless
    // because the reader joins the pieces again.
    if (end < pieces.size() && !pieces[end - 1].lineEnd && lastBreak > start) end = lastBreak;
    *out += linePrefix + '"';
    for (size_t k = start; k < end; ++k) *out += pieces[k].text;
    *out += "\"\n";
    start = end;
  }
}

// A comment line per item, `#: a b` filled up to the page width like gettext's references.
void AppendReferences(std::string* out, const std::vector<std::string>& references) {
  std::string line = "#:";
  for (const std::string& reference : references) {
    // The size test keeps a reference that is wider than the page from pushing out a bare "#:"
    // first; it gets a line of its own and is not cut.
    if (line.size() > 2 && line.size() + 1 + reference.size() > kPageWidth) {
      *out += line + "\n";
      line = "#:";
    }
    line += " " + reference;
  }
  if (line.size() > 2) *out += line + "\n";
}

// A text inside a one-line comment: quoted, its line breaks and quotes escaped.
std::string Quoted(std::string_view utf8) {
  std::string quoted = "\"";
  // Line breaks come out as \n here, which keeps the comment on one line. A raw break would put
  // the rest of the text on a line without a comment mark, and ReadPo would take it for a keyword.
  for (const PoPiece& piece : PoPieces(utf8)) quoted += piece.text;
  return quoted + "\"";
}

// Looks for LF alone, so it must be given text that FileText has converted and not raw game bytes.
bool StartsWithBreak(std::string_view text) {
  return !text.empty() && text.front() == '\n';
}
bool EndsWithBreak(std::string_view text) {
  return !text.empty() && text.back() == '\n';
}

}  // namespace

Offer OfferOf(const GameUnit& unit, const GameEncoding& encoding, std::string_view source) {
  Offer offer;
  offer.cFormat = IsCFormat(source);
  if (unit.translations.empty()) return offer;
  offer.translation = FileText(encoding, unit.translations[0]);
  for (size_t k = 1; k < unit.translations.size(); ++k) {
    offer.alternatives.push_back(FileText(encoding, unit.translations[k]));
  }
  if (!offer.alternatives.empty()) {
    offer.fuzzyReason = "the dictionary gives this game text more than one translation";
  } else if (!unit.previousSource.empty()) {
    offer.fuzzyReason =
        "the game text changed; the translation was made for the previous text (#| msgid)";
  } else if (StartsWithBreak(source) != StartsWithBreak(offer.translation) ||
             EndsWithBreak(source) != EndsWithBreak(offer.translation)) {
    offer.fuzzyReason =
        "the translation begins or ends with a line break where the game text "
        "does not, or the other way round";
  } else if (offer.cFormat && !printf_check::Difference(source, offer.translation).empty()) {
    offer.fuzzyReason =
        "the printf conversions (%d, %s) of the translation differ from the game text's";
  } else if (unit.draft) {
    offer.fuzzyReason = "a draft: the file merged marked this translation fuzzy";
  }
  return offer;
}

namespace {

// A remark as shown: read in the game encoding, in which the whole-game commands write every
// name into it (text_bridge::NameToUtf8).
std::string RemarkText(const GameEncoding& encoding, const std::string& remark) {
  return text_bridge::NameToUtf8(encoding, remark);
}

std::string LanguageOf(const GameEncoding& encoding) {
  // Other code pages give an empty Language field, since one page can serve many languages: 1252
  // alone does not tell French from German.
  const uint32_t codePage = codec_names::CodePageNumber(encoding.Name());
  switch (codePage) {
    case 936:
    case 54936:
      return "zh_CN";
    case 950:
      return "zh_TW";
    case 932:
      return "ja";
    case 949:
      return "ko";
    default:
      return "";
  }
}

// ---- CSV -----------------------------------------------------------------------------------

const char* const kCsvColumns[] = {"source", "translation",        "locations",       "bytes",
                                   "fuzzy",  "other translations", "previous source", "gone"};
constexpr size_t kCsvMergeColumns = 2;  // the last ones, only in a merge's file that needs them

void AppendCsvField(std::string* out, std::string_view utf8) {
  *out += '"';
  // Each field is put in quotes, so separators and line breaks inside it need no further care.
  // Only the quote itself is doubled: a"b becomes "a""b", which CsvScanner::Next turns back.
  for (char c : utf8) {
    if (c == '"') {
      *out += "\"\"";
    } else if ((static_cast<uint8_t>(c) < 0x20 && c != '\n' && c != '\t') || c == 0x7F) {
      // Spreadsheets turn the line breaks in a cell into LF when they save; a CR of the game
      // text stays an escape, so that it comes back, as do the other control characters.
      *out += ByteEscape(static_cast<uint8_t>(c), "\\");
    } else {
      *out += c;
    }
  }
  *out += '"';
}

std::string Joined(const std::vector<std::string>& items, const char* separator) {
  std::string joined;
  for (const std::string& item : items) {
    // The separator depends on what has been joined so far, not on the position, so empty items at
    // the front leave no trace: "" and "x" give "x".
    if (!joined.empty()) joined += separator;
    joined += item;
  }
  return joined;
}

// ---- Reading -------------------------------------------------------------------------------

void SkipBom(std::string_view* text) {
  if (text->substr(0, 3) == "\xEF\xBB\xBF") text->remove_prefix(3);
}

}  // namespace

std::string FileText(const GameEncoding& encoding, std::string_view bytes) {
  return text_bridge::ToUtf8(encoding, bytes, text_bridge::Breaks::kCrLfBreaks);
}

bool GameBytes(const GameEncoding& encoding, std::string_view utf8, std::string* bytes) {
  text_bridge::Refusal refusal;
  // The reason of a refusal is dropped here; ToEntries calls the bridge directly where it has to
  // report one.
  return text_bridge::FromUtf8(encoding, utf8, bytes, &refusal, text_bridge::Breaks::kCrLfBreaks);
}

std::vector<GameUnit> GroupEntries(const HMRStringDict& dict, std::vector<uint32_t>* damaged) {
  std::vector<GameUnit> units;
  std::unordered_map<std::string_view, size_t> index;
  // Room for every entry at once: growing the map moves all its nodes again each time.
  units.reserve(dict.ItemCount());
  index.reserve(dict.ItemCount());
  const DictItem* items = dict.ItemTable();
  for (uint32_t i = 0; i < dict.ItemCount(); ++i) {
    const DictItem& item = items[i];
    if (item.engLength == 0) continue;
    if (EntryHoldsMarkerLine(item)) {
      if (damaged != nullptr) damaged->push_back(i);
      continue;
    }
    const std::string_view eng(item.eng, item.engLength);
    auto [at, added] = index.try_emplace(eng, units.size());
    if (added) {
      units.push_back(GameUnit{std::string(eng), {}, {}, {}, false});
      // The key must stay valid while units grows: it points into the dictionary's arena.
    }
    GameUnit& unit = units[at->second];
    AddDistinct(&unit.translations, std::string_view(item.chi, item.chiLength));
    AddDistinct(&unit.remarks, std::string_view(item.remark, item.remarkLength));
  }
  return units;
}

Format FormatOfPath(std::string_view path) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of("/\\");
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return Format::kUnknown;
  }
  const std::string extension = Lower(path.substr(dot + 1));
  if (extension == "po" || extension == "pot") return Format::kPo;
  if (extension == "csv") return Format::kCsv;
  if (extension == "txt") return Format::kTxt;
  if (extension == "xlf" || extension == "xliff") return Format::kXliff;
  return Format::kUnknown;
}

std::string WritePo(const std::vector<GameUnit>& units, const GameEncoding& encoding,
                    const ExportInfo& info) {
  std::string out;
  out += "# The game texts of " + info.dictionaryName +
         ", for translation; read back by \"hmrdict import\".\n"
         "# UTF-8 here, " +
         encoding.Name() + " in the game. \\x{HH} is a game byte that is no character: keep it.\n";
  out += "msgid \"\"\n";
  std::string header = "Project-Id-Version: " + info.dictionaryName +
                       "\n"
                       "POT-Creation-Date: " +
                       info.timestamp +
                       "\n"
                       "PO-Revision-Date: " +
                       info.timestamp +
                       "\n"
                       "Last-Translator: \n"
                       "Language-Team: \n"
                       "Language: " +
                       LanguageOf(encoding) +
                       "\n"
                       "MIME-Version: 1.0\n"
                       "Content-Type: text/plain; charset=UTF-8\n"
                       "Content-Transfer-Encoding: 8bit\n"
                       "X-Generator: hmrdict\n"
                       "X-Game-Encoding: " +
                       encoding.Name() + "\n";
  AppendPoString(&out, "msgstr", header);

  for (const GameUnit& unit : units) {
    if (unit.gone) continue;
    const std::string source = FileText(encoding, unit.source);
    const Offer offer = OfferOf(unit, encoding, source);
    out += "\n#. " + std::to_string(unit.source.size()) + " bytes in the game\n";
    if (unit.room >= 0) out += "#. room: " + std::to_string(unit.room) + " bytes\n";
    if (!offer.fuzzyReason.empty()) out += "#. fuzzy: " + offer.fuzzyReason + "\n";
    for (const std::string& alternative : offer.alternatives) {
      out += "#. other translation: " + Quoted(alternative) + "\n";
    }
    std::vector<std::string> references;
    for (const std::string& remark : unit.remarks) {
      const std::string shown = RemarkText(encoding, remark);
      if (HasBlank(shown)) {
        out += "#. location: " + Quoted(shown) + "\n";
      } else {
        references.push_back(shown);
      }
    }
    AppendReferences(&out, references);
    if (!offer.fuzzyReason.empty() || offer.cFormat) {
      out += "#,";
      if (!offer.fuzzyReason.empty()) out += " fuzzy";
      if (!offer.fuzzyReason.empty() && offer.cFormat) out += ',';
      if (offer.cFormat) out += " c-format";
      out += '\n';
    }
    if (!unit.previousSource.empty()) {
      AppendPoString(&out, "msgid", FileText(encoding, unit.previousSource), "#| ");
    }
    AppendPoString(&out, "msgid", source);
    AppendPoString(&out, "msgstr", offer.translation);
  }
  // What a translator wrote for texts no longer in the game, as gettext keeps it: obsolete.
  for (const GameUnit& unit : units) {
    if (!unit.gone || unit.translations.empty()) continue;
    out += unit.draft ? "\n#, fuzzy\n" : "\n";
    if (!unit.previousSource.empty()) {
      AppendPoString(&out, "msgid", FileText(encoding, unit.previousSource), "#~| ");
    }
    AppendPoString(&out, "msgid", FileText(encoding, unit.source), "#~ ");
    AppendPoString(&out, "msgstr", FileText(encoding, unit.translations[0]), "#~ ");
  }
  return out;
}

std::string WriteCsv(const std::vector<GameUnit>& units, const GameEncoding& encoding) {
  // The two merge columns appear when at least one unit is gone or has a previous source. The same
  // flag governs the header and the rows, which keeps them at the same number of fields.
  const bool merged = std::any_of(units.begin(), units.end(), [](const GameUnit& unit) {
    return unit.gone || !unit.previousSource.empty();
  });
  // The byte order mark lets a spreadsheet recognise UTF-8, and DecodeFile does not fall back to
  // the game encoding when it sees it.
  std::string out = "\xEF\xBB\xBF";
  // The table has 8 names, so a plain export writes 6 of them. The fields of each row below are
  // written in the order of kCsvColumns, and a new column must be put at the same place in both.
  const size_t columns = std::size(kCsvColumns) - (merged ? 0 : kCsvMergeColumns);
  for (size_t k = 0; k < columns; ++k) {
    if (k != 0) out += ',';
    out += kCsvColumns[k];
  }
  // Rooms are known only from a project: without one the table keeps its columns.
  const bool rooms =
      std::any_of(units.begin(), units.end(), [](const GameUnit& unit) { return unit.room >= 0; });
  out += rooms ? ",check,room\r\n" : ",check\r\n";
  // The units still in the game first, then the gone ones.
  std::vector<const GameUnit*> order;
  for (const GameUnit& unit : units) {
    if (!unit.gone) order.push_back(&unit);
  }
  for (const GameUnit& unit : units) {
    // The same rule as in WritePo: a gone unit without a translation gets no row.
    if (unit.gone && !unit.translations.empty()) order.push_back(&unit);
  }
  for (const GameUnit* each : order) {
    const GameUnit& unit = *each;
    const std::string source = FileText(encoding, unit.source);
    const Offer offer = OfferOf(unit, encoding, source);
    std::vector<std::string> locations;
    for (const std::string& remark : unit.remarks) {
      locations.push_back(RemarkText(encoding, remark));
    }
    AppendCsvField(&out, source);
    out += ',';
    AppendCsvField(&out, offer.translation);
    out += ',';
    AppendCsvField(&out, Joined(locations, "\n"));
    out += ',' + std::to_string(unit.source.size()) + ',';
    out += offer.fuzzyReason.empty() ? "" : "fuzzy";
    out += ',';
    AppendCsvField(&out, Joined(offer.alternatives, "\n"));
    if (merged) {
      out += ',';
      AppendCsvField(&out,
                     unit.previousSource.empty() ? "" : FileText(encoding, unit.previousSource));
      // Both branches write the comma, so a unit still in the game leaves an empty cell and the
      // columns behind it stay aligned.
      out += unit.gone ? ",gone" : ",";
    }
    // The check is taken over the game bytes. ToEntries converts the source cell back and computes
    // it again, which shows whether the cell survived the spreadsheet.
    out += ',' + SourceCheck(unit.source);
    if (rooms) out += unit.room >= 0 ? ',' + std::to_string(unit.room) : std::string(",");
    out += "\r\n";
  }
  return out;
}

std::string SourceCheck(std::string_view gameBytes) {
  // This call gives the starting value. Feeding the pieces one after another then yields the same
  // CRC as one call over the whole text; an empty text gives #00000000.
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes its lengths as 32-bit numbers; a text is never longer, but go in pieces anyway.
  for (size_t at = 0; at < gameBytes.size();) {
    const size_t piece = std::min<size_t>(gameBytes.size() - at, 1u << 30);
    crc =
        crc32(crc, reinterpret_cast<const Bytef*>(gameBytes.data() + at), static_cast<uInt>(piece));
    at += piece;
  }
  char text[16];
  // With the # in front, a spreadsheet takes a value such as 00012345 for text and leaves its
  // zeros alone.
  std::snprintf(text, sizeof text, "#%08lX", static_cast<unsigned long>(crc & 0xFFFFFFFFu));
  return text;
}

// ---- PO reading ----------------------------------------------------------------------------

namespace {

// Reads a quoted PO string starting at text[0] (after the keyword and blanks); false with a
// reason when it is not one.
bool ParsePoString(std::string_view text, std::string* value, std::string* error) {
  // Adds to *value and does not clear it, because ReadPo calls this once for each line of a string
  // continued over several lines. After a failure *value may hold part of the line, so it must not
  // be used.
  size_t at = 0;
  if (at >= text.size() || text[at] != '"') {
    *error = "a quoted string was expected";
    return false;
  }
  ++at;
  while (true) {
    if (at >= text.size()) {
      *error = "the string has no closing quote";
      return false;
    }
    const char c = text[at++];
    if (c == '"') break;
    if (c != '\\') {
      *value += c;
      continue;
    }
    // A backslash as the last character has nothing to escape; without this test the next read
    // would go past the end.
    if (at >= text.size()) {
      *error = "the string has no closing quote";
      return false;
    }
    const char e = text[at++];
    switch (e) {
      case 'n':
        *value += '\n';
        break;
      case 't':
        *value += '\t';
        break;
      case 'r':
        *value += '\r';
        break;
      case 'a':
        *value += '\a';
        break;
      case 'b':
        *value += '\b';
        break;
      case 'f':
        *value += '\f';
        break;
      case 'v':
        *value += '\v';
        break;
      case '\\':
      case '"':
      case '\'':
      case '?':
        *value += e;
        break;
      case 'x': {
        int v = 0;
        size_t digits = 0;
        while (at < text.size() && std::isxdigit(static_cast<unsigned char>(text[at]))) {
          const char h = static_cast<char>(std::tolower(static_cast<unsigned char>(text[at])));
          // Takes as many hex digits as follow, as C does, and keeps the low 8 bits: \x141 gives
          // 0x41, the letter A. Masking at each digit also keeps v from overflowing on a long run.
          v = (v * 16 + (h <= '9' ? h - '0' : h - 'a' + 10)) & 0xFF;
          ++at;
          ++digits;
        }
        if (digits == 0) {
          *error = "\\x without hex digits";
          return false;
        }
        *value += static_cast<char>(v);
        break;
      }
      default:
        if (e >= '0' && e <= '7') {
          int v = e - '0';
          // At most three octal digits with the one already read: \101 is 65, the letter A, and a
          // digit after that is ordinary text. \777 is 511 and is reduced to 255.
          for (int k = 0; k < 2 && at < text.size() && text[at] >= '0' && text[at] <= '7'; ++k) {
            v = v * 8 + (text[at++] - '0');
          }
          *value += static_cast<char>(v & 0xFF);
          break;
        }
        *error = std::string("unknown escape \\") + e;
        return false;
    }
  }
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  if (at != text.size()) {
    *error = "text after the closing quote";
    return false;
  }
  return true;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // The CR is taken off at the end only: ReadPo splits the text at LF, so a CR LF file leaves one
  // there.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// The value of a header field ("Content-Type"), or empty.
std::string HeaderField(std::string_view header, std::string_view name) {
  const std::string wanted = Lower(name) + ":";
  size_t start = 0;
  while (start < header.size()) {
    size_t end = header.find('\n', start);
    if (end == std::string_view::npos) end = header.size();
    const std::string_view line = header.substr(start, end - start);
    // The colon is part of the comparison, so a longer field name that merely begins alike does
    // not match. Case is ignored, and the first matching line wins.
    if (Lower(line.substr(0, wanted.size())) == wanted) {
      return std::string(TrimBlanks(line.substr(wanted.size())));
    }
    start = end + 1;
  }
  return "";
}

struct PoEntry {
  uint32_t line = 0;
  bool fuzzy = false;
  bool conflicting = false;
  bool cFormat = false;
  bool gone = false;      // an obsolete unit ("#~")
  bool unusable = false;  // an obsolete unit of a kind hmrdict does not write: left alone
  std::vector<std::string> references;
  bool hasId = false;
  bool hasStr = false;
  std::string id;
  std::string str;
  std::string* last = nullptr;  // the string that continuation lines add to
  std::string previous;         // "#| msgid"
  bool inPrevious = false;      // "#| " continuation lines add to it
};

// A previous text's line ("#| msgid ..." or "#| ..." after it, the "#" and "|" gone) into the
// entry; one that does not read is left alone, as any comment.
void ReadPrevious(std::string_view rest, PoEntry* entry) {
  rest = TrimBlanks(rest);
  std::string ignored;
  if (rest.substr(0, 6) == "msgid ") {
    entry->previous.clear();
    entry->inPrevious = ParsePoString(TrimBlanks(rest.substr(6)), &entry->previous, &ignored);
  } else if (!rest.empty() && rest[0] == '"' && entry->inPrevious) {
    entry->inPrevious = ParsePoString(rest, &entry->previous, &ignored);
  } else {
    entry->inPrevious = false;  // msgctxt, msgid_plural: no previous text of ours
  }
}

}  // namespace

ReadResult ReadPo(std::string_view text) {
  ReadResult result;
  SkipBom(&text);
  PoEntry entry;
  bool headerSeen = false;
  auto fail = [&](uint32_t line, std::string message) {
    result.errorLine = line;
    result.error = std::move(message);
    result.units.clear();
    result.gone.clear();
    return result;
  };
  // Completes the entry read so far; false when it is the header and names a charset other
  // than UTF-8.
  auto finish = [&]() {
    if (entry.hasId && entry.id.empty() && !headerSeen) {
      headerSeen = true;
      const std::string type = Lower(HeaderField(entry.str, "Content-Type"));
      const size_t charset = type.find("charset=");
      if (charset != std::string::npos) {
        const std::string name = type.substr(charset + 8);
        if (name != "utf-8" && name != "utf8" && name != "charset") {
          result.error = "the file is in " + name +
                         "; hmrdict reads UTF-8 (convert it with msgconv --to-code=UTF-8)";
          result.errorLine = entry.line;
          return false;
        }
      }
      result.gameEncoding = HeaderField(entry.str, "X-Game-Encoding");
    } else if (entry.hasId && !entry.unusable) {
      (entry.gone ? result.gone : result.units)
          .push_back(TextUnit{entry.id,
                              entry.str,
                              entry.fuzzy,
                              std::move(entry.references),
                              entry.line,
                              entry.conflicting,
                              false,
                              entry.cFormat,
                              {},
                              {}});
      (entry.gone ? result.gone : result.units).back().previous = std::move(entry.previous);
    }
    entry = PoEntry();
    return true;
  };

  uint32_t lineNumber = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = TrimBlanks(text.substr(start, end - start));
    start = end + 1;
    ++lineNumber;
    if (line.empty()) continue;
    // The lines of an obsolete unit are read as any other, and the unit kept apart.
    const bool obsolete = line.substr(0, 2) == "#~";
    if (obsolete) {
      line = TrimBlanks(line.substr(2));
      if (!line.empty() && line[0] == '|') {
        if (entry.hasStr && !finish()) return fail(result.errorLine, result.error);
        if (entry.line == 0) entry.line = lineNumber;
        ReadPrevious(line.substr(1), &entry);
        continue;
      }
      if (line.empty() || line[0] == '#') continue;
    }

    if (line[0] == '#') {
      if ((entry.hasStr || (entry.unusable && entry.hasId)) && !finish()) {
        return fail(result.errorLine, result.error);
      }
      if (entry.line == 0) entry.line = lineNumber;
      if (line.substr(0, 2) == "#,") {
        std::string_view flags = line.substr(2);
        while (!flags.empty()) {
          const size_t comma = flags.find(',');
          const std::string_view flag = TrimBlanks(flags.substr(0, comma));
          if (flag == "fuzzy") entry.fuzzy = true;
          if (flag == "c-format") entry.cFormat = true;
          if (flag == "no-c-format") entry.cFormat = false;
          if (comma == std::string_view::npos) break;
          flags.remove_prefix(comma + 1);
        }
      } else if (line.substr(0, 22) == "#. other translation: ") {
        entry.conflicting = true;
      } else if (line.substr(0, 13) == "#. location: ") {
        // A place whose path holds a blank, which a reference (#:) cannot hold.
        std::string place;
        std::string ignored;
        if (ParsePoString(line.substr(13), &place, &ignored)) {
          entry.references.push_back(std::move(place));
        }
      } else if (line.substr(0, 2) == "#|") {
        ReadPrevious(line.substr(2), &entry);
      } else if (line.substr(0, 2) == "#:") {
        std::string_view refs = line.substr(2);
        while (!refs.empty()) {
          const size_t blank = refs.find_first_of(" \t");
          if (blank != 0) entry.references.emplace_back(refs.substr(0, blank));
          if (blank == std::string_view::npos) break;
          refs.remove_prefix(blank + 1);
        }
      }
      continue;  // translator and extracted comments, previous msgids (#|)
    }

    std::string error;
    if (line[0] == '"') {
      if (entry.last == nullptr && obsolete) continue;
      if (entry.last == nullptr) return fail(lineNumber, "a string without a keyword in front");
      if (!ParsePoString(line, entry.last, &error)) return fail(lineNumber, error);
      continue;
    }
    const size_t blank = line.find_first_of(" \t");
    const std::string_view keyword = line.substr(0, blank);
    const std::string_view rest =
        blank == std::string_view::npos ? std::string_view() : TrimBlanks(line.substr(blank));
    if (obsolete && keyword != "msgid" && keyword != "msgstr") {
      entry.unusable = true;  // a context or plural forms: gettext's own old unit
      entry.last = nullptr;
      continue;
    }
    if (keyword == "msgid") {
      if (entry.hasStr && !finish()) return fail(result.errorLine, result.error);
      if (entry.hasId && entry.unusable) entry = PoEntry();
      if (entry.hasId) return fail(lineNumber, "msgid follows msgid without a msgstr");
      if (entry.line == 0) entry.line = lineNumber;
      entry.hasId = true;
      entry.gone = obsolete;
      entry.last = &entry.id;
    } else if (keyword == "msgstr") {
      if (!entry.hasId || entry.hasStr) return fail(lineNumber, "msgstr without its msgid");
      entry.hasStr = true;
      entry.last = &entry.str;
    } else if (keyword == "msgid_plural" || keyword.substr(0, 7) == "msgstr[") {
      return fail(entry.line != 0 ? entry.line : lineNumber,
                  "a plural unit (msgid_plural): game texts have no plural forms; translate "
                  "each form as a unit of its own");
    } else if (keyword == "msgctxt") {
      return fail(lineNumber,
                  "a unit with a context (msgctxt): hmrdict writes none, and a game text has "
                  "one translation whatever its context");
    } else {
      return fail(lineNumber, "unknown keyword '" + std::string(keyword) + "'");
    }
    if (!ParsePoString(rest, entry.last, &error)) return fail(lineNumber, error);
  }
  if (entry.hasId && !entry.hasStr && !entry.unusable) {
    return fail(entry.line, "msgid without its msgstr");
  }
  if (entry.hasStr && !finish()) return fail(result.errorLine, result.error);
  return result;
}

// ---- CSV reading ---------------------------------------------------------------------------

namespace {

// The fields of a CSV text, one at a time, each copied only where the caller wants it: a row
// of a million separators or a file of empty lines costs no memory beyond the file.
class CsvScanner {
 public:
  CsvScanner(std::string_view text, char separator) : text_(text), separator_(separator) {}

  bool AtEnd() const { return at_ >= text_.size(); }
  uint32_t Line() const { return line_; }

  // Reads the next field into *field (cleared first), or past it when field is null; *more
  // tells whether the record goes on. False, with the line and why, for a broken field.
  bool Next(std::string* field, bool* more, ReadResult* result) {
    if (field != nullptr) field->clear();
    if (at_ < text_.size() && text_[at_] == '"') {
      // Remembered because a missing closing quote is noticed only at the end of the text, while
      // the useful place to report is where the field opens.
      const uint32_t fieldLine = line_;
      ++at_;
      while (true) {
        const size_t quote = text_.find('"', at_);
        if (quote == std::string_view::npos) {
          return Fail(fieldLine, "a quoted field has no closing quote", result);
        }
        const std::string_view piece = text_.substr(at_, quote - at_);
        line_ += static_cast<uint32_t>(std::count(piece.begin(), piece.end(), '\n'));
        if (field != nullptr) field->append(piece);
        at_ = quote + 1;
        // Two quotes stand for one: in "a""b" the first piece is a, the pair adds a quote, and the
        // search goes on to b. A single quote ends the field.
        if (at_ < text_.size() && text_[at_] == '"') {
          if (field != nullptr) field->push_back('"');
          ++at_;
          continue;
        }
        break;
      }
      if (at_ < text_.size() && !EndsField(text_[at_])) {
        return Fail(line_, "text after the closing quote of a field", result);
      }
    } else {
      // In a field that does not begin with a quote, quotes are ordinary characters: 5" stays 5".
      // An empty field takes this way too, also after a separator at the very end, so "a," has two
      // fields.
      size_t end = at_;
      while (end < text_.size() && !EndsField(text_[end])) ++end;
      if (field != nullptr) field->append(text_.substr(at_, end - at_));
      at_ = end;
    }
    *more = at_ < text_.size() && text_[at_] == separator_;
    if (*more) {
      ++at_;
    } else {
      // CR LF, LF and CR alone each end the record once. At the end of the text neither is there,
      // and the last record is still complete.
      if (at_ < text_.size() && text_[at_] == '\r') ++at_;
      if (at_ < text_.size() && text_[at_] == '\n') ++at_;
      ++line_;
    }
    return true;
  }

 private:
  bool EndsField(char c) const { return c == separator_ || c == '\r' || c == '\n'; }

  static bool Fail(uint32_t line, const char* why, ReadResult* result) {
    result->errorLine = line;
    result->error = why;
    return false;
  }

  std::string_view text_;
  char separator_;
  size_t at_ = 0;
  uint32_t line_ = 1;
};

// The columns import reads, found by their names in the first line.
enum CsvColumn {
  kSource,
  kTranslation,
  kLocations,
  kFuzzy,
  kOthers,
  kGone,
  kBytes,
  kCheck,
  kCsvColumnCount
};
// In the order of CsvColumn, because ReadCsvRows uses one index for both. Columns not named here,
// such as "previous source" and "room", are skipped on import.
const char* const kCsvColumnNames[kCsvColumnCount] = {
    "source", "translation", "locations", "fuzzy", "other translations", "gone", "bytes", "check"};

// A column as a spreadsheet names it: A to Z, then AA, AB, ...
std::string SheetColumn(size_t index) {
  std::string name;
  for (size_t n = index + 1; n > 0; n = (n - 1) / 26) {
    name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
  }
  return name;
}

bool Marked(std::string_view cell) {
  // Anything that is not empty, "no", "0" or "false" counts as a mark, so "fuzzy", "x" and "1" all
  // do.
  const std::string flag = Lower(TrimBlanks(cell));
  return !flag.empty() && flag != "no" && flag != "0" && flag != "false";
}

ReadResult ReadCsvRows(std::string_view text) {
  ReadResult result;
  SkipBom(&text);
  if (text.empty()) {
    result.errorLine = 1;
    result.error = "the file is empty; the first line must name the columns";
    return result;
  }
  // A spreadsheet set to a comma as decimal mark writes semicolons between the fields.
  const size_t firstLineEnd = std::min(text.find('\n'), text.size());
  const std::string_view firstLine = text.substr(0, firstLineEnd);
  const char separator =
      firstLine.find(',') == std::string_view::npos && firstLine.find(';') != std::string_view::npos
          ? ';'
          : ',';
  CsvScanner scanner(text, separator);

  size_t columns[kCsvColumnCount];
  constexpr size_t kNone = SIZE_MAX;
  std::fill(std::begin(columns), std::end(columns), kNone);
  std::string name;
  bool more = true;
  for (size_t k = 0; more; ++k) {
    if (!scanner.Next(&name, &more, &result)) return result;
    const std::string lower = Lower(TrimBlanks(name));
    for (size_t c = 0; c < kCsvColumnCount; ++c) {
      if (lower != kCsvColumnNames[c]) continue;
      if (columns[c] != kNone) {
        // Which of the two a spreadsheet's user filled in cannot be told.
        result.errorLine = 1;
        result.error = std::string("the first line names \"") + kCsvColumnNames[c] +
                       "\" twice, in columns " + SheetColumn(columns[c]) + " and " +
                       SheetColumn(k) + ": keep one of them";
        return result;
      }
      columns[c] = k;
    }
  }
  if (columns[kSource] == kNone || columns[kTranslation] == kNone) {
    result.errorLine = 1;
    result.error =
        "the first line must name the columns, among them \"source\" and "
        "\"translation\"";
    return result;
  }
  result.hasCheckColumn = columns[kCheck] != kNone;

  std::string cells[kCsvColumnCount];
  uint32_t row = 1;  // the row a spreadsheet shows; the first names the columns
  while (!scanner.AtEnd()) {
    ++row;
    for (std::string& cell : cells) cell.clear();
    more = true;
    for (size_t k = 0; more; ++k) {
      std::string* into = nullptr;
      for (size_t c = 0; c < kCsvColumnCount; ++c) {
        if (columns[c] == k) into = &cells[c];
      }
      if (!scanner.Next(into, &more, &result)) return result;
    }
    // An empty line, or a row a spreadsheet left with empty cells.
    if (cells[kSource].empty() && cells[kTranslation].empty()) continue;
    TextUnit unit;
    unit.line = row;
    unit.row = true;
    unit.source = std::move(cells[kSource]);
    unit.translation = std::move(cells[kTranslation]);
    unit.fuzzy = Marked(cells[kFuzzy]);
    unit.cFormat = IsCFormat(unit.source);
    unit.conflicting = !TrimBlanks(cells[kOthers]).empty();
    std::string_view locations = cells[kLocations];
    while (!locations.empty()) {
      const size_t end = locations.find_first_of("\r\n");
      if (end != 0) unit.locations.emplace_back(locations.substr(0, end));
      if (end == std::string_view::npos) break;
      locations.remove_prefix(end + 1);
    }
    if (Marked(cells[kGone])) {
      result.gone.push_back(std::move(unit));  // never imported: nothing to check
      continue;
    }
    if (result.hasCheckColumn) {
      if (cells[kCheck].empty()) {
        ++result.uncheckedRows;
      } else {
        unit.exportedBytes = TrimBlanks(cells[kBytes]);
        unit.exportedCheck = TrimBlanks(cells[kCheck]);
      }
    }
    result.units.push_back(std::move(unit));
  }
  return result;
}

}  // namespace

ReadResult OutOfMemoryResult(std::string_view what) {
  ReadResult result;
  result.errorLine = 1;
  result.error = "not enough memory to hold the " + std::string(what) + " of the file";
  return result;
}

ReadResult ReadCsv(std::string_view text) {
  try {
    return ReadCsvRows(text);
  } catch (const std::bad_alloc&) {
    return OutOfMemoryResult("rows");
  }
}

ReadResult ReadUnits(Format format, std::string_view text) {
  switch (format) {
    case Format::kPo:
      return ReadPo(text);
    case Format::kCsv:
      return ReadCsv(text);
    case Format::kXliff:
      return ReadXliff(text);
    case Format::kTxt:
    case Format::kUnknown:
      break;
  }
  ReadResult result;
  result.errorLine = 1;
  result.error = "not an exchange file (.po, .csv)";
  return result;
}

bool IsCFormat(std::string_view text) {
  std::vector<std::string> conversions;
  return text_checks::PrintfConversions(text, &conversions) && !conversions.empty();
}

std::string_view LookupText(std::string_view bytes) {
  while (!bytes.empty() && bytes.front() == ' ') bytes.remove_prefix(1);
  while (!bytes.empty() && bytes.back() == ' ') bytes.remove_suffix(1);
  return bytes;
}

// ---- Back to game bytes --------------------------------------------------------------------

namespace {

// Why a game text or a translation cannot go into a TXT dictionary; empty when it can.
std::string Unstorable(std::string_view bytes) {
  // BuildDictionary passes the texts as C strings, so a text with a zero byte would be cut short
  // there.
  if (bytes.find('\0') != std::string_view::npos) return "holds a zero byte";
  // Stricter than TextHoldsMarkerLine: the marker's beginning is refused anywhere in the text, not
  // only at the start of a line.
  if (bytes.find("tarnu_res_") != std::string_view::npos) {
    return "holds \"tarnu_res_\", which the TXT dictionary uses for its markers";
  }
  return "";
}

// Why a CSV row's source is not the one exported, by its check; empty when it is.
std::string SourceChange(const TextUnit& unit, const GameEncoding& encoding) {
  std::string bytes;
  const bool converts = GameBytes(encoding, unit.source, &bytes);
  const std::string check = SourceCheck(bytes);
  // The byte count is compared as text, so a cell that a spreadsheet turned from 12 into 12.0
  // fails as well. A source that does not convert counts as changed whatever its check.
  if (converts && std::to_string(bytes.size()) == unit.exportedBytes &&
      check == unit.exportedCheck) {
    return "";
  }
  auto bytesText = [](const std::string& count) {
    return count + (count == "1" ? " byte" : " bytes");
  };
  std::string now = converts ? bytesText(std::to_string(bytes.size())) + ", check " + check
                             : "not text of " + encoding.Name();
  return "the source is not the one exported in this row (" + bytesText(unit.exportedBytes) +
         ", check " + unit.exportedCheck + "; now " + now +
         "): a spreadsheet may have computed or reformatted it; open the exported file with "
         "every column as text (see the README) and bring the translations over";
}

std::string RefusalText(const text_bridge::Refusal& refusal, const GameEncoding& encoding) {
  if (refusal.kind == text_bridge::Refusal::Kind::kNotUtf8) {
    return "is not UTF-8 text (at byte " + std::to_string(refusal.offset + 1) + ")";
  }
  return "holds " + text_bridge::DescribeChar(refusal.codePoint) + ", which " + encoding.Name() +
         " cannot hold";
}

// What the game may show wrong in a translation: format tokens lost or added, more line
// breaks than the game text has, a CR LF of the game text turned into an LF; empty when none.
std::string Mismatch(const Entry& entry, std::string_view source, std::string_view translation) {
  std::vector<std::string> found;
  if (std::string tokens = text_checks::TokenDifference(source, translation); !tokens.empty()) {
    found.push_back("format tokens " + tokens);
  }
  const auto breaks = [](const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  };
  if (breaks(entry.chi) > breaks(entry.eng)) {
    found.push_back("the translation has " + std::to_string(breaks(entry.chi)) +
                    " line breaks where the game text has " + std::to_string(breaks(entry.eng)));
  }
  bool lfAlone = false;
  for (size_t at = entry.chi.find('\n'); at != std::string::npos && !lfAlone;
       at = entry.chi.find('\n', at + 1)) {
    lfAlone = at == 0 || entry.chi[at - 1] != '\r';
  }
  if (lfAlone && entry.eng.find("\r\n") != std::string::npos) {
    found.push_back(
        "a line break of the translation is an LF alone (\\x{0A}) where the game "
        "text's are CR LF");
  }
  return Joined(found, "; ");
}

}  // namespace

std::string TranslationMismatch(const GameEncoding& encoding, std::string_view eng,
                                std::string_view chi) {
  // Most texts hold no byte a token or a line break begins with: nothing to decode then.
  constexpr std::string_view kStarts = "%\\{<\n";
  if (eng.find_first_of(kStarts) == std::string_view::npos &&
      chi.find_first_of(kStarts) == std::string_view::npos) {
    return "";
  }
  const Entry entry{std::string(eng), std::string(chi), ""};
  return Mismatch(entry, text_bridge::ToUtf8(encoding, eng), text_bridge::ToUtf8(encoding, chi));
}

std::vector<Entry> ToEntries(const std::vector<TextUnit>& units, const GameEncoding& encoding,
                             bool takeFuzzy, std::vector<Problem>* problems, ImportNotes* notes,
                             bool keepFormatErrors) {
  std::vector<Entry> entries;
  struct Seen {
    size_t entry;
    uint32_t line;
    std::string source;  // the game bytes as the file gave them, outer blanks and all
  };
  std::map<std::string, Seen> seen;  // ENG bytes as looked up
  for (const TextUnit& unit : units) {
    auto problem = [&](const std::string& reason) {
      problems->push_back(Problem{unit.line, unit.source, reason, unit.id});
    };
    auto note = [&](std::vector<Problem> ImportNotes::*list, std::string reason) {
      if (notes != nullptr) {
        (notes->*list).push_back(Problem{unit.line, unit.source, reason, unit.id});
      }
    };
    if (!unit.refusal.empty()) {
      problem(unit.refusal);
      continue;
    }
    if (!unit.exportedCheck.empty()) {
      if (const std::string why = SourceChange(unit, encoding); !why.empty()) {
        problem(why);
        continue;
      }
    }
    if (unit.source.empty()) continue;
    if (unit.translation.empty() || (unit.fuzzy && !takeFuzzy)) {
      note(&ImportNotes::leftOut, unit.translation.empty() ? "untranslated"
                                  : unit.conflicting
                                      ? "fuzzy, conflicting: the dictionary gave this game text "
                                        "more than one translation; pick one and clear the "
                                        "fuzzy mark"
                                      : "fuzzy");
      continue;
    }
    Entry entry;
    text_bridge::Refusal refusal;
    constexpr auto kBreaks = text_bridge::Breaks::kCrLfBreaks;
    std::string source;
    if (!text_bridge::FromUtf8(encoding, unit.source, &source, &refusal, kBreaks)) {
      problem("the game text " + RefusalText(refusal, encoding));
      continue;
    }
    if (!text_bridge::FromUtf8(encoding, unit.translation, &entry.chi, &refusal, kBreaks)) {
      problem("the translation " + RefusalText(refusal, encoding));
      continue;
    }
    if (const std::string why = Unstorable(source); !why.empty()) {
      problem("the game text " + why);
      continue;
    }
    if (const std::string why = Unstorable(entry.chi); !why.empty()) {
      problem("the translation " + why);
      continue;
    }
    // The injection looks a game string up without its outer blanks and writes the
    // translation over the whole string: the entry is made for the text it looks up.
    entry.eng = LookupText(source);
    if (entry.eng.empty()) {
      note(&ImportNotes::neverFound,
           "never found: the game text is blanks alone, and the injection looks a string up "
           "without its outer blanks");
      continue;
    }
    if (unit.cFormat) {
      if (std::string difference = printf_check::Difference(unit.source, unit.translation);
          !difference.empty()) {
        note(&ImportNotes::formatErrors, std::move(difference));
        if (!keepFormatErrors) continue;
      }
    }
    // A location the game encoding cannot hold stays as its UTF-8: it is only read by people.
    const std::string locations = Joined(unit.locations, " ");
    std::string remark;
    if (!text_bridge::FromUtf8(encoding, locations, &remark, &refusal)) remark = locations;
    if (Unstorable(remark).empty()) entry.remark = std::move(remark);
    auto [at, added] = seen.try_emplace(entry.eng, Seen{entries.size(), unit.line, source});
    if (!added) {
      const Seen& first = at->second;
      const std::string where =
          std::string(unit.row ? "row " : "line ") + std::to_string(first.line);
      if (entries[first.entry].chi == entry.chi) continue;
      if (first.source == source) {
        problem("the game text is given again with another translation (first at " + where + ")");
      } else {
        note(&ImportNotes::conflicts,
             "the injection looks this game text up without its outer blanks, as that of " + where +
                 ", which has another translation; the one of " + where + " is taken");
      }
      continue;
    }
    if (notes != nullptr) {
      if (std::string mismatch = Mismatch(entry, unit.source, unit.translation);
          !mismatch.empty()) {
        notes->warnings.push_back(Problem{unit.line, unit.source, std::move(mismatch), unit.id});
      }
    }
    entry.line = unit.line;
    entry.id = unit.id;
    entries.push_back(std::move(entry));
  }
  // CompareKeys order: unsigned bytes, a text before the longer ones it begins.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.eng < b.eng; });
  return entries;
}

bool BuildDictionary(const std::vector<Entry>& entries, HMRStringDict* dict) {
  try {
    for (const Entry& entry : entries) {
      // The item must be appended first, as the three calls after it fill the one at the end. When
      // memory runs out, the entries appended so far are not taken back, so after false the caller
      // should not use dict as a complete dictionary.
      dict->AppendItem(HMRStringDict::kAtEnd);
      dict->SetENG(HMRStringDict::kAtEnd, entry.eng.c_str());
      dict->SetCHI(HMRStringDict::kAtEnd, entry.chi.c_str());
      dict->SetRemark(HMRStringDict::kAtEnd, entry.remark.c_str());
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool DecodeFile(std::string_view file, Format format, const GameEncoding& encoding,
                std::string* text, bool* gameEncodingUsed, std::string* error) {
  *gameEncodingUsed = false;
  // Either byte order of the UTF-16 mark is tested before anything else. The bytes FF and FE do
  // not occur in UTF-8, so no UTF-8 file is caught by this.
  if (file.substr(0, 2) == "\xFF\xFE" || file.substr(0, 2) == "\xFE\xFF") {
    size_t bad = 0;
    if (!text_bridge::Utf16ToUtf8(file, text, &bad)) {
      *error =
          "the file begins with the byte order mark of UTF-16 but is no UTF-16 text at "
          "byte " +
          std::to_string(bad);
      return false;
    }
    return true;
  }
  // Spreadsheets may save CSV in the system's code page, so only CSV falls back to the game
  // encoding, and only without a UTF-8 mark and when the bytes are not UTF-8. A PO file goes on
  // unchanged, and ToEntries then refuses units that are not UTF-8.
  if (format == Format::kCsv && file.substr(0, 3) != "\xEF\xBB\xBF" && !text_bridge::IsUtf8(file)) {
    *text = text_bridge::FileToUtf8(encoding, file);
    *gameEncodingUsed = true;
    return true;
  }
  // A UTF-8 byte order mark is still in the text at this point; ReadPo and ReadCsv skip it
  // themselves.
  text->assign(file);
  return true;
}

}  // namespace exchange
