// A whole game in one run: every text of the files a project lists into one dictionary, and
// every translation back into copies of them, through the walks and patches of the numbered
// commands, so each file comes out as the numbered command writes it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "exchange/exchange_commands.h"
#include "exchange/text_codec.h"
#include "fileio/outcome.h"
#include "game/game_files.h"
#include "game/game_images.h"
#include "game/project.h"

class HMRStringDict;

// What became of one file.
struct GameFileOutcome {
  bool done = false;     // read, walked and (for an injection) patched
  uint32_t entries = 0;  // extraction: the entries it gave
  // Injection: its strings looked up, translated, not in the dictionary, refused as too long,
  // and left for a damaged dictionary record.
  uint32_t lookedUp = 0;
  uint32_t translated = 0;
  uint32_t blanked = 0;   // found with an empty translation: cleared, as commands 6, 8, 11 do
  uint32_t notFound = 0;  // not in the dictionary, empty game strings aside
  uint32_t empty = 0;     // empty game strings (blanks alone) looked up: none is untranslated
  uint32_t tooLong = 0;
  uint32_t damaged = 0;
};

// Told of each file in the run's order, once its problems have gone to the reporter.
class GameRunListener {
 public:
  virtual ~GameRunListener() = default;
  virtual void FileDone(size_t index, size_t total, const GameFile& file,
                        const GameFileOutcome& outcome) = 0;
};

// The run as a whole; the problems went to the reporter.
struct GameRunTotals {
  bool started = false;  // the dictionary was loaded (injection) and the files were walked
  bool written = false;  // the dictionary (extraction) or the fit report (injection) was written
  uint32_t files = 0;    // files done
  GameFileOutcome sum;
  std::string fitReport;  // a dry run: the TSV report's bytes
  // Extraction with replace: where the replaced file was kept, and its translated entries.
  std::string kept;
  uint32_t keptTranslated = 0;
};

// What inject-all does besides the patch.
struct InjectAllOptions {
  const char* reportPath = nullptr;  // the fit report's file; null: kFitReportName under OUTDIR
  bool listUntranslated = false;     // the strings not in the dictionary after the fit rows
  // The warnings import gives (format tokens, added line breaks, an LF alone where the game text
  // has CR LF), for each translation the run writes: a dictionary not made by import is checked
  // too.
  bool translationWarnings = false;
};

// What extract-all does with a file at its TXT path.
struct ExtractAllOptions {
  // Replace a file that holds a translated entry, or is no dictionary, after a copy of it is kept
  // beside it (KeepCopyOf); without it such a file is refused and nothing is written.
  bool replace = false;
};

// Every text of every file into a new TXT dictionary at txtPath (replaced when there, folders
// made), each entry's remark "PATH:0xOFFSET" of its string. A file that cannot be read is
// reported and the others are walked, but a run whose reporter holds a failure (the listing's
// too: a pattern that matches nothing) writes no dictionary: the old one stays.
GameRunTotals ExtractAll(const GameRun& run, const char* txtPath, Reporter& report,
                         GameRunListener& listener, const ExtractAllOptions& options = {});

// Every file patched with the translations of the TXT dictionary, on a pool of workers, into the
// same relative path under outDir; a package with listed members is rebuilt there with them
// stored once its last member is patched; patched members wait for the rebuild in files, not in
// memory. The run waits for outDir's lock (saying so once, a warning) and keeps every file it
// has not put in place in its own folder there (fileio/run_folder.h), clearing those of runs
// that are gone. A dictionary that cannot be read, is cut off or holds no record is reported
// before anything is written. With outDir null (a dry run) nothing is written at all. Only files
// written count in the totals and give fit report rows: a member counts once its package is
// written. The fit report
// (every translation refused as too long) is under outDir as kFitReportName, written as it grows;
// in a dry run it is in the totals.
// The fit report's rows are followed, with listUntranslated, by an empty line, the header
// kUntranslatedHeader and a row for each string not in the dictionary (empty ones aside).
GameRunTotals InjectAll(const GameRun& run, const char* dictPath, const char* outDir,
                        Reporter& report, GameRunListener& listener,
                        const InjectAllOptions& options = {});

// The dictionary of a whole-game injection, read as inject-all reads it (and verify, which checks
// what inject-all wrote): loaded, an unsorted one sorted in memory and said so (its records still
// named by their places in the file through fileRecords, as SortUnsortedDictionary gives them),
// and its lookups made ready for workers that only read them. False, reported, when it cannot be
// had.
bool LoadGameDictionary(const char* dictPath, HMRStringDict& dict, Reporter& report,
                        std::vector<uint32_t>* fileRecords);

// For each text of the listed files (its game bytes), the smallest room among its places: the
// longest translation in bytes that the numbered command would write there. With scriptPlaces,
// also the first place of each text as a remark ("PATH:0xOFFSET") of the layouts whose numbered
// extraction gives no remark (a script's). Files that cannot be read are reported.
void CollectRooms(const GameRun& run, Reporter& report,
                  std::unordered_map<std::string, uint64_t>* rooms,
                  std::unordered_map<std::string, std::string>* scriptPlaces = nullptr);

// What `hmrdict export --project` adds to its units: the project file at projectPath read, its
// files listed and their rooms and script places collected (CollectRooms). False, with the line
// to show in refusal, when the project cannot serve (it cannot be read, is wrong, or lists a file
// twice): a wrong command line, refused before any work.
bool CollectProjectFacts(const char* projectPath, const GameEncoding* encoding, Reporter& report,
                         exchange::GameFacts* facts, std::string* refusal);

inline constexpr char kFitReportName[] = "hmrtext-fit.tsv";
inline constexpr char kFitReportHeader[] = "path\toffset\troom\tbytes\tsource\ttranslation\n";
inline constexpr char kUntranslatedHeader[] = "path\toffset\tuntranslated\n";

// One field of the fit report as it is written: the field's text (UTF-8) with no tab or line
// break left to split its row.
void AppendFitReportField(std::string* out, std::string_view text);

// The remark of a string at offset in a file: "PATH:0xOFFSET" with PATH as the project names the
// file (a member as PACKAGE/MEMBER-PATH), in the game's bytes (GameFile::remarkText), a control
// byte of a name as \xHH so that the remark stays one line of the dictionary.
std::string PlaceRemark(const GameFile& file, uint64_t offset);

// Paths written by a run that would take the place of one of its inputs (the game files, the
// packages, the dictionary): the first one found, or empty; with overwritten, the input's path.
std::string OutputOverwritingInput(const GameRun& run, const std::vector<std::string>& outputs,
                                   const std::vector<std::string>& otherInputs,
                                   std::string* overwritten = nullptr);

// The path under outDir that a file (or a member's package) is written to.
std::string OutputPathOf(const char* outDir, const GameFile& file);
