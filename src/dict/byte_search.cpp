#include "dict/byte_search.h"

#include <algorithm>
#include <cstring>
#include <functional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dict_internal {

const uint8_t* FindBytes(const uint8_t* from, const uint8_t* limit, const char* needle,
                         size_t needleLength) {
  if (from >= limit || static_cast<size_t>(limit - from) < needleLength) return nullptr;
  const auto* n = reinterpret_cast<const uint8_t*>(needle);
#if defined(__SSE2__)
  if (needleLength >= 2) {
    // Sixteen places at a time: those where the needle's first and last bytes both match are
    // compared in full. The markers begin and end with bytes that seldom stand that far apart
    // in a text, so nearly every block is passed by two compares. Every load stays before
    // limit: the last block starts at most at limit - needleLength - 15.
    const __m128i first = _mm_set1_epi8(static_cast<char>(n[0]));
    const __m128i last = _mm_set1_epi8(static_cast<char>(n[needleLength - 1]));
    const uint8_t* const lastStart = limit - needleLength;
    const uint8_t* p = from;
    for (; lastStart - p >= 15; p += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + needleLength - 1));
      auto mask = static_cast<uint32_t>(
          _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
      while (mask != 0) {
        const uint8_t* at = p + __builtin_ctz(mask);
        if (needleLength >= 8 ? EqualBytes(at, n, needleLength)
                              : std::memcmp(at, n, needleLength) == 0) {
          return at;
        }
        mask &= mask - 1;
      }
    }
    for (; p <= lastStart; ++p) {
      if (p[0] == n[0] && std::memcmp(p + 1, n + 1, needleLength - 1) == 0) return p;
    }
    return nullptr;
  }
#endif
  // Without SSE2, or for a single byte: the standard library's searches, the same on every
  // system (memmem is not everywhere).
  if (needleLength == 1) {
    return static_cast<const uint8_t*>(std::memchr(from, n[0], static_cast<size_t>(limit - from)));
  }
  const uint8_t* at =
      std::search(from, limit, std::boyer_moore_horspool_searcher(n, n + needleLength));
  return at == limit ? nullptr : at;
}

}  // namespace dict_internal
