// The test executable's own operator new and delete: each block carries its size in front, so
// the meter knows what a delete gives back. Every form but the aligned ones is replaced, since a
// sanitizer's runtime brings its own of each and none may be paired with ours.
#include "support/alloc_meter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

constexpr size_t kHeader = alignof(std::max_align_t);

std::atomic<size_t> g_held{0};
std::atomic<size_t> g_peak{0};
std::atomic<size_t> g_base{0};
std::atomic<size_t> g_allocations{0};

}  // namespace

namespace alloc_meter {

void Start() {
  g_base = g_held.load();
  g_peak = g_held.load();
  g_allocations = 0;
}

Figures Read() {
  const size_t base = g_base.load();
  const size_t peak = g_peak.load();
  return Figures{peak > base ? peak - base : 0, g_allocations.load()};
}

}  // namespace alloc_meter

void* operator new(size_t size) {
  void* block = std::malloc(size + kHeader);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<size_t*>(block) = size;
  const size_t held = g_held.fetch_add(size) + size;
  size_t peak = g_peak.load();
  while (held > peak && !g_peak.compare_exchange_weak(peak, held)) {
  }
  ++g_allocations;
  return static_cast<char*>(block) + kHeader;
}

void operator delete(void* pointer) noexcept {
  if (pointer == nullptr) return;
  void* block = static_cast<char*>(pointer) - kHeader;
  g_held.fetch_sub(*static_cast<size_t*>(block));
  std::free(block);
}

void operator delete(void* pointer, size_t) noexcept {
  operator delete(pointer);
}

void* operator new[](size_t size) {
  return operator new(size);
}

void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return operator new(size, std::nothrow);
}

void operator delete[](void* pointer) noexcept {
  operator delete(pointer);
}

void operator delete[](void* pointer, size_t) noexcept {
  operator delete(pointer);
}

void operator delete(void* pointer, const std::nothrow_t&) noexcept {
  operator delete(pointer);
}

void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
  operator delete(pointer);
}
