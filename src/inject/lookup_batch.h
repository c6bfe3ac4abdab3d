// The injection cores look their strings up a batch at a time, ahead of patching them: the
// searches of a batch wait on memory side by side, and the translations are asked for before
// they are copied. A core may put a string into a batch only when no patch of an earlier string
// in it can change that string's bytes, so every lookup sees what it would one string at a time.
#pragma once

#include <cstdint>

#include "dict/string_dict.h"

class LookupBatch {
 public:
  static constexpr uint32_t kSize = HMRStringDict::kLookupBatch;

  bool Full() const { return count_ == kSize; }
  uint32_t Count() const { return count_; }
  void Add(const char* key) { keys_[count_++] = key; }
  void Clear() { count_ = 0; }

  // Looks every string up; the entries and then their translations are fetched ahead.
  void LookUp(const HMRStringDict& dict) {
    dict.FindItems(keys_, count_, items_);
    for (uint32_t k = 0; k < count_; ++k) Prefetch(items_[k]);
    for (uint32_t k = 0; k < count_; ++k) {
      if (items_[k] != nullptr) Prefetch(items_[k]->chi);
    }
  }
  const DictItem* Item(uint32_t k) const { return items_[k]; }

 private:
  // Only a hint: it never faults, whatever the address.
  static void Prefetch(const void* p) {
#if defined(__GNUC__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
  }

  const char* keys_[kSize];
  DictItem* items_[kSize];
  uint32_t count_ = 0;
};
