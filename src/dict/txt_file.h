// How the TXT dictionary files are judged before anything is added to them or read from them:
// whether a file is one the tools wrote (it begins with the header line) and whether it ends as
// a complete dictionary does (with the trailer line), and where a file whose last dictionary was
// cut off is cut back to. Also the test for texts that swallowed a marker line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "dict/string_dict.h"
#include "dict/txt_format.h"
#include "fileio/file_lock.h"
#include "fileio/locked_append.h"
#include "fileio/outcome.h"

enum class TxtFileState {
  kEmpty,       // no bytes
  kComplete,    // begins with the header line and ends with the trailer line (blanks after it
                // allowed: an editor may add a line break or two)
  kHeaderless,  // bytes that do not begin with the header line: a file written by hand, or no
                // dictionary at all; nothing is appended to it, the readers take it as it is
  kCutOff,      // begins with the header line but does not end with the trailer line: the last
                // dictionary added to it was cut off (a run killed while appending)
  kUnreadable,
};

// Reads up to size bytes at offset; the count read (0 on failure).
using ReadAtFn = std::function<uint32_t(uint64_t offset, void* buffer, uint32_t size)>;

// Judges a file of size bytes by its first bytes and its last lines.
TxtFileState JudgeTxtFile(uint64_t size, const ReadAtFn& read);

// Judges the file at path, after any append in progress by another run has ended (a shared
// lock). False when the file cannot be opened (*state is then kUnreadable). keep, when given,
// holds the lock afterwards, so that the caller reads the file as it was judged: no append or
// rewrite by another run starts before the caller lets it go.
bool JudgeTxtFileAt(const char* path, TxtFileState* state, FileLock* keep = nullptr);

// Judges the file a lock the caller holds was taken on (a run that replaces the file reads it
// under its exclusive lock). False when it cannot be read (*state is then kUnreadable).
bool JudgeLockedTxtFile(const FileLock& lock, TxtFileState* state);

// Why a reader refuses a kCutOff file: its last entries may be half an extraction's.
inline constexpr char kCutOffReason[] =
    "its last dictionary is cut off (it does not end with the trailer line "
    "\"tarnu_res_All_End\"), as a run stopped while adding to it leaves it; run "
    "\"hmrdict repair\" on it";

// What a file given in a dictionary's place that holds no record seems to be, said so that the
// user knows what to do: a translator's PO, CSV or XLIFF file (by its extension: import makes the
// dictionary), UTF-16 text (an editor's "Unicode": the tools read the game's own bytes), or bytes
// that are no text (a game file given for it). Empty for a file that begins with the header line,
// other text, an empty file and one that cannot be read: the caller's own words fit those.
std::string NotADictionaryReason(const char* path);

// Opens a dictionary for an append (LockedAppend: waits for the lock) and, when judge is set,
// refuses a file that is not a complete dictionary: kAppended when the append may go on,
// otherwise why not (kCannotOpen with the system's reason, kNotADictionary, kCutOff), the file
// untouched. result's sizes are the file's old length.
void OpenForAppend(const char* path, bool judge, LockedAppend* file, TxtAppend* result);

// The length a cut-off file is cut back to: the end of its last trailer line, with that line's
// line break; 0 when it holds no trailer line at all. A trailer line is "tarnu_res_All_End" alone
// on its line.
uint64_t FindTxtRepairCut(uint64_t size, const ReadAtFn& read);

struct TxtRepair {
  enum class Status {
    kRepaired,     // cut back; the cut bytes are in copyPath
    kNothingToDo,  // not cut off (state says what it is; a headerless file is reported)
    kCannotOpen,
    kCannotCopy,  // the copy of the cut bytes could not be made: the file is left as it was
    kCannotCut,   // the copy was made but the file could not be cut (it is as it was)
  };
  Status status = Status::kNothingToDo;
  TxtFileState state = TxtFileState::kEmpty;
  uint64_t oldSize = 0;
  uint64_t newSize = 0;
  std::string copyPath;
};

// Cuts a cut-off file back to its last complete dictionary, keeping the bytes cut in a new file
// beside it (path + ".cut", or ".cut2", ".cut3", ... when that is taken). Waits for appends in
// progress. Nothing happens to a file that is not cut off. Every failure is reported with the
// system's words (the file that cannot be opened or cut, the copy that cannot be written), and
// so is a file that does not begin as a dictionary: repair cannot tell where its dictionaries
// end.
TxtRepair RepairTxtFile(const char* path, Reporter& report);

// True when the text holds a line that begins with "tarnu_res_": a section of the file that took
// in markers, because a marker of its record was deleted or mistyped.
bool TextHoldsMarkerLine(const char* text, uint32_t length);
// Whether any of the entry's texts does: the loader's mark where it left one.
bool TextsHoldMarkerLine(const DictItem& item);
inline bool EntryHoldsMarkerLine(const DictItem& item) {
  return item.markerLines != kMarkerLinesUnknown ? item.markerLines == kHoldsMarkerLine
                                                 : TextsHoldMarkerLine(item);
}
