// What the layouts' scans share: how the places a walk would hand over are judged, and when a
// proposal is worth making. One currency for every layout, so that their scores compare: a text
// is worth its length (up to a cap, less a little, so that the one- and two-byte "texts" numbers
// make are worth nothing), noise costs as much as a long text is worth.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "formats/layout.h"

namespace scan {

inline constexpr double kNoiseCost = 12;
inline constexpr double kLeastWorth = 16;

inline double TextWorth(uint32_t length) {
  return static_cast<double>(std::min<uint32_t>(length, 40)) - 1.5;
}

// The places of one proposal, as judged.
struct PlaceTally {
  uint32_t places = 0;   // everything the walk would hand over, empty places too
  uint32_t texts = 0;    // judged text
  uint32_t empties = 0;  // empty: a zero byte, or beyond the file
  uint32_t noise = 0;    // neither: bytes that are not text, or the tail of a longer string
  double worth = 0;      // of the texts, less the cost of the noise

  void Text(uint32_t length) {
    ++places;
    ++texts;
    worth += TextWorth(length);
  }
  void Empty() {
    ++places;
    ++empties;
  }
  void Noise() {
    ++places;
    ++noise;
    worth -= kNoiseCost;
  }
  // A proposal's strings must be mostly texts, and enough of them to say so: a few short ones
  // (two or three bytes) turn up in any noise.
  bool Convincing(uint32_t fewest = 3, double least = kLeastWorth) const {
    return texts >= fewest && noise * 8 <= texts && worth >= least;
  }
};

// The first byte at or after from that is not zero, or end: files of tables are often mostly
// zeros, so eight at a time.
inline uint64_t SkipZeros(const uint8_t* image, uint64_t from, uint64_t end) {
  while (from < end && (from & 7) != 0 && image[from] == 0) ++from;
  while (end - from >= 8) {
    uint64_t word;
    std::memcpy(&word, image + from, 8);
    if (word != 0) break;
    from += 8;
  }
  while (from < end && image[from] == 0) ++from;
  return from;
}

// Unused bytes are often filled with one byte that is no text (CC, FF, a control): four or more
// of them before a text end the string before it as a zero would.
inline constexpr uint32_t kFillerRun = 4;
inline bool IsFillerByte(uint8_t b) {
  return b >= 0x80 || (b != 0 && b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F;
}
inline bool FillerBefore(const uint8_t* image, uint64_t position) {
  if (position < kFillerRun || !IsFillerByte(image[position - 1])) return false;
  for (uint32_t k = 2; k <= kFillerRun; ++k) {
    if (image[position - k] != image[position - 1]) return false;
  }
  return true;
}

// Judges the place a fixed-layout walk (slots, record fields) hands over at position: a text
// begins there only after a zero byte (or at the start of the file), else it is the tail of a
// longer string, or after filler bytes.
// As the first place of a table (asFirst), what lies before it does not count.
inline void JudgePlace(const uint8_t* image, uint32_t size, uint64_t position,
                       const TextJudge& judge, PlaceTally* tally, bool asFirst = false) {
  if (position >= size || image[position] == 0) {
    tally->Empty();
    return;
  }
  if (!asFirst && position > 0 && image[position - 1] != 0 && !FillerBefore(image, position)) {
    tally->Noise();
    return;
  }
  const uint32_t length = judge.TextAt(image + position, image + size);
  if (length == 0) {
    tally->Noise();
  } else {
    tally->Text(length);
  }
}

}  // namespace scan
