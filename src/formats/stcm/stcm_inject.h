// Command 12: translations written back into the text entries of an STCM script, in place.
#pragma once

#include <cstdint>
#include <vector>

#include "fileio/memory_block.h"
#include "fileio/outcome.h"
#include "formats/stcm/stcm_text.h"
#include "inject/inject_log.h"

class HMRStringDict;
class TextHashIndex;

struct StcmPatchCounts {
  uint32_t entries = 0;       // text entries found, each looked up once
  uint32_t translated = 0;    // written into their areas
  uint32_t notFound = 0;      // no dictionary entry
  uint32_t untranslated = 0;  // an entry with an empty translation: left as they were
  uint32_t tooLong = 0;       // refused and reported to the log
  // Found, but the record is damaged (a text of it took in a marker line): left as it was. The
  // record numbers, each once, in ascending order.
  uint32_t damaged = 0;
  std::vector<uint32_t> damagedEntries;
  // Entries whose translation was written and looks like UTF-8 (see LooksLikeUtf8): record
  // numbers, each once, ascending.
  std::vector<uint32_t> utf8Entries;
};

// The longest translation, in bytes, that command 12 writes into an entry's area: the area less
// the terminating zero, and no more than the part of the area inside the file.
inline uint64_t StcmAreaRoom(const StcmTextEntry& entry, uint32_t size) {
  const uint64_t inFile = uint64_t{size} - entry.text;
  const uint64_t room = uint64_t{entry.area} - 1;
  return room < inFile ? room : inFile;
}

// A script's text entries, in file order: a table of up to millions.
using StcmEntryList = std::vector<StcmTextEntry, LargeBlockAllocator<StcmTextEntry>>;

// The text entries of a script, as the walk of command 1 finds them, in file order. image holds
// size bytes followed by at least 4 zero bytes (a FileImage). False, with no entries, when the
// image does not begin with the magic "STCM". Large scripts are walked in two pieces on two
// threads.
bool CollectStcmEntries(const uint8_t* image, uint32_t size, StcmEntryList* entries);

// The same entries from two walks side by side, the second beginning at split (any position up
// to size): the first goes on until it meets a candidate the second met.
bool CollectStcmEntriesInTwo(const uint8_t* image, uint32_t size, uint32_t split,
                             StcmEntryList* entries);

// Looks every entry up; a non-empty translation that fits the entry's text area with a zero
// after it replaces the text, and zeros fill the rest of the area. The marker and the area size
// stay, so nothing else of the script moves. An area that runs past the end of the file is cut
// there, and the translation must fit in the part inside it. A translation that does not fit is
// not written; the text goes to log, in file order. Nothing at or beyond size changes. Large
// scripts are looked up on two threads (the dictionary must not change meanwhile).
void PatchStcmEntries(uint8_t* image, uint32_t size, const StcmEntryList& entries,
                      const HMRStringDict& dict, LogSink& log, StcmPatchCounts* counts);
// The same through an index of dict built beforehand (null: none; the dictionary's lookups must
// then be prepared), for callers that patch many scripts with one dictionary.
void PatchStcmEntries(uint8_t* image, uint32_t size, const StcmEntryList& entries,
                      const HMRStringDict& dict, const TextHashIndex* index, LogSink& log,
                      StcmPatchCounts* counts);

// Both of the above: every entry found in the unpatched image gets its translation. Returns
// false, changing nothing, when the image does not begin with the magic.
bool PatchStcmText(uint8_t* image, uint32_t size, const HMRStringDict& dict, LogSink& log,
                   StcmPatchCounts* counts);

// Command 12: the script's entries written with the translations of the TXT dictionary, the
// result to outputPath (which takes the place of an existing file only once complete). A script
// that cannot be read or lacks the magic, and a dictionary that cannot be read or holds no
// record, are reported and nothing is written. The dictionary loads on a second thread while the
// script is walked; the script is read twice through small windows (walk, then patch), never
// held whole, and large ones are patched in two parts on two threads.
struct StcmInjectResult {
  bool patched = false;  // the entries were looked up: the counts are meaningful
  bool written = false;  // the output holds the patched script
  StcmPatchCounts counts;
  bool logFailed = false;                // the tooLong texts did not all reach the log
  const char* logPath = kInjectLogPath;  // where the tooLong texts were appended
};
StcmInjectResult InjectStcmText(const char* scriptPath, const char* dictPath,
                                const char* outputPath, Reporter& report);

// Test seam, process-wide: called between command 12's walk of the script and its patch, where
// another program may write the script. Only tests set it; nullptr (the default) turns it off.
void SetBetweenStcmReadsHook(void (*hook)());
