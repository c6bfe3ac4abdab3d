// Commands 6 and 8: translations written back into slot tables and runs of packed strings.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "inject/inject_log.h"
#include "inject/inject_result.h"
#include "inject/string_groups.h"

class HMRStringDict;

// Commands 6 and 8 (see RunInjection). The caller refuses a stride of 0; here it patches nothing.
InjectResult InjectStrideText(const char* gamePath, uint32_t stride, uint32_t start,
                              const char* dictPath, const char* outputPath, Reporter& report);
InjectResult InjectPackedText(const char* gamePath, uint32_t start, uint32_t length,
                              const char* dictPath, const char* outputPath, bool align,
                              Reporter& report);

// The cores work on an image of size bytes followed by at least one zero byte (a FileImage has
// four), so that every string found in it ends. They change nothing at or beyond size and report
// each translation that does not fit to log.

// Command 6: the string at start, start + stride, ... (while the walked distance is below size
// and the position inside the file) is replaced by its translation. A translation longer than
// the string needs room for itself and a zero within stride bytes and before the end of the
// file. A stride of 0 patches nothing.
InjectCounts PatchStrideText(uint8_t* image, uint32_t size, uint32_t stride, uint32_t start,
                             const HMRStringDict& dict, LogSink& log);

// Command 8: every string that begins in [start, start + length), cut at the end of the file, is
// replaced by its translation when that fits the string's room: its length, or with align its
// length rounded up to a multiple of 4, and never past the end of the file.
InjectCounts PatchPackedText(uint8_t* image, uint32_t size, uint32_t start, uint32_t length,
                             bool align, const HMRStringDict& dict, LogSink& log);

// Both in parts on several threads (which the two above do for large inputs), a part from each
// split (ascending) on: from the first slot, or the first place the walk reaches, at or past it,
// where two parts touch no byte of each other; for a slot table, the first slot whose byte
// before it is a zero. The outcome is that of the one walk above.
InjectCounts PatchStrideTextInParts(uint8_t* image, uint32_t size, uint32_t stride, uint32_t start,
                                    const HMRStringDict& dict, LogSink& log,
                                    const std::vector<uint64_t>& splits);
InjectCounts PatchPackedTextInParts(uint8_t* image, uint32_t size, uint32_t start, uint32_t length,
                                    bool align, const HMRStringDict& dict, LogSink& log,
                                    const std::vector<uint64_t>& splits);

// Command 8 as InjectPackedText runs it, in two steps with the outcome of PatchPackedText: the
// walk grouped (which needs no dictionary, so it is done while the dictionary loads), then every
// string of it patched, in parts on several threads, a part from the first string at or past each
// split (ascending; none: one part). In process, with no load beside it, PatchPackedText's lookups
// as it walks are quicker.
// The walk stops, and gives a walk that is not Complete, once stop (when given) turns true before
// it reaches the middle of its range; it looks every kStopLooks strings.
StringGroups WalkPackedText(const uint8_t* image, uint32_t size, uint32_t start, uint32_t length,
                            bool align, const std::atomic<bool>* stop = nullptr);
inline constexpr uint32_t kStopLooks = 4096;
InjectCounts PatchPackedWalk(uint8_t* image, uint32_t size, bool align, StringGroups& walk,
                             const HMRStringDict& dict, LogSink& log,
                             const std::vector<uint64_t>& splits);

// The longest translation, in bytes, that command 6 writes over the string of length bytes at
// pos < size: the slot less the terminating zero, cut at the end of the file, unless the string
// itself is longer.
inline uint64_t SlotRoom(uint64_t length, uint32_t stride, uint32_t size, uint64_t pos) {
  return std::max(length, std::min<uint64_t>(stride, size - pos) - 1);
}

// The room a packed string takes: its length, or with align its length rounded up to a multiple
// of 4 (the next string begins there).
inline uint64_t PackedSpan(uint64_t length, bool align) {
  return align && (length & 3) != 0 ? (length | 3) + 1 : length;
}

// The longest translation that command 8 writes over the string of length bytes at pos < size:
// its span less the terminating zero, cut at the end of the file, or its own length.
inline uint64_t PackedRoom(uint64_t length, bool align, uint32_t size, uint64_t pos) {
  return std::max(length, std::min<uint64_t>(PackedSpan(length, align), size - pos) - 1);
}
