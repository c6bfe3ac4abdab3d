// Owned byte blocks from calloc: large zeroed blocks come straight from the system as untouched
// zero pages, so a whole-file image costs no extra pass to clear it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

struct FreeDeleter {
  void operator()(void* p) const noexcept { std::free(p); }
};

template <typename T>
using CBlock = std::unique_ptr<T[], FreeDeleter>;

using ByteBlock = CBlock<uint8_t>;

// A zero-filled block of count elements, or null when it cannot be had (also on overflow).
template <typename T>
CBlock<T> AllocZeroed(size_t count) {
  if (count == 0) count = 1;
  return CBlock<T>(static_cast<T*>(std::calloc(count, sizeof(T))));
}

// A block whose bytes are not cleared first, for data that is written over in full.
inline ByteBlock AllocBytes(size_t count) {
  return ByteBlock(static_cast<uint8_t*>(std::malloc(count == 0 ? 1 : count)));
}
