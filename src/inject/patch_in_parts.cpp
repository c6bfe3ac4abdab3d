#include "inject/patch_in_parts.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "dict/string_dict.h"
#include "fileio/platform.h"
#include "inject/lookup_batch.h"

void DeferredLogSink::Refused(const TooLongText& refused) {
  places_.push_back({refused.length, refused.offset, refused.room, refused.translation,
                     refused.translationLength});
  texts_.append(refused.text, refused.length);
  texts_.push_back('\0');
}

void DeferredLogSink::HandTo(LogSink& log) const {
  size_t at = 0;
  for (const Place& place : places_) {
    log.Refused({texts_.data() + at, place.length, place.offset, place.room, place.translation,
                 place.translationLength});
    at += size_t{place.length} + 1;
  }
}

namespace {
std::atomic<bool> lastPartFirst{false};
}  // namespace

void SetPatchPartsLastFirst(bool on) {
  lastPartFirst = on;
}

uint32_t PatchPartsFor(uint64_t bytes) {
  // A walk too short for two parts asks the system nothing: inject-all walks thousands of them.
  if (bytes < uint64_t{2} * kBytesPerPatchPart) return 1;
  return static_cast<uint32_t>(
      std::clamp<uint64_t>(bytes / kBytesPerPatchPart, 1, plat::UsableProcessors()));
}

std::vector<uint64_t> EvenSplits(uint64_t begin, uint64_t end, uint32_t parts) {
  std::vector<uint64_t> splits;
  const uint64_t bytes = end > begin ? end - begin : 0;
  for (uint32_t k = 1; k < parts; ++k) splits.push_back(begin + bytes * k / parts);
  return splits;
}

InjectCounts PatchInParts(const HMRStringDict& dict, LogSink& log, uint32_t parts,
                          const PatchPart& part) {
  dict.PrepareLookups();
  parts = std::max(parts, 1U);
  std::vector<DeferredLogSink> laterLogs(parts - 1);
  std::vector<InjectCounts> counts(parts);
  auto run = [&](uint32_t k) { counts[k] = part(k, k == 0 ? log : laterLogs[k - 1]); };
  if (lastPartFirst) {
    for (uint32_t k = parts; k-- > 0;) run(k);
  } else {
    RunInParts(parts, run);
  }
  InjectCounts& total = counts[0];
  for (uint32_t k = 1; k < parts; ++k) {
    laterLogs[k - 1].HandTo(log);
    const InjectCounts& later = counts[k];
    total.lookedUp += later.lookedUp;
    total.translated += later.translated;
    total.blanked += later.blanked;
    total.notFound += later.notFound;
    total.tooLong += later.tooLong;
    total.damaged += later.damaged;
    total.damagedEntries.insert(total.damagedEntries.end(), later.damagedEntries.begin(),
                                later.damagedEntries.end());
    total.utf8Entries.insert(total.utf8Entries.end(), later.utf8Entries.begin(),
                             later.utf8Entries.end());
  }
  SortOnce(&total.damagedEntries);
  SortOnce(&total.utf8Entries);
  return std::move(total);
}
