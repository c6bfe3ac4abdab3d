// The cores of hmrdict's commands that need the game encoding: check, and the bridge to the
// translators' files (export, import, merge, ready). Each takes its paths and options, reports
// every problem through the Reporter (files it cannot read or write with the system's words,
// units and records it leaves out as warnings) and returns what the command line prints on
// standard output and in its summary line; none prints.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "dict/dict_tools.h"
#include "dict/string_dict.h"
#include "exchange/exchange.h"
#include "exchange/text_checks.h"
#include "exchange/text_codec.h"
#include "exchange/translation_merge.h"
#include "fileio/outcome.h"

namespace exchange {

// The words of the tools' messages: one or many by n, and a record number as the dictionary's
// marker lines write it (eight digits).
const char* Plural(uint32_t n, const char* one, const char* many);
std::string Number(uint32_t index);

// Why an encoding name was not taken, for a message: "unknown encoding 'X' (...)" or why the
// encoding is refused.
std::string EncodingRefusalText(const std::string& name, GameEncoding::Refusal refusal);

// ---- check ---------------------------------------------------------------------------------

struct CheckResult {
  bool read = false;  // the file could be read; false: reported, nothing else to say
  dict_tools::CheckReport report;
  uint32_t lfOnlyMarkers = 0;  // marker lines ending in LF alone
  uint64_t firstLfOnlyLine = 0;
  text_checks::TranslationReport translations;
};

// Loads and examines the dictionary at path into dict: what would make injection miss or the
// game show a translation wrong. A file without usable records is a finding, not a failure.
CheckResult CheckDictionary(const char* path, const GameEncoding& encoding, HMRStringDict* dict,
                            Reporter& report);

// ---- export, import, merge, ready ----------------------------------------------------------

struct CommandOptions {
  const GameEncoding* encoding = nullptr;
  bool encodingGiven = false;  // named by the user: a PO file's recorded encoding does not serve
  bool takeFuzzy = false;
  // Import c-format units whose printf conversions differ from the game text's (named all the
  // same) instead of leaving them out.
  bool keepFormatErrors = false;
  // An XLIFF output: each untranslated unit's <target> a copy of its source, marked so.
  bool copySource = false;
};

// What a game project tells of the texts export writes: each text's smallest room, and where a
// script's text lies, for the units whose entries carry no remark (a script's never do).
struct GameFacts {
  std::unordered_map<std::string, uint64_t> rooms;
  std::unordered_map<std::string, std::string> scriptPlaces;
};

// Gives each unit its room and, where its entries carry no remark, its place: by its text as
// it is, else by the text as the injection looks it up (the smallest room of the game strings
// that fold into it).
void AddFacts(const GameFacts& facts, std::vector<GameUnit>* units);

// The smallest room of each text as the injection looks it up (outer blanks cut).
std::unordered_map<std::string, uint64_t> LookupRooms(const GameFacts& facts);

// What an existing file at an export's output holds: the translations of its units, gone ones
// too (a translator's work), when it reads as the file its extension names, and how many of them
// the units carried (the new file's) do not hold for the same game text.
struct FilledFile {
  bool exists = false;
  bool read = false;  // false for an existing file: reason says why it could not be
  uint32_t translated = 0;
  uint32_t lost = 0;
  std::string reason;
};
// goneCarried: a gone unit of the file is kept too where carried gives its text that translation
// (a merge keeps gone texts; an export never does).
FilledFile LookAtFilled(const char* path, const GameEncoding& encoding,
                        const std::vector<GameUnit>& carried, bool goneCarried = false);

// An export over a file whose translations it would lose, or that cannot be read as its kind:
// replace says to replace it, after a copy is kept beside it (KeepCopyOf), named in kept.
struct ExportReplace {
  bool replace = false;
  std::string kept;
  uint32_t keptTranslations = 0;
};

// The dictionary in as the units of a PO, CSV or XLIFF file at out (by its extension); facts, when
// given, add each unit's room and place. copySource: an XLIFF output's untranslated units hold a
// marked copy of their source as their target (ExportInfo::copySource). An out whose
// translations the new units lack (LookAtFilled) is refused unless replace says to replace it.
bool Export(const char* in, const char* out, const GameEncoding& encoding, const GameFacts* facts,
            Reporter& report, bool copySource = false, ExportReplace* replace = nullptr);

// A translation longer than the smallest room of its game text, in the game's bytes.
struct FitFinding {
  uint32_t line = 0;   // of its unit (a CSV's: its row)
  std::string source;  // UTF-8, as the file gives it
  uint64_t bytes = 0;
  uint64_t room = 0;
  std::string id = {};  // an XLIFF unit's id
};

struct ExchangeCheckResult {
  bool read = false;  // the file could be read; false: reported, nothing else to say
  bool rows = false;  // lines are CSV rows
  uint32_t units = 0;
  uint32_t translated = 0;  // units with a translation
  bool rooms = false;       // a project gave the rooms
  std::vector<FitFinding> tooLong;
  ImportNotes notes;  // its format errors, conflicts and texts never found, as an import has them
  std::vector<Problem> notInGame;  // with a project: translated units no game file holds
  uint32_t refused = 0;            // units an import refuses (reported)
  // Each kind of finding counted once, as the dictionary check counts its problems.
  uint32_t Problems() const;
};

// Examines a PO or CSV file as an import would take it (fuzzy units too, translations whose
// printf conversions differ too) without writing anything: every unit that cannot be
// imported is reported; what the injection would miss or refuse is returned. With facts, every
// translation is measured against its game text's smallest room.
ExchangeCheckResult CheckExchangeFile(const char* path, const CommandOptions& options,
                                      const GameFacts* facts, Reporter& report);

struct ImportResult {
  bool written = false;
  uint32_t entries = 0;       // written to the dictionary
  uint32_t leftOut = 0;       // units left out (each reported)
  uint32_t untranslated = 0;  // of them, the untranslated ones; the rest are fuzzy
  uint32_t toLookAt = 0;      // translations taken but reported to look at
  uint32_t neverFound = 0;    // translated units whose game text is blanks alone, left out too
  uint32_t formatErrors = 0;  // c-format units whose printf arguments differ (left out unless kept)
  uint32_t conflicts = 0;  // units folded into an earlier one's text, their translation not taken
};

// The translated units of the PO, CSV or XLIFF file in as a sorted dictionary at out, replaced
// whole.
ImportResult Import(const char* in, const char* out, const CommandOptions& options,
                    Reporter& report);

struct MergeOutcome {
  bool written = false;
  // what the report lists: carried, new, fuzzy, gone (its entries and its lookup, spent on the
  // output, left empty)
  MergeResult merge;
  uint32_t kept = 0;         // translations of texts no longer in the game, kept
  std::string keptIn;        // where: the ".gone.txt" beside a TXT output, or the output
  bool keptAsUnits = false;  // as gone units of a PO, CSV or XLIFF output
  // A TXT output: the translations its gone file kept that the output now holds again, taken
  // out of it (the file removed when nothing is left in it).
  uint32_t takenBack = 0;
  bool goneRemoved = false;
  // A TXT output, without takeFuzzy: the fuzzy drafts of OLD it has no mark for, left out.
  uint32_t draftsLeftOut = 0;
  // A TXT output: texts with more than one translation once each is written as the injection
  // looks it up (the first is found), as ready names them.
  std::vector<GameUnit> conflicts;
};

// The translations of oldPath (TXT, PO, CSV or XLIFF) carried into the fresh extraction newPath,
// written to outPath (TXT, PO, CSV or XLIFF). A TXT output holds each text as the injection looks
// it up; the units of a PO, CSV or XLIFF output get their rooms from facts, when given. OLD's
// fuzzy units are drafts: fuzzy in a PO, CSV or XLIFF output whatever takeFuzzy says, in a TXT
// one only with takeFuzzy (as translations). The translations of gone texts are kept (as gone
// units, or in the gone file beside a TXT output, which grows) and taken back, from those and
// from the gone file beside a TXT OLD, when their texts come back.
// A PO, CSV or XLIFF output other than OLD whose translations the merged units lack is refused,
// as export refuses one, unless replace says to replace it.
MergeOutcome MergeFiles(const char* oldPath, const char* newPath, const char* outPath,
                        const CommandOptions& options, Reporter& report,
                        const GameFacts* facts = nullptr, ExportReplace* replace = nullptr);

struct ReadyOutcome {
  bool written = false;
  uint32_t entries = 0;
  uint32_t untranslated = 0;
  uint32_t damaged = 0;             // records left out (each reported)
  std::vector<GameUnit> conflicts;  // texts with more than one translation (the first taken)
  uint32_t neverFound = 0;          // translated texts of blanks alone, left out
};

// The translated entries of the dictionary in, one per game text as the injection looks it up,
// sorted, at out.
ReadyOutcome ReadyDictionary(const char* in, const char* out, Reporter& report);

}  // namespace exchange
