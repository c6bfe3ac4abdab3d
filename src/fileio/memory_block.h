// Owned byte blocks from calloc: large zeroed blocks come straight from the system as untouched
// zero pages, so a whole-file image costs no extra pass to clear it.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

struct FreeDeleter {
  void operator()(void* p) const noexcept { std::free(p); }
};

template <typename T>
using CBlock = std::unique_ptr<T[], FreeDeleter>;

using ByteBlock = CBlock<uint8_t>;

// Blocks of this size or more are whole-file images, dictionaries and their tables.
inline constexpr size_t kLargeBlock = size_t{8} << 20;

// Asks for huge pages behind a large block, where the system gives them on request: filling a
// fresh block of hundreds of megabytes then takes one page fault per 2 MiB instead of one per
// 4 KiB, which is most of the cost of reading a large file into it. Only advice: nothing changes
// when it is refused.
inline void AdviseLargeBlock(void* p, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE) && defined(__GLIBC__)
  if (p == nullptr || bytes < kLargeBlock) return;
  // All of the block's mapping, to the last byte the allocator reserved for it: advice for a
  // part only would split the mapping in two, and a block must stay one mapping to grow without
  // a copy (ResizeBlock).
  constexpr uintptr_t kPage = 4096;
  const auto begin = reinterpret_cast<uintptr_t>(p) & ~(kPage - 1);
  const uintptr_t end =
      (reinterpret_cast<uintptr_t>(p) + ::malloc_usable_size(p) + kPage - 1) & ~(kPage - 1);
  ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

// Blocks from this size on come from the system as fresh pages of their own (the C library's
// threshold for that, unless it has moved it up).
inline constexpr size_t kFreshPagesBlock = size_t{128} << 10;

// Makes the pages of a block that is about to be written over in full present in one call: a fresh
// page costs a fault of its own at its first touch, and on a virtual machine such a fault costs
// several times what taking the pages in together does. Large blocks get huge pages instead
// (AdviseLargeBlock). Only advice: nothing changes when it is refused.
inline void PrepareFullWrite(void* p, size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE) && defined(__GLIBC__)
  if (p == nullptr || bytes < kFreshPagesBlock || bytes >= kLargeBlock) return;
  constexpr uintptr_t kPage = 4096;
  const auto begin = (reinterpret_cast<uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kPage - 1);
  if (end <= begin) return;
  const int kept = errno;  // a refusal is no failure of the caller's
  ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
  errno = kept;
#else
  (void)p;
  (void)bytes;
#endif
}

// A zero-filled block of count elements, or null when it cannot be had (also on overflow).
template <typename T>
CBlock<T> AllocZeroed(size_t count) {
  if (count == 0) count = 1;
  CBlock<T> block(static_cast<T*>(std::calloc(count, sizeof(T))));
  if (block && count <= SIZE_MAX / sizeof(T)) AdviseLargeBlock(block.get(), count * sizeof(T));
  return block;
}

// A block whose bytes are not cleared first, for data that is written over in full.
inline ByteBlock AllocBytes(size_t count) {
  ByteBlock block(static_cast<uint8_t*>(std::malloc(count == 0 ? 1 : count)));
  AdviseLargeBlock(block.get(), count);
  return block;
}

// A block of count elements whose bytes are not cleared first, or null.
template <typename T>
CBlock<T> AllocUninitialized(size_t count) {
  if (count == 0) count = 1;
  if (count > SIZE_MAX / sizeof(T)) return CBlock<T>();
  CBlock<T> block(static_cast<T*>(std::malloc(count * sizeof(T))));
  AdviseLargeBlock(block.get(), count * sizeof(T));
  return block;
}

// Resizes a block to count elements, keeping the elements it had up to the smaller size;
// elements past the old size hold whatever the allocator leaves there. A large block grows in
// place or by remapping its pages, without copying its bytes. On failure (also on overflow) the
// block stays as it was and false is returned.
template <typename T>
bool ResizeBlock(CBlock<T>& block, size_t count) {
  if (count == 0) count = 1;
  if (count > SIZE_MAX / sizeof(T)) return false;
  void* resized = std::realloc(block.get(), count * sizeof(T));
  if (resized == nullptr) return false;
  (void)block.release();  // realloc has taken the old block over
  block.reset(static_cast<T*>(resized));
  AdviseLargeBlock(resized, count * sizeof(T));
  return true;
}

// An allocator for std::vector holding a large table: its blocks get the same advice as the
// blocks above, so a table of many megabytes fills with a page fault per 2 MiB. Throws
// std::bad_alloc as std::allocator does.
template <typename T>
struct LargeBlockAllocator {
  using value_type = T;
  LargeBlockAllocator() = default;
  template <typename U>
  explicit LargeBlockAllocator(const LargeBlockAllocator<U>&) {}
  T* allocate(size_t count) {
    if (count > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    void* block = std::malloc(count * sizeof(T));
    if (block == nullptr) throw std::bad_alloc();
    AdviseLargeBlock(block, count * sizeof(T));
    return static_cast<T*>(block);
  }
  void deallocate(T* block, size_t) { std::free(block); }
  template <typename U>
  bool operator==(const LargeBlockAllocator<U>&) const {
    return true;
  }
};
