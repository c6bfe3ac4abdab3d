// A large injection's patch in parts on several threads, with the outcome of one walk: the same
// bytes, the same log lines in the same order, the same counts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fileio/worker_pool.h"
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

// An input is patched in one part per core, each of at least this many bytes: below it a thread
// costs more than it saves.
inline constexpr uint32_t kBytesPerPatchPart = uint32_t{2} << 20;
// How many parts a walk over bytes bytes is patched in (1: one walk on the calling thread).
uint32_t PatchPartsFor(uint64_t bytes);
// The places at which the bytes from begin to end are cut into parts of about the same size:
// parts - 1 of them, ascending. Each layout moves a cut on to the first place where the parts
// share no byte.
std::vector<uint64_t> EvenSplits(uint64_t begin, uint64_t end, uint32_t parts);

// Runs part(0, log) .. part(parts - 1, ...) through RunInParts, then hands the later parts'
// refusals on to log in the order of the parts, so log receives them as from one walk; the counts
// are added up and the entry lists merged. The parts must read and write disjoint bytes. The
// dictionary's lookups are prepared first, so that every part only reads it.
using PatchPart = std::function<InjectCounts(uint32_t part, LogSink& log)>;
InjectCounts PatchInParts(const HMRStringDict& dict, LogSink& log, uint32_t parts,
                          const PatchPart& part);

// Test seam, process-wide: the parts one after the other on the calling thread, the last first,
// so that a cut where two parts share a byte shows in the outcome every time instead of by chance.
void SetPatchPartsLastFirst(bool on);
