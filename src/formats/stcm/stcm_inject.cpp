#include "formats/stcm/stcm_inject.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

#include "dict/string_dict.h"
#include "dict/text_hash_index.h"
#include "fileio/file_access.h"
#include "fileio/file_image.h"
#include "fileio/file_window.h"
#include "fileio/platform.h"
#include "fileio/replacement_file.h"
#include "fileio/worker_pool.h"
#include "inject/inject_result.h"
#include "inject/lookup_batch.h"

namespace {

// Below this many entries a second thread costs more than it saves.
constexpr size_t kEntriesForTwoThreads = 1 << 16;
// And below this size of a script, for its walk.
constexpr uint32_t kBytesForTwoWalks = uint32_t{16} << 20;
// A reserve for the entries of a script of a given size.
constexpr uint32_t kBytesPerEntryGuess = 64;
// The stretch of script that the entries of one lookup batch may span, and the largest piece of
// unchanged bytes handed on at once: both well inside a file window.
constexpr uint64_t kBatchSpan = FileWindow::kDefaultCapacity / 4;

bool HasMagic(const uint8_t* bytes, uint32_t size) {
  return size >= sizeof kStcmMagic && std::memcmp(bytes, kStcmMagic, sizeof kStcmMagic) == 0;
}

uint64_t AreaInFile(const StcmTextEntry& entry, uint32_t size) {
  return std::min<uint64_t>(entry.area, uint64_t{size} - entry.text);
}

class CollectSink final : public StcmEntrySink {
 public:
  explicit CollectSink(StcmEntryList* entries) : entries_(entries) {}
  void Entry(const StcmTextEntry& entry) override { entries_->push_back(entry); }

 private:
  StcmEntryList* entries_;
};

// The entries from two walks side by side: walk(piece, from, until, sink) walks from position
// from, up to the first candidate at or past until, and returns that candidate (see
// WalkStcm); piece 0 walks on the calling thread, piece 1 on a second one where the system
// gives one (else after piece 0, with the same entries). False when a walk failed (a read).
template <typename Walk>
bool CollectInTwo(uint32_t size, uint32_t split, const Walk& walk, StcmEntryList* entries) {
  // Room for entries as dense as the benchmark's several times over: only what is used is
  // touched, and the table then grows without a copy.
  StcmEntryList tail;
  tail.reserve((size - split) / kBytesPerEntryGuess);
  entries->reserve(split / kBytesPerEntryGuess);
  bool tailWalked = false;
  CollectSink headSink(entries);
  uint64_t next = 0;
  RunInParts(2, [&](uint32_t piece) {
    if (piece == 0) {
      next = walk(0, 0, split, headSink);
    } else {
      CollectSink tailSink(&tail);
      tailWalked = walk(1, split, UINT64_MAX, tailSink) != UINT64_MAX;
    }
  });
  if (next == UINT64_MAX || !tailWalked) return false;
  // The first piece goes on until its next candidate is one the second piece met too: one at or
  // past split that is not inside an entry of the second piece, between its marker and the end
  // of its area. From there the second piece's entries are the whole walk's.
  size_t joined = 0;  // entries of the second piece whose marker lies before next
  for (;;) {
    while (joined < tail.size() && tail[joined].text - uint64_t{kStcmEntryHead} < next) ++joined;
    if (next >= size) break;
    if (joined == 0 || next >= uint64_t{tail[joined - 1].text} + tail[joined - 1].area) break;
    next = walk(0, next, next + 1, headSink);
    if (next == UINT64_MAX) return false;
  }
  entries->insert(entries->end(), tail.begin() + static_cast<std::ptrdiff_t>(joined), tail.end());
  return true;
}

// What a pass over a range of entries decided: its counts, and the texts refused as too long,
// in file order, for the log.
struct RefusedPlace {
  uint32_t length;  // of the game text, whose bytes are in PatchPart::refused
  uint64_t offset;
  uint64_t room;
  const char* translation;  // in the dictionary
  uint32_t translationLength;
};
struct PatchPart {
  StcmPatchCounts counts;
  std::string refused;
  std::vector<RefusedPlace> places;
};

// The translation that goes into an entry's area, or null; counts the entry either way.
const DictItem* Decide(const StcmTextEntry& entry, const DictItem* item, uint32_t size,
                       const char* text, PatchPart* part) {
  StcmPatchCounts& counts = part->counts;
  ++counts.entries;
  if (item == nullptr) {
    ++counts.notFound;
    return nullptr;
  }
  const uint32_t chiLength = item->chiLength;
  // Scripts hold false entries among their opcodes: an untranslated dictionary entry must not
  // blank them, so an empty translation changes nothing.
  if (chiLength == 0 || item->chi == nullptr) {
    ++counts.untranslated;
    return nullptr;
  }
  // The translation's zero must lie in the area; at the end of the file it may be the end of the
  // file itself, as the text's own was.
  if (uint64_t{chiLength} + 1 > entry.area || chiLength > AreaInFile(entry, size)) {
    part->refused.append(text, entry.textLength);
    part->places.push_back(
        {entry.textLength, entry.text, StcmAreaRoom(entry, size), item->chi, chiLength});
    ++counts.tooLong;
    return nullptr;
  }
  ++counts.translated;
  return item;
}

// The script's bytes as a pass reads them: Hold(begin, end) gives byte begin of the script with
// at least the bytes up to end behind it (and the 4 zero bytes behind the last byte), valid
// until the next call; null when they cannot be read.
struct ImageSource {
  const uint8_t* image;
  const uint8_t* Hold(uint64_t begin, uint64_t) const { return image + begin; }
};

struct WindowSource {
  FileWindow& window;
  const uint8_t* Hold(uint64_t begin, uint64_t end) const { return window.Hold(begin, end); }
};

// Where a pass puts the script: the unchanged bytes as they come, and each translated area.
// Writes that fail are noted and the rest are skipped, while the pass goes on deciding.
class InPlaceOutput {
 public:
  explicit InPlaceOutput(uint8_t* image) : image_(image) {}
  void Unchanged(const uint8_t*, uint64_t) {}
  void Area(uint64_t at, const char* chi, uint32_t chiLength, uint64_t area) {
    std::memcpy(image_ + at, chi, chiLength);
    std::memset(image_ + at + chiLength, 0, area - chiLength);
  }

 private:
  uint8_t* image_;
};

// Writes at offsets through a handle of its own, for a second thread.
class HandleTarget {
 public:
  explicit HandleTarget(plat::FileHandle file) : file_(file) {}
  bool WriteAt(uint64_t offset, const void* data, uint32_t size) {
    if (offset != position_ && !SeekFile(file_, offset)) return false;
    uint32_t written = 0;
    if (!plat::WriteFile(file_, data, size, &written) || written != size) return false;
    position_ = offset + size;
    return true;
  }

 private:
  plat::FileHandle file_;
  uint64_t position_ = UINT64_MAX;
};

// The patched script written front to back from a given offset on, through one reused block.
template <typename Target>
class PatchedWriter {
 public:
  PatchedWriter(Target& target, uint64_t offset)
      : target_(target), block_(AllocBytes(kBlockSize)), offset_(offset) {
    if (!block_) Fail();
  }

  void Unchanged(const uint8_t* data, uint64_t length) { Put(data, length); }
  void Area(uint64_t, const char* chi, uint32_t chiLength, uint64_t area) {
    Put(reinterpret_cast<const uint8_t*>(chi), chiLength);
    PutZeros(area - chiLength);
  }
  // Writes out what is gathered; false when any write failed.
  bool Finish() {
    Flush();
    return !failed_;
  }
  const std::string& Error() const { return error_; }

 private:
  static constexpr size_t kBlockSize = size_t{1} << 20;

  void Put(const uint8_t* data, uint64_t length) {
    while (length > 0 && !failed_) {
      const size_t piece = std::min<uint64_t>(length, kBlockSize - used_);
      std::memcpy(block_.get() + used_, data, piece);
      used_ += piece;
      data += piece;
      length -= piece;
      if (used_ == kBlockSize) Flush();
    }
  }
  void PutZeros(uint64_t length) {
    while (length > 0 && !failed_) {
      const size_t piece = std::min<uint64_t>(length, kBlockSize - used_);
      std::memset(block_.get() + used_, 0, piece);
      used_ += piece;
      length -= piece;
      if (used_ == kBlockSize) Flush();
    }
  }
  void Flush() {
    if (used_ == 0 || failed_) return;
    if (!target_.WriteAt(offset_, block_.get(), static_cast<uint32_t>(used_))) Fail();
    offset_ += used_;
    used_ = 0;
  }
  void Fail() {
    failed_ = true;
    error_ = plat::LastErrorText();
  }

  Target& target_;
  ByteBlock block_;
  size_t used_ = 0;
  uint64_t offset_;
  bool failed_ = false;
  std::string error_;
};

// One pass over entries[0, count), which lie between script bytes begin and end: each looked up
// (a batch at a time, through the index where there is one), decided, and the script's bytes
// from begin to end handed to out with the translations in their areas. False when the source
// cannot be read.
template <typename Source, typename Output>
bool PatchRange(Source& source, Output& out, uint32_t size, const StcmTextEntry* entries,
                size_t count, uint64_t begin, uint64_t end, const HMRStringDict& dict,
                const TextHashIndex* index, PatchPart* part) {
  uint64_t pos = begin;  // the bytes before it are handed on
  auto unchangedUpTo = [&](uint64_t to) {
    while (pos < to) {
      const uint64_t length = std::min(to - pos, kBatchSpan);
      const uint8_t* bytes = source.Hold(pos, pos + length);
      if (bytes == nullptr) return false;
      out.Unchanged(bytes, length);
      pos += length;
    }
    return true;
  };
  // Each patch writes only inside its own entry's area: a batch may take any run of entries.
  LookupBatch batch(LookupBatch::LargeFor(count));
  for (size_t i = 0; i < count;) {
    // A batch: entries close enough together that their texts lie in one window.
    const uint64_t first = entries[i].text;
    uint64_t batchEnd = first;
    size_t j = i;
    for (; j < count && j - i < batch.Capacity(); ++j) {
      const uint64_t areaEnd = entries[j].text + AreaInFile(entries[j], size);
      if (j > i && areaEnd - first > kBatchSpan) break;
      batchEnd = areaEnd;
    }
    if (!unchangedUpTo(first)) return false;
    const uint8_t* bytes = source.Hold(first, batchEnd);
    if (bytes == nullptr) return false;
    auto textOf = [&](size_t k) {
      return reinterpret_cast<const char*>(bytes + (entries[k].text - first));
    };
    for (size_t k = i; k < j; ++k) batch.Add(textOf(k), entries[k].textLength);
    batch.LookUp(dict, index);
    for (size_t k = i; k < j; ++k) {
      const StcmTextEntry& entry = entries[k];
      const DictItem* item =
          Decide(entry, batch.Item(static_cast<uint32_t>(k - i)), size, textOf(k), part);
      if (item == nullptr) continue;
      if (LooksLikeUtf8(*item)) {
        part->counts.utf8Entries.push_back(static_cast<uint32_t>(item - dict.ItemTable()));
      }
      out.Unchanged(bytes + (pos - first), entry.text - pos);
      const uint64_t area = AreaInFile(entry, size);
      out.Area(entry.text, item->chi, item->chiLength, area);
      pos = entry.text + area;
    }
    batch.Clear();
    out.Unchanged(bytes + (pos - first), batchEnd - pos);
    pos = batchEnd;
    i = j;
  }
  if (!unchangedUpTo(end)) return false;
  // A damaged record's entry reads as none found.
  StcmPatchCounts& counts = part->counts;
  counts.damaged += static_cast<uint32_t>(batch.Damaged().size());
  counts.notFound -= static_cast<uint32_t>(batch.Damaged().size());
  counts.damagedEntries = batch.Damaged();
  return true;
}

// The two parts of a pass on two threads: entries [0, half) and the bytes before the first
// entry of the rest, then the rest. Large inputs only.
size_t HalfOf(const StcmEntryList& entries) {
  return entries.size() >= kEntriesForTwoThreads && std::thread::hardware_concurrency() >= 2
             ? entries.size() / 2
             : entries.size();
}

void Combine(PatchPart* whole, PatchPart& part) {
  StcmPatchCounts& total = whole->counts;
  total.entries += part.counts.entries;
  total.translated += part.counts.translated;
  total.notFound += part.counts.notFound;
  total.untranslated += part.counts.untranslated;
  total.tooLong += part.counts.tooLong;
  total.damaged += part.counts.damaged;
  total.damagedEntries.insert(total.damagedEntries.end(), part.counts.damagedEntries.begin(),
                              part.counts.damagedEntries.end());
  total.utf8Entries.insert(total.utf8Entries.end(), part.counts.utf8Entries.begin(),
                           part.counts.utf8Entries.end());
  whole->refused += part.refused;
  whole->places.insert(whole->places.end(), part.places.begin(), part.places.end());
}

// The record numbers of damaged and UTF-8 entries, each once, ascending; the refused texts to
// the log.
void Finish(PatchPart& whole, LogSink& log) {
  SortOnce(&whole.counts.damagedEntries);
  SortOnce(&whole.counts.utf8Entries);
  size_t at = 0;
  for (const RefusedPlace& place : whole.places) {
    log.Refused({whole.refused.data() + at, place.length, place.offset, place.room,
                 place.translation, place.translationLength});
    at += place.length;
  }
}

}  // namespace

bool CollectStcmEntries(const uint8_t* image, uint32_t size, StcmEntryList* entries) {
  if (size >= kBytesForTwoWalks && std::thread::hardware_concurrency() >= 2) {
    return CollectStcmEntriesInTwo(image, size, size / 2, entries);
  }
  entries->clear();
  CollectSink sink(entries);
  return WalkStcmText(image, size, sink);
}

bool CollectStcmEntriesInTwo(const uint8_t* image, uint32_t size, uint32_t split,
                             StcmEntryList* entries) {
  entries->clear();
  if (!HasMagic(image, size)) return false;
  return CollectInTwo(
      size, split,
      [&](int, uint64_t from, uint64_t until, StcmEntrySink& sink) {
        return WalkStcm(StcmBytes::Image(image, size), from, until, sink);
      },
      entries);
}

void PatchStcmEntries(uint8_t* image, uint32_t size, const StcmEntryList& entries,
                      const HMRStringDict& dict, LogSink& log, StcmPatchCounts* counts) {
  // The dictionary's own index (or its search), made once and kept with it, not one per call.
  dict.PrepareLookups();
  PatchStcmEntries(image, size, entries, dict, nullptr, log, counts);
}

void PatchStcmEntries(uint8_t* image, uint32_t size, const StcmEntryList& entries,
                      const HMRStringDict& dict, const TextHashIndex* lookups, LogSink& log,
                      StcmPatchCounts* counts) {
  ImageSource source{image};
  InPlaceOutput out(image);
  const size_t half = HalfOf(entries);
  PatchPart whole;
  PatchPart second;
  const uint64_t firstEnd = half < entries.size() ? entries[half].text : size;
  RunInParts(half < entries.size() ? 2 : 1, [&](uint32_t part) {
    if (part == 0) {
      PatchRange(source, out, size, entries.data(), half, 0, firstEnd, dict, lookups, &whole);
    } else {
      ImageSource secondSource{image};
      InPlaceOutput secondOut(image);
      PatchRange(secondSource, secondOut, size, entries.data() + half, entries.size() - half,
                 entries[half].text, size, dict, lookups, &second);
    }
  });
  if (half < entries.size()) Combine(&whole, second);
  Finish(whole, log);
  *counts = std::move(whole.counts);
}

bool PatchStcmText(uint8_t* image, uint32_t size, const HMRStringDict& dict, LogSink& log,
                   StcmPatchCounts* counts) {
  StcmEntryList entries;
  if (!CollectStcmEntries(image, size, &entries)) {
    *counts = StcmPatchCounts();
    return false;
  }
  PatchStcmEntries(image, size, entries, dict, log, counts);
  return true;
}

namespace {
constexpr char kChangedWhileRead[] =
    "it changed while it was read (another program wrote to it); nothing was written";
void (*betweenReadsHook)() = nullptr;
}  // namespace

void SetBetweenStcmReadsHook(void (*hook)()) {
  betweenReadsHook = hook;
}

StcmInjectResult InjectStcmText(const char* scriptPath, const char* dictPath,
                                const char* outputPath, Reporter& report) {
  StcmInjectResult result;
  if (!OutputIsNotDictionary(outputPath, dictPath, report)) return result;
  HMRStringDict dict;
  TextHashIndex index;
  bool dictLoaded = false;
  bool indexed = false;
  // Loading the dictionary and walking the script take about as long as each other. The
  // loader's problems wait, so that they come after the script's, as in the other injections.
  CollectingReporter dictProblems;
  std::vector<uint32_t> fileRecords;
  auto load = [&] {
    dictLoaded = LoadInjectionDictionary(dictPath, dict, dictProblems);
    // A script holds more entries than its dictionary, as a rule: the index pays for itself.
    indexed = dictLoaded && index.Build(dict);
    // The index takes only strictly ascending texts: a dictionary it refuses may be sorted with
    // equal texts (searched as it is), or unsorted (sorted first, then indexed).
    if (dictLoaded && !indexed) {
      dictLoaded = SortUnsortedDictionary(dictPath, dict, dictProblems, &fileRecords);
      indexed = dictLoaded && !fileRecords.empty() && index.Build(dict);
    }
  };
  if (plat::IsSpecialFile(scriptPath)) {
    report.CannotRead(scriptPath, kNotARegularFile);
    return result;
  }

  // The script is never held whole: it is read through small windows, once for the walk and
  // once for the patch, which costs less than filling fresh memory with all of it.
  FileWindow windows[2];
  StcmEntryList entries;
  std::string readError;
  // The script is read twice, and another program may write it in between: its stamp, taken
  // before the first read and compared after each, keeps a mix of two states from being written.
  plat::FileStamp stamp;
  auto unchanged = [&] {
    plat::FileStamp now;
    return plat::GetFileStamp(scriptPath, &now) && now == stamp;
  };
  bool read = false;
  bool isScript = false;
  auto walkScript = [&] {
    read = windows[0].Open(scriptPath) && windows[1].Open(scriptPath);
    if (!read) readError = plat::LastErrorText();
    read = read && plat::GetFileStamp(scriptPath, &stamp);
    const uint32_t fileSize = windows[0].FileSize();
    if (read) {
      const uint8_t* head = windows[0].Hold(0, std::min<uint32_t>(fileSize, sizeof kStcmMagic));
      isScript = head != nullptr && HasMagic(head, fileSize);
      read = head != nullptr;
    }
    if (read && isScript) {
      auto walk = [&](int piece, uint64_t from, uint64_t until, StcmEntrySink& sink) {
        return WalkStcm(StcmBytes::File(windows[piece]), from, until, sink);
      };
      if (fileSize >= kBytesForTwoWalks && std::thread::hardware_concurrency() >= 2) {
        read = CollectInTwo(fileSize, fileSize / 2, walk, &entries);
      } else {
        CollectSink sink(&entries);
        read = walk(0, 0, UINT64_MAX, sink) != UINT64_MAX;
      }
    }
    if (!read && readError.empty()) readError = plat::LastErrorText();
  };
  // Loading the dictionary and walking the script take about as long as each other; without a
  // second thread the one does the other after it.
  RunInParts(2, [&](uint32_t part) { part == 0 ? walkScript() : load(); });
  const uint32_t size = windows[0].FileSize();
  if (betweenReadsHook != nullptr) betweenReadsHook();
  if (read && !unchanged()) {
    report.CannotRead(scriptPath, kChangedWhileRead);
    return result;
  }
  if (!read) {
    report.CannotRead(scriptPath, readError);
    return result;
  }
  if (!isScript) {
    report.Invalid(scriptPath, kNotStcmScript);
    return result;
  }
  for (const Problem& problem : dictProblems.problems) report.Report(problem);
  if (!dictLoaded) return result;
  if (!indexed) dict.PrepareLookups();
  const TextHashIndex* lookups = indexed ? &index : nullptr;

  // The second read: the entries looked up and the output composed from the script's bytes, on
  // two threads for large scripts, each writing its part of the output through its own handle.
  ReplacementFile output;
  const bool opened = output.Open(outputPath, ReplacementFile::Folders::kMake);
  std::string writeError = opened ? std::string() : plat::LastErrorText();
  size_t half = HalfOf(entries);
  plat::FileHandle secondHandle = plat::kInvalidHandle;
  if (half < entries.size() && opened) {
    secondHandle = output.OpenAnotherHandle();
    if (secondHandle == plat::kInvalidHandle) half = entries.size();
  }
  PatchPart whole;
  PatchPart second;
  bool secondRead = true;
  bool secondWritten = true;
  std::string secondWriteError;
  std::string secondReadError;
  bool firstRead = true;
  bool firstWritten = true;
  const uint64_t firstEnd = half < entries.size() ? entries[half].text : size;
  RunInParts(half < entries.size() ? 2 : 1, [&](uint32_t part) {
    if (part == 0) {
      PatchedWriter<ReplacementFile> out(output, 0);
      WindowSource source{windows[0]};
      firstRead =
          PatchRange(source, out, size, entries.data(), half, 0, firstEnd, dict, lookups, &whole);
      if (!firstRead) readError = plat::LastErrorText();
      firstWritten = out.Finish();
      if (opened && !firstWritten) writeError = out.Error();
      return;
    }
    HandleTarget target(secondHandle);
    PatchedWriter<HandleTarget> out(target, entries[half].text);
    WindowSource source{windows[1]};
    secondRead = PatchRange(source, out, size, entries.data() + half, entries.size() - half,
                            entries[half].text, size, dict, lookups, &second);
    if (!secondRead) secondReadError = plat::LastErrorText();
    secondWritten = out.Finish();
    if (!secondWritten) secondWriteError = out.Error();
  });
  if (half < entries.size()) {
    if (!plat::CloseHandle(secondHandle) && secondWritten) {
      secondWritten = false;
      secondWriteError = plat::LastErrorText();
    }
    Combine(&whole, second);
  }
  // The script is let go before the output may take its place.
  windows[0].Close();
  windows[1].Close();
  // A script cut shorter meanwhile fails the read too: the change is the reason to give.
  if (!unchanged()) {
    output.Discard();
    report.CannotRead(scriptPath, kChangedWhileRead);
    return result;
  }
  if (!firstRead || !secondRead) {
    output.Discard();
    report.CannotRead(scriptPath, firstRead ? secondReadError : readError);
    return result;
  }
  FileLogSink log(result.logPath);
  Finish(whole, log);
  result.counts = std::move(whole.counts);
  result.patched = true;
  result.logFailed = !FinishInjection(dictPath, fileRecords, &result.counts.damagedEntries,
                                      &result.counts.utf8Entries, log, result.logPath, report);
  bool written = opened && firstWritten;
  if (written && !secondWritten) {
    written = false;
    writeError = secondWriteError;
  }
  if (written && !output.Commit()) {
    written = false;
    writeError = plat::LastErrorText();
  }
  if (!written) {
    output.Discard();
    report.CannotWrite(outputPath, writeError);
    return result;
  }
  result.written = true;
  return result;
}
