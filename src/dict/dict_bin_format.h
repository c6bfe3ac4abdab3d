// The binary dictionary's layout, for its reader and its writer (both in dict_bin.cpp):
// a head of the tag and the entry count N, N records, then one block of texts. A record holds
// the offsets of its ENG, CHI and Remark00 texts from the block's start, then their lengths.
// Every number is 32-bit little-endian. The writer puts a zero byte behind each text; the reader
// asks only that every text lie inside the block.
#pragma once

#include <cstdint>

namespace dict_bin {

inline constexpr uint32_t kTag = 1;
inline constexpr uint32_t kTagField = 0;
inline constexpr uint32_t kCountField = 4;
inline constexpr uint32_t kHeadSize = 8;

inline constexpr uint32_t kTextsPerRecord = 3;  // ENG, CHI, Remark00
inline constexpr uint32_t kRecordSize = 24;
// Fields of a record, text 0 to 2.
constexpr uint32_t OffsetField(uint32_t text) {
  return 4 * text;
}
constexpr uint32_t LengthField(uint32_t text) {
  return 4 * (kTextsPerRecord + text);
}
static_assert(LengthField(kTextsPerRecord) == kRecordSize);

}  // namespace dict_bin
