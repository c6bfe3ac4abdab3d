// What an injection command reports back, and the run that all of them share: read the game
// file, load the dictionary, patch, append refusals to the log, write the output.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "fileio/outcome.h"
#include "inject/inject_log.h"

class HMRStringDict;
struct DictItem;

struct InjectCounts {
  uint32_t lookedUp = 0;    // strings looked up in the dictionary
  uint32_t translated = 0;  // replaced by their (non-empty) translation
  uint32_t blanked = 0;     // found with an empty translation: the string was cleared to zeros
  uint32_t notFound = 0;    // not in the dictionary
  uint32_t tooLong = 0;     // found, but the translation does not fit: left, and logged
  // Found, but the entry is damaged (a text of it took in a marker line): left as it is. The
  // record numbers of those entries, each once, in ascending order.
  uint32_t damaged = 0;
  std::vector<uint32_t> damagedEntries;
  // Entries whose translation was written and looks like UTF-8 text: record numbers, each once,
  // ascending.
  std::vector<uint32_t> utf8Entries;
};

struct InjectResult {
  bool patched = false;  // the walk ran: the counts are meaningful
  bool written = false;  // the output holds the patched file
  InjectCounts counts;
  bool logFailed = false;                // the tooLong strings did not all reach the log
  const char* logPath = kInjectLogPath;  // where the tooLong strings were appended
};

using PatchFunction =
    std::function<InjectCounts(uint8_t* image, uint32_t size, const HMRStringDict&, LogSink&)>;
// Work on the game file that needs no dictionary, done while it loads; before the patch. loaded
// turns true once the dictionary is there, so that work which only pays while the dictionary
// loads can stop then.
using PrepareFunction =
    std::function<void(const uint8_t* image, uint32_t size, const std::atomic<bool>& loaded)>;

// Loads the dictionary of an injection. A file that cannot be read, and one that holds no record,
// are reported; false then.
bool LoadInjectionDictionary(const char* dictPath, HMRStringDict& dict, Reporter& report);

// Puts a dictionary whose records are not sorted by their ENG texts into the order the lookups
// need, in memory: sorted, and of equal ENG texts only the first in the file kept (as "hmrdict
// ready" takes it), with a warning that names the file and suggests "hmrdict sort". A sorted
// dictionary stays as it is (one pass over its texts). fileRecords receives, after a sort, each
// entry's record number in the file (empty when the order was kept). False, reported, when the
// sort found no memory.
bool SortUnsortedDictionary(const char* dictPath, HMRStringDict& dict, Reporter& report,
                            std::vector<uint32_t>* fileRecords);

// Entry numbers of a dictionary sorted by SortUnsortedDictionary as record numbers of its file,
// ascending (fileRecords empty: they are that already).
void NumberAsInFile(const std::vector<uint32_t>& fileRecords, std::vector<uint32_t>* entries);

// True when a translation looks like UTF-8 text: valid UTF-8 with a character of three bytes or
// more (every Chinese one), which text of a double-byte game encoding hardly ever is. A
// dictionary saved as UTF-8 (as Notepad may do) gives such translations; the game shows them
// garbled.
bool LooksLikeUtf8(const DictItem& item);

// One warning for the entries (ascending record numbers) whose translations looked like UTF-8.
void ReportUtf8Translations(const char* dictPath, const std::vector<uint32_t>& entries,
                            Reporter& report);

// A warning for each damaged dictionary record (ascending numbers) whose strings were left.
void ReportDamagedEntries(const char* dictPath, const std::vector<uint32_t>& entries,
                          Reporter& report);

// False, reported, when the output path names the dictionary's own file (through any spelling or
// link): the injection would replace the translator's work with a game file.
bool OutputIsNotDictionary(const char* outputPath, const char* dictPath, Reporter& report);

// What every injection does once its patch is done: the damaged records and the translations
// that look like UTF-8 named (by their record numbers in the file, fileRecords as
// SortUnsortedDictionary gave them), and the log flushed. False, reported, when the log could not
// be written.
bool FinishInjection(const char* dictPath, const std::vector<uint32_t>& fileRecords,
                     std::vector<uint32_t>* damagedEntries, std::vector<uint32_t>* utf8Entries,
                     FileLogSink& log, const char* logPath, Reporter& report);

// The shared run. A game file or dictionary that cannot be read, and a dictionary that holds no
// record, are reported before anything is written: the output stays as it was.
InjectResult RunInjection(const char* gamePath, const char* dictPath, const char* outputPath,
                          Reporter& report, const PatchFunction& patch,
                          const PrepareFunction& prepare = {});

// The reason given for a dictionary without a record.
inline constexpr char kNoDictionaryRecord[] =
    "no dictionary record in it (empty, or not a TXT dictionary)";
