// The exchange files of the translators: gettext PO and CSV, in UTF-8, one unit per distinct
// game text. Units are grouped from a dictionary (game bytes), written, read back (UTF-8) and
// turned into dictionary entries again. Conversion between the game's bytes and UTF-8 happens
// here and nowhere else.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dict/string_dict.h"
#include "exchange/text_codec.h"

namespace exchange {

// One distinct game text of a dictionary, in game bytes.
struct GameUnit {
  std::string source;
  std::vector<std::string> translations;  // distinct non-empty CHI texts, in file order
  std::vector<std::string> remarks;       // distinct non-empty remarks, in file order
  // The game text the translation was made for, when a merge carried it over to a text that
  // resembles it (the unit is then fuzzy); empty otherwise.
  std::string previousSource = {};
  bool gone = false;  // no longer in the game; kept so that no translation is lost
  // The smallest room, in bytes, among the places of the game where the text lies; -1 when not
  // known (an export without a project).
  int64_t room = -1;
  // The translation is a translator's draft, marked fuzzy in the file a merge read: it stays so.
  bool draft = false;
};

// The units of a dictionary in the order of their first entries. Entries with an empty ENG
// text are left out: no game string is ever looked up by it. So are the damaged ones (a text
// that holds a marker line, as the injections leave them), their record numbers added to
// *damaged when given.
std::vector<GameUnit> GroupEntries(const HMRStringDict& dict,
                                   std::vector<uint32_t>* damaged = nullptr);

enum class Format { kPo, kCsv, kTxt, kXliff, kUnknown };
Format FormatOfPath(std::string_view path);  // by extension, any case

struct ExportInfo {
  std::string dictionaryName;  // for the PO header
  std::string timestamp;       // "YYYY-MM-DD HH:MM+0000"
  // XLIFF: each untranslated unit gets a <target> holding its source, marked as copied (for CAT
  // tools that translate only what stands in a <target>).
  bool copySource = false;
};

// The whole file, UTF-8. A unit with more than one translation is fuzzy, the first translation
// offered and the others in comments; so is a translation whose first or last line break
// differs from the game text's, or whose printf conversions differ from those of a game text
// marked c-format, which gettext's checks would refuse. A text's CR LF is a line break; a
// remark is read in the game encoding (text_bridge::NameToUtf8: UTF-8 only where its bytes are
// no text of the game encoding, a path typed on Linux). Gone units come last
// (PO: obsolete "#~" units; CSV: the "gone" column, which with "previous source" is there only
// when some unit needs it).
std::string WritePo(const std::vector<GameUnit>& units, const GameEncoding& encoding,
                    const ExportInfo& info);
std::string WriteCsv(const std::vector<GameUnit>& units, const GameEncoding& encoding);

// The translation a unit offers, and why it is fuzzy (empty when it is not), as every exchange
// file writes it; source is the game text as the files show it (FileText).
struct Offer {
  std::string translation;
  std::vector<std::string> alternatives;
  std::string fuzzyReason;
  bool cFormat = false;  // the game text is a printf format: gettext checks its translation
};
Offer OfferOf(const GameUnit& unit, const GameEncoding& encoding, std::string_view source);

// The "check" cell of a CSV row: '#' and the CRC-32 (the zlib one) of the source's game bytes
// in 8 upper-case hex digits. The '#' keeps spreadsheets from taking it for a number; with the
// byte length in "bytes", import tells a source a spreadsheet computed or reformatted.
std::string SourceCheck(std::string_view gameBytes);

// A unit as read from a PO, CSV or XLIFF file, in UTF-8.
struct TextUnit {
  std::string source;
  std::string translation;
  bool fuzzy = false;
  std::vector<std::string> locations;
  uint32_t line = 0;         // where the unit starts in its file (a CSV: its row), from 1
  bool conflicting = false;  // offered with other translations beside it
  bool row = false;          // line is a CSV row
  // The game text is a printf format, its translation checked as msgfmt --check-format does: a
  // PO unit marked c-format, a CSV row or XLIFF unit whose source holds conversions (as export
  // marks them).
  bool cFormat = false;
  // A CSV row's check of its source as exported, its "bytes" and "check" cells; empty when the
  // row has no check.
  std::string exportedBytes = {};
  std::string exportedCheck = {};
  std::string id = {};  // an XLIFF unit's id, which names it beside its line
  // Why the unit cannot be taken as it was read (an XLIFF inline code that stands for no text);
  // empty when it can.
  std::string refusal = {};
  // A PO unit's previous text ("#| msgid"): the text a fuzzy translation was made for.
  std::string previous = {};
};

struct ReadResult {
  std::vector<TextUnit> units;
  std::vector<TextUnit> gone;  // obsolete units (PO "#~", CSV rows marked gone), never imported
  std::string gameEncoding;    // as recorded in a PO header; empty when none
  uint32_t errorLine = 0;      // from 1; 0 when the file was read
  std::string error;
  // CSV: whether the file has the "check" column, and how many of its rows have no check (rows
  // added by hand); such sources cannot be checked against the export.
  bool hasCheckColumn = false;
  uint32_t uncheckedRows = 0;
};

// What a reader gives for a file whose units do not fit in memory: the error on line 1, naming
// what it could not hold ("units", "rows").
ReadResult OutOfMemoryResult(std::string_view what);

ReadResult ReadPo(std::string_view text);
ReadResult ReadCsv(std::string_view text);
// The units of an exchange file's text by its format (PO, CSV); a format that holds no units is
// an error of the result.
ReadResult ReadUnits(Format format, std::string_view text);

// Whether a game text (UTF-8) is a printf format as export marks it c-format: it holds
// conversions and every '%' begins one.
bool IsCFormat(std::string_view text);

// A game text as the injection looks a game string up: without its outer blanks (0x20).
std::string_view LookupText(std::string_view bytes);

// The text of an exchange file as the readers take it, UTF-8: a file in UTF-16 with its byte
// order mark converted; a CSV that is not UTF-8 and has no mark (what a spreadsheet saves as
// "CSV (Comma delimited)") read in the game encoding, and gameEncodingUsed set. False with the
// reason when the file cannot be text.
bool DecodeFile(std::string_view file, Format format, const GameEncoding& encoding,
                std::string* text, bool* gameEncodingUsed, std::string* error);

// One entry of a dictionary, in game bytes.
struct Entry {
  std::string eng;
  std::string chi;
  std::string remark;
  uint32_t line = 0;    // made by an import: the line (CSV row) of its unit
  std::string id = {};  // and an XLIFF unit's id
};

// A unit that did not make an entry, or one to look at: its line, its source text (UTF-8) and
// why.
struct Problem {
  uint32_t line = 0;
  std::string source;
  std::string reason;
  std::string id = {};  // the XLIFF unit's id
};

// What else an import found, every unit named.
struct ImportNotes {
  // Units left out: "untranslated", "fuzzy", or "fuzzy, conflicting: ..." for a unit offered
  // with other translations.
  std::vector<Problem> leftOut;
  // Entries made whose translation differs from the game text in a way the game may show
  // wrong: format tokens lost or added, more line breaks, a CR LF turned into an LF.
  std::vector<Problem> warnings;
  // c-format units whose translation takes other printf arguments than the game text: left out
  // (kept, when asked), what differs said.
  std::vector<Problem> formatErrors;
  // Translated units the injection never finds: their game text is blanks alone.
  std::vector<Problem> neverFound;
  // Units whose game text, without its outer blanks, is that of an earlier unit with another
  // translation: the injection looks both up as one text, so the first translation is taken.
  std::vector<Problem> conflicts;
};

// The translated units (fuzzy ones only when takeFuzzy) as entries in game bytes, one per game
// text as the injection looks it up (LookupText: outer blanks cut; the first translation of
// texts that fold into one), in CompareKeys order of their ENG texts, ready for the lookups.
// Every unit that cannot be converted, every game text given twice with different
// translations, and every unit whose source no longer matches its CSV check (translated or not)
// is a problem. A c-format unit whose printf arguments differ is left out unless
// keepFormatErrors.
std::vector<Entry> ToEntries(const std::vector<TextUnit>& units, const GameEncoding& encoding,
                             bool takeFuzzy, std::vector<Problem>* problems,
                             ImportNotes* notes = nullptr, bool keepFormatErrors = false);

// What the game may show wrong of a translation (both in game bytes), in the words of import's
// warnings: format tokens lost or added, more line breaks than the game text has, an LF alone
// where the game text's line breaks are CR LF; empty when none.
std::string TranslationMismatch(const GameEncoding& encoding, std::string_view eng,
                                std::string_view chi);

// The game bytes of a file's text (UTF-8, line breaks as CR LF, escapes resolved); false when
// it is not UTF-8 or the encoding cannot hold it.
bool GameBytes(const GameEncoding& encoding, std::string_view utf8, std::string* bytes);

// A game text as the exchange files show it (line breaks for CR LF, escapes).
std::string FileText(const GameEncoding& encoding, std::string_view bytes);

// A new dictionary of the entries, in their order; false when memory cannot be had.
bool BuildDictionary(const std::vector<Entry>& entries, HMRStringDict* dict);

}  // namespace exchange
