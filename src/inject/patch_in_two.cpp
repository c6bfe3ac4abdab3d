/*
 * Part 0 writes to the caller's log while part 1 gathers its refusals in a sink of its own, so the
 * threads share no log. Once both are done, the kept refusals follow part 0's and the second
 * counts are folded into the first.
 */
#include "inject/patch_in_two.h"

#include <atomic>
#include <system_error>
#include <thread>

#include "dict/string_dict.h"
#include "inject/lookup_batch.h"

void DeferredLogSink::Refused(const TooLongText& refused) {
  // No pointer into texts_ is kept, since appending may move its buffer.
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
    // Texts of lengths 3 and 5 start at 0 and 4.
    at += size_t{place.length} + 1;
  }
}

namespace {
std::atomic<bool> secondPartFirst{false};
}  // namespace

void SetPatchSecondPartFirst(bool on) {
  secondPartFirst = on;
}

bool PatchesInTwo(uint32_t size) {
  // An unknown core count is reported as 0 and so means one walk.
  return size >= kBytesForTwoPatches && std::thread::hardware_concurrency() >= 2;
}

InjectCounts PatchInTwoParts(const HMRStringDict& dict, LogSink& log, const PatchPart& part) {
  dict.PrepareLookups();
  DeferredLogSink secondLog;
  InjectCounts second;
  const bool secondFirst = secondPartFirst;
  bool secondDone = false;
  std::thread secondThread;
  if (secondFirst) {
    second = part(1, secondLog);
    secondDone = true;
  } else {
    try {
      secondThread = std::thread([&] { second = part(1, secondLog); });
      // Stays false when the thread constructor throws, so part 1 runs below.
      secondDone = true;
    } catch (const std::system_error&) {
      // No second thread: the parts one after the other, with the same outcome.
    }
  }
  InjectCounts counts = part(0, log);
  // Until this join the other thread may still be writing second and secondLog.
  if (secondThread.joinable()) secondThread.join();
  if (!secondDone) second = part(1, secondLog);
  secondLog.HandTo(log);
  counts.lookedUp += second.lookedUp;
  counts.translated += second.translated;
  counts.blanked += second.blanked;
  counts.notFound += second.notFound;
  counts.tooLong += second.tooLong;
  counts.damaged += second.damaged;
  counts.damagedEntries.insert(counts.damagedEntries.end(), second.damagedEntries.begin(),
                               second.damagedEntries.end());
  // Both parts can meet the same entry: {2, 7} and {2, 5} become {2, 5, 7}.
  SortOnce(&counts.damagedEntries);
  counts.utf8Entries.insert(counts.utf8Entries.end(), second.utf8Entries.begin(),
                            second.utf8Entries.end());
  SortOnce(&counts.utf8Entries);
  return counts;
}
