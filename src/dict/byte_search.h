// Byte searches of the TXT reader and the file checks, over images far larger than any cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dict_internal {

// n bytes at a against n bytes at b, n at least 8, eight at a time (the last eight overlapping
// the ones before): markers are short, and a call to memcmp per candidate costs more.
inline bool EqualBytes(const uint8_t* a, const uint8_t* b, size_t n) {
  uint64_t x;
  uint64_t y;
  for (size_t k = 0; k + 8 < n; k += 8) {
    std::memcpy(&x, a + k, 8);
    std::memcpy(&y, b + k, 8);
    if (x != y) return false;
  }
  std::memcpy(&x, a + n - 8, 8);
  std::memcpy(&y, b + n - 8, 8);
  return x == y;
}

// The first occurrence of needle in [from, limit), or null.
const uint8_t* FindBytes(const uint8_t* from, const uint8_t* limit, const char* needle,
                         size_t needleLength);

}  // namespace dict_internal
