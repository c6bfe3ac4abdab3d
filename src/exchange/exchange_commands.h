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
};

// What a game project tells of the texts export writes: each text's smallest room, and where a
// script's text lies, for the units whose entries carry no remark (a script's never do).
struct GameFacts {
  std::unordered_map<std::string, uint64_t> rooms;
  std::unordered_map<std::string, std::string> scriptPlaces;
};

// The dictionary in as the units of a PO, CSV or XLIFF file at out (by its extension); facts, when
// given, add each unit's room and place.
bool Export(const char* in, const char* out, const GameEncoding& encoding, const GameFacts* facts,
            Reporter& report);

struct ImportResult {
  bool written = false;
  uint32_t entries = 0;       // written to the dictionary
  uint32_t leftOut = 0;       // units left out (each reported)
  uint32_t untranslated = 0;  // of them, the untranslated ones; the rest are fuzzy
  uint32_t toLookAt = 0;      // translations taken but reported to look at
};

// The translated units of the PO, CSV or XLIFF file in as a sorted dictionary at out, replaced
// whole.
ImportResult Import(const char* in, const char* out, const CommandOptions& options,
                    Reporter& report);

struct MergeOutcome {
  bool written = false;
  MergeResult merge;         // what the report lists: carried, new, fuzzy, gone
  uint32_t kept = 0;         // translations of texts no longer in the game, kept
  std::string keptIn;        // where: the ".gone.txt" beside a TXT output, or the output
  bool keptAsUnits = false;  // as gone units of a PO or CSV output
};

// The translations of oldPath (TXT, PO, CSV or XLIFF) carried into the fresh extraction newPath,
// written to outPath (TXT, PO, CSV or XLIFF).
MergeOutcome MergeFiles(const char* oldPath, const char* newPath, const char* outPath,
                        const CommandOptions& options, Reporter& report);

struct ReadyOutcome {
  bool written = false;
  uint32_t entries = 0;
  uint32_t untranslated = 0;
  uint32_t damaged = 0;             // records left out (each reported)
  std::vector<GameUnit> conflicts;  // texts with more than one translation (the first taken)
};

// The translated entries of the dictionary in, one per game text, sorted, at out.
ReadyOutcome ReadyDictionary(const char* in, const char* out, Reporter& report);

}  // namespace exchange
