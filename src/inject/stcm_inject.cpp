#include "inject/stcm_inject.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "dict/string_dict.h"
#include "fileio/file_image.h"
#include "fileio/platform.h"
#include "inject/inject_result.h"
#include "inject/lookup_batch.h"

namespace {

// Below this many entries a second thread costs more than it saves.
constexpr size_t kEntriesForTwoThreads = 1 << 16;

uint64_t AreaInFile(const StcmTextEntry& entry, uint32_t size) {
  return std::min<uint64_t>(entry.area, uint64_t{size} - entry.text);
}

class CollectSink final : public StcmEntrySink {
 public:
  explicit CollectSink(std::vector<StcmTextEntry>* entries) : entries_(entries) {}
  void Entry(const StcmTextEntry& entry) override { entries_->push_back(entry); }

 private:
  std::vector<StcmTextEntry>* entries_;
};

// Looks entries [begin, end) up and decides for each: writes[i] is the entry whose translation
// goes into its area, or null. Refused entries are noted by index, for the log to take them in
// file order. Ranges are independent: the image is only read.
void DecideRange(const uint8_t* image, uint32_t size, const std::vector<StcmTextEntry>& entries,
                 size_t begin, size_t end, const HMRStringDict& dict,
                 std::vector<const DictItem*>* writes, StcmPatchCounts* counts,
                 std::vector<size_t>* refused) {
  LookupBatch batch;
  auto decide = [&](size_t first) {
    batch.LookUp(dict);
    for (uint32_t k = 0; k < batch.Count(); ++k) {
      const StcmTextEntry& entry = entries[first + k];
      const DictItem* item = batch.Item(k);
      ++counts->entries;
      if (item == nullptr) {
        ++counts->notFound;
        continue;
      }
      const uint32_t chiLength = item->chiLength;
      // Scripts hold false entries among their opcodes: an untranslated dictionary entry must
      // not blank them, so an empty translation changes nothing.
      if (chiLength == 0 || item->chi == nullptr) {
        ++counts->untranslated;
        continue;
      }
      // The translation's zero must lie in the area; at the end of the file it may be the end
      // of the file itself, as the text's own was.
      if (uint64_t{chiLength} + 1 > entry.area || chiLength > AreaInFile(entry, size)) {
        refused->push_back(first + k);
        ++counts->tooLong;
        continue;
      }
      (*writes)[first + k] = item;
      ++counts->translated;
    }
    batch.Clear();
  };
  size_t first = begin;
  for (size_t i = begin; i < end; ++i) {
    batch.Add(reinterpret_cast<const char*>(image + entries[i].text));
    if (batch.Full()) {
      decide(first);
      first = i + 1;
    }
  }
  if (batch.Count() != 0) decide(first);
  // A damaged record's entry reads as none found.
  counts->damaged += static_cast<uint32_t>(batch.Damaged().size());
  counts->notFound -= static_cast<uint32_t>(batch.Damaged().size());
  counts->damagedEntries.insert(counts->damagedEntries.end(), batch.Damaged().begin(),
                                batch.Damaged().end());
}

void AddCounts(StcmPatchCounts* total, const StcmPatchCounts& part) {
  total->entries += part.entries;
  total->translated += part.translated;
  total->notFound += part.notFound;
  total->untranslated += part.untranslated;
  total->tooLong += part.tooLong;
  total->damaged += part.damaged;
  total->damagedEntries.insert(total->damagedEntries.end(), part.damagedEntries.begin(),
                               part.damagedEntries.end());
}

// Decides for every entry; the lookups are most of the work, and a second core takes half.
void Decide(const uint8_t* image, uint32_t size, const std::vector<StcmTextEntry>& entries,
            const HMRStringDict& dict, std::vector<const DictItem*>* writes,
            StcmPatchCounts* counts, std::vector<size_t>* refused) {
  *counts = StcmPatchCounts();
  refused->clear();
  writes->assign(entries.size(), nullptr);
  const size_t half = entries.size() / 2;
  if (entries.size() >= kEntriesForTwoThreads && std::thread::hardware_concurrency() >= 2 &&
      dict.PrepareLookups()) {
    StcmPatchCounts secondCounts;
    std::vector<size_t> secondRefused;
    std::thread second([&] {
      DecideRange(image, size, entries, half, entries.size(), dict, writes, &secondCounts,
                  &secondRefused);
    });
    DecideRange(image, size, entries, 0, half, dict, writes, counts, refused);
    second.join();
    AddCounts(counts, secondCounts);
    refused->insert(refused->end(), secondRefused.begin(), secondRefused.end());
  } else {
    DecideRange(image, size, entries, 0, entries.size(), dict, writes, counts, refused);
  }
  std::vector<uint32_t>& damaged = counts->damagedEntries;
  std::sort(damaged.begin(), damaged.end());
  damaged.erase(std::unique(damaged.begin(), damaged.end()), damaged.end());
}

void LogRefused(const uint8_t* image, const std::vector<StcmTextEntry>& entries,
                const std::vector<size_t>& refused, LogSink& log) {
  for (size_t i : refused) {
    log.WriteLine(reinterpret_cast<const char*>(image + entries[i].text), entries[i].textLength);
  }
}

// The patched script written front to back from the unpatched one, through one reused block:
// runs of unchanged bytes and the translated areas in between.
class PatchedWriter {
 public:
  explicit PatchedWriter(ReplacementFile& file) : file_(file), block_(AllocBytes(kBlockSize)) {}

  bool Put(const uint8_t* data, uint64_t length) {
    if (length >= kBlockSize) {  // long runs go out as they lie
      if (!Flush()) return false;
      while (length > 0) {
        const auto piece = static_cast<uint32_t>(std::min<uint64_t>(length, kBlockSize * 64));
        if (!file_.WriteAt(offset_, data, piece)) return false;
        offset_ += piece;
        data += piece;
        length -= piece;
      }
      return true;
    }
    while (length > 0) {
      const size_t piece = std::min<uint64_t>(length, kBlockSize - used_);
      std::memcpy(block_.get() + used_, data, piece);
      used_ += piece;
      data += piece;
      length -= piece;
      if (used_ == kBlockSize && !Flush()) return false;
    }
    return true;
  }

  bool PutZeros(uint64_t length) {
    while (length > 0) {
      const size_t piece = std::min<uint64_t>(length, kBlockSize - used_);
      std::memset(block_.get() + used_, 0, piece);
      used_ += piece;
      length -= piece;
      if (used_ == kBlockSize && !Flush()) return false;
    }
    return true;
  }

  bool Flush() {
    if (used_ == 0) return true;
    if (!file_.WriteAt(offset_, block_.get(), static_cast<uint32_t>(used_))) return false;
    offset_ += used_;
    used_ = 0;
    return true;
  }

  bool Valid() const { return static_cast<bool>(block_); }

 private:
  static constexpr size_t kBlockSize = size_t{1} << 20;
  ReplacementFile& file_;
  ByteBlock block_;
  size_t used_ = 0;
  uint64_t offset_ = 0;
};

bool WritePatched(const uint8_t* script, uint32_t size, const std::vector<StcmTextEntry>& entries,
                  const std::vector<const DictItem*>& writes, ReplacementFile& file) {
  PatchedWriter out(file);
  if (!out.Valid()) return false;
  uint64_t pos = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const DictItem* item = writes[i];
    if (item == nullptr) continue;
    const StcmTextEntry& entry = entries[i];
    const uint64_t area = AreaInFile(entry, size);
    if (!out.Put(script + pos, entry.text - pos) ||
        !out.Put(reinterpret_cast<const uint8_t*>(item->chi), item->chiLength) ||
        !out.PutZeros(area - item->chiLength)) {
      return false;
    }
    pos = entry.text + area;
  }
  return out.Put(script + pos, size - pos) && out.Flush();
}

}  // namespace

bool CollectStcmEntries(const uint8_t* image, uint32_t size, std::vector<StcmTextEntry>* entries) {
  entries->clear();
  CollectSink sink(entries);
  return WalkStcmText(image, size, sink);
}

void PatchStcmEntries(uint8_t* image, uint32_t size, const std::vector<StcmTextEntry>& entries,
                      const HMRStringDict& dict, LogSink& log, StcmPatchCounts* counts) {
  std::vector<const DictItem*> writes;
  std::vector<size_t> refused;
  Decide(image, size, entries, dict, &writes, counts, &refused);
  for (size_t i = 0; i < entries.size(); ++i) {
    const DictItem* item = writes[i];
    if (item == nullptr) continue;
    uint8_t* text = image + entries[i].text;
    std::memcpy(text, item->chi, item->chiLength);
    std::memset(text + item->chiLength, 0, AreaInFile(entries[i], size) - item->chiLength);
  }
  LogRefused(image, entries, refused, log);
}

bool PatchStcmText(uint8_t* image, uint32_t size, const HMRStringDict& dict, LogSink& log,
                   StcmPatchCounts* counts) {
  std::vector<StcmTextEntry> entries;
  if (!CollectStcmEntries(image, size, &entries)) {
    *counts = StcmPatchCounts();
    return false;
  }
  PatchStcmEntries(image, size, entries, dict, log, counts);
  return true;
}

StcmInjectResult InjectStcmText(const char* scriptPath, const char* dictPath,
                                const char* outputPath, Reporter& report) {
  StcmInjectResult result;
  HMRStringDict dict;
  bool dictLoaded = false;
  // Loading the dictionary and reading and walking the script take about as long as each other.
  // The loader's problems wait, so that they come after the script's, as in the other injections.
  CollectingReporter dictProblems;
  std::thread loader([&] { dictLoaded = LoadInjectionDictionary(dictPath, dict, dictProblems); });
  FileImage script;
  std::vector<StcmTextEntry> entries;
  const bool read = LoadFileImage(scriptPath, &script, report);
  const bool isScript = read && CollectStcmEntries(script.data(), script.size, &entries);
  loader.join();
  if (!read) return result;
  if (!isScript) {
    report.Invalid(scriptPath, kNotStcmScript);
    return result;
  }
  for (const Problem& problem : dictProblems.problems) report.Report(problem);
  if (!dictLoaded) return result;

  // The image stays as read: the output is its bytes with the translated areas written in
  // between, composed a block at a time.
  std::vector<const DictItem*> writes;
  std::vector<size_t> refused;
  Decide(script.data(), script.size, entries, dict, &writes, &result.counts, &refused);
  result.patched = true;
  ReportDamagedEntries(dictPath, result.counts.damagedEntries, report);
  FileLogSink log(result.logPath);
  LogRefused(script.data(), entries, refused, log);
  if (!log.Flush()) report.CannotWrite(result.logPath, plat::LastErrorText());
  ReplacementFile output;
  if (!output.Open(outputPath, ReplacementFile::Folders::kMake) ||
      !WritePatched(script.data(), script.size, entries, writes, output) || !output.Commit()) {
    report.CannotWrite(outputPath, plat::LastErrorText());
    return result;
  }
  result.written = true;
  return result;
}
