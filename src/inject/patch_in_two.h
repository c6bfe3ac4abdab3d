// A large injection's patch in two parts on two threads, with the outcome of one walk: the same
// bytes, the same log lines in the same order, the same counts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "inject/inject_log.h"
#include "inject/inject_result.h"

class HMRStringDict;

// Keeps the refused strings of a part whose log lines must follow those of an earlier part. Each
// text is copied when it is handed over: a later patch of the same part may change the bytes
// behind a string that ran on past its own place.
class DeferredLogSink final : public LogSink {
 public:
  void Refused(const TooLongText& refused) override;
  // Hands every kept string on to log, in the order they came.
  void HandTo(LogSink& log) const;

 private:
  struct Place {
    uint32_t length;
    uint64_t offset;
    uint64_t room;
    const char* translation;  // the dictionary's, which outlives the run
    uint32_t translationLength;
  };
  std::string texts_;  // each text and a zero behind it
  std::vector<Place> places_;
};

// Inputs at least this large are patched in two parts, where the machine has two cores: below it
// a second thread costs more than it saves.
inline constexpr uint32_t kBytesForTwoPatches = uint32_t{4} << 20;
bool PatchesInTwo(uint32_t size);

// Runs part(0, log) on the calling thread and part(1, ...) beside it (after it, where no thread
// can be had), then hands part 1's refusals on to log, so log receives them as from one walk; the
// counts are added up and the entry lists merged. The two parts must read and write disjoint
// bytes. The dictionary's lookups are prepared first, so that both parts only read it.
using PatchPart = std::function<InjectCounts(int part, LogSink& log)>;
InjectCounts PatchInTwoParts(const HMRStringDict& dict, LogSink& log, const PatchPart& part);

// Test seam, process-wide: the second part wholly before the first, on the calling thread, so
// that a split where the parts share a byte shows in the outcome every time instead of by chance.
void SetPatchSecondPartFirst(bool on);
