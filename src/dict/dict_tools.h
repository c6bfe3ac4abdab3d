// The cores of the hmrdict tools: sorting a TXT dictionary for the lookups, checking it for what
// would make injection miss, and converting between the TXT and the binary form; and the loads
// and saves hmrdict's command cores share. They return what they found and report each problem
// through a Reporter; the command line (src/tools) speaks.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "dict/string_dict.h"
#include "fileio/file_lock.h"
#include "fileio/memory_block.h"
#include "fileio/outcome.h"
#include "fileio/replacement_file.h"

namespace dict_tools {

enum class TxtLoad { kOk, kUnreadable, kTooLarge, kNoRecords, kIncomplete };

// Loads a TXT dictionary as the injection commands do. A file that cannot be read (kRead, with
// the system's words) or is too large to load is reported; a file that loads without usable
// records is only told by the result, for check to describe. kIncomplete leaves the records
// before the damaged one loaded.
TxtLoad ReadTxt(const char* path, HMRStringDict* dict, Reporter& report);

// The same for a command that needs the whole dictionary: every outcome but kOk is reported.
bool LoadTxt(const char* path, HMRStringDict* dict, Reporter& report);

// LoadTxt for a command that reads a dictionary (sort, to-bin, export, merge, ready), judged as
// the injections judge it: after any append in progress, under the shared lock held through the
// read so that none starts meanwhile, and a cut-off file refused (kCutOffReason). held, when
// given, is a lock the run holds on the file already (RewriteLocks::Covering), judged through.
bool LoadTxtInput(const char* path, HMRStringDict* dict, Reporter& report,
                  const FileLock* held = nullptr);

// The locks of a run that reads dictionaries and then replaces the one at out: out's exclusive
// lock (LockForReplacing's) and the shared lock of every other input, all taken before the first
// read and held until the new file is in place. They are taken in one order that every run
// follows (by the files' identities), so that two runs never each hold a lock the other waits
// for; an input that is out is read under out's lock. Paths that name no file are not locked.
class RewriteLocks {
 public:
  void Take(const char* out, std::initializer_list<const char*> inputs);
  FileLock& Out() { return out_; }
  // The lock held on the file path names; null when none is.
  const FileLock* Covering(const char* path) const;

 private:
  FileLock out_;
  std::vector<std::unique_ptr<FileLock>> inputs_;
};

// What a run that replaces the file at path would lose: the entries of the dictionary there that
// hold a translation (a non-empty CHI).
struct ReplacedWork {
  enum class What {
    kNothing,         // no file, an empty one, or a dictionary without a translation
    kTranslated,      // translated entries, counted
    kNotADictionary,  // bytes that do not begin with the header line and hold no translation
    kUnknown,         // it cannot be read or loaded: what it holds cannot be told (reason says why)
    kCutOff,          // a dictionary whose last append was cut off, with no translation in its
                      // whole records: the cut record may hold one
  };
  What what = What::kNothing;
  uint32_t translated = 0;
  std::string reason;
};
// Looks at the file as it is now, after any append in progress; held, when given and held, is
// the caller's lock of it (LockForReplacing), through which it is judged. A caller that looks
// before it holds the lock looks again once it does.
ReplacedWork LookAtReplaced(const char* path, const FileLock* held = nullptr);

// Loads a binary dictionary: kRead when it cannot be read, kInvalid when it is no binary
// dictionary or a damaged one.
bool LoadBin(const char* path, HMRStringDict* dict, Reporter& report);

// Takes the exclusive lock of the dictionary at path, when a file is there, for a run that is
// about to replace it: taken before the run reads its inputs (one of them may be that file) and
// held until the new file is in place, so that appends of other runs go either wholly before the
// rewrite, which then holds them, or after it, into the new file. A path that names no file is
// not locked.
void LockForReplacing(const char* path, FileLock* lock);

// Write a whole new file at path through a replacement file, so a failed run never leaves a
// half-written file behind. path may name the file the data came from; its folder must exist.
// lock, when given, is the lock LockForReplacing took. On failure reason, when given, gets why.
bool WriteTxtFile(const HMRStringDict& dict, const char* path, FileLock* lock = nullptr,
                  std::string* reason = nullptr);

// WriteTxtFile for a command: a failure is reported (kWrite, the system's words), and so, as a
// warning, is a file written past the size the tools load.
bool SaveDictionary(const HMRStringDict& dict, const char* path, FileLock* lock, Reporter& report);

// A whole new file at path, as WriteTxtFile writes; a failure is reported.
bool WriteWholeFile(const char* path, const void* data, uint32_t size, Reporter& report);

enum class FileRead { kOk, kUnreadable, kTooLarge };
// A whole file of at most kDictFileLimit bytes. For kUnreadable, reason, when given, gets the
// system's words.
FileRead ReadWholeFile(const char* path, std::string* content, std::string* reason = nullptr);
// The same, every failure reported.
bool ReadWholeFile(const char* path, std::string* content, Reporter& report);

// Why a file is not loaded: it is past what the tools load.
std::string TooLargeReason();

// Orders the entries by CompareKeys of their ENG texts, keeping equal texts in their order.
// Texts stay where they are; only the entries move. False when no working memory can be had.
bool SortEntries(HMRStringDict* dict);

// What `hmrdict check` reports. Record numbers are entry indexes.
struct CheckReport {
  uint32_t entries = 0;
  uint32_t translated = 0;  // non-empty CHI
  bool incomplete = false;  // the load stopped at an incomplete record

  uint32_t outOfOrderPairs = 0;  // neighbours whose ENG texts are in falling order
  uint32_t firstOutOfOrder = 0;  // the later record of the first such pair

  uint32_t blankTexts = 0;  // ENG texts that begin or end with a blank
  uint32_t blankExamples[10] = {};

  uint32_t conflictingTexts = 0;       // ENG texts present more than once with different CHI texts
  uint32_t conflictExamples[10] = {};  // a record of each, the first in file order

  // The file begins as a dictionary but does not end with its trailer line (caller's to set).
  bool cutOff = false;
  uint32_t markerTexts = 0;  // entries with a text that holds a marker line
  uint32_t markerExamples[10] = {};

  bool Clean() const {
    return entries != 0 && !incomplete && outOfOrderPairs == 0 && blankTexts == 0 &&
           conflictingTexts == 0 && !cutOff && markerTexts == 0;
  }
};

// Examines a loaded dictionary. incomplete is the caller's to set. False without working memory.
bool CheckEntries(const HMRStringDict& dict, CheckReport* report);

// The binary form of a dictionary: tag 1, entry count, 24-byte records of text offsets and
// lengths, then the texts, each followed by a zero byte; all numbers 32-bit little-endian.
// False when it would not fit in 32 bits or memory cannot be had.
bool BuildBinaryImage(const HMRStringDict& dict, ByteBlock* image, uint32_t* size);

}  // namespace dict_tools
