#include "dict/text_hash_index.h"

#include <algorithm>
#include <cstring>

#include "fileio/prefetch.h"

namespace {

// Keys and entries handled side by side: their slots and texts are fetched together.
constexpr uint32_t kBatch = 32;

const char* EngOf(const DictItem& item) {
  return item.eng != nullptr ? item.eng : "";
}

// Any fast mix serves: texts of one script or dictionary are not chosen against it, and a poor
// spread only costs probes, never a wrong answer (every hit is compared in full).
uint64_t HashText(const char* text, uint32_t length) {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15u;
  uint64_t h = kMul ^ (uint64_t{length} * 0xC2B2AE3D27D4EB4Fu);
  for (; length >= 8; text += 8, length -= 8) {
    uint64_t word;
    std::memcpy(&word, text, 8);
    h = (h ^ word) * kMul;
    h ^= h >> 32;
  }
  if (length != 0) {
    uint64_t word = 0;
    std::memcpy(&word, text, length);
    h = (h ^ word) * kMul;
    h ^= h >> 32;
  }
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9u;
  return h ^ (h >> 32);
}

uint32_t TagOf(uint64_t hash) {
  return static_cast<uint32_t>(hash >> 32);
}

}  // namespace

bool TextHashIndex::Build(const HMRStringDict& dict) {
  slots_.reset();
  items_ = dict.ItemTable();
  const uint32_t count = items_ != nullptr ? dict.ItemCount() : 0;
  // At most two thirds of the slots taken keeps probe runs short, mostly inside a cache line.
  uint64_t slots = 16;
  while (slots < uint64_t{count} + count / 2) slots *= 2;
  CBlock<uint64_t> table = AllocZeroed<uint64_t>(slots);
  if (!table) return false;
  const uint64_t mask = slots - 1;
  const char* previous = nullptr;
  for (uint32_t first = 0; first < count; first += kBatch) {
    const uint32_t batch = std::min(count - first, kBatch);
    uint64_t hashes[kBatch];
    for (uint32_t k = 0; k < batch; ++k) {
      const char* eng = EngOf(items_[first + k]);
      if (previous != nullptr && std::strcmp(previous, eng) >= 0) return false;
      previous = eng;
      hashes[k] = HashText(eng, static_cast<uint32_t>(std::strlen(eng)));
      PrefetchHint(&table[hashes[k] & mask]);
    }
    for (uint32_t k = 0; k < batch; ++k) {
      uint64_t at = hashes[k] & mask;
      while (table[at] != 0) at = (at + 1) & mask;
      table[at] = uint64_t{TagOf(hashes[k])} << 32 | (uint64_t{first} + k + 1);
    }
  }
  slots_ = std::move(table);
  mask_ = mask;
  return true;
}

const DictItem* TextHashIndex::Find(const char* key, uint32_t length, uint64_t hash,
                                    uint64_t slot) const {
  for (;; slot = (slot + 1) & mask_) {
    const uint64_t value = slots_[slot];
    if (value == 0) return nullptr;
    if (static_cast<uint32_t>(value >> 32) != TagOf(hash)) continue;
    const DictItem& item = items_[static_cast<uint32_t>(value) - 1];
    // An entry's text holds engLength bytes and its terminator, and a text equal to the key is
    // at least as long: the compare stays inside it.
    const char* eng = EngOf(item);
    const uint32_t engLength = item.eng != nullptr ? item.engLength : 0;
    if (engLength >= length && std::memcmp(eng, key, length) == 0 && eng[length] == '\0') {
      return &item;
    }
  }
}

void TextHashIndex::FindItems(const char* const* keys, const uint32_t* lengths, uint32_t count,
                              const DictItem** found) const {
  for (uint32_t first = 0; first < count; first += kBatch) {
    const uint32_t batch = std::min(count - first, kBatch);
    const char* trimmed[kBatch];
    uint32_t trimmedLength[kBatch];
    uint64_t hashes[kBatch];
    for (uint32_t k = 0; k < batch; ++k) {
      const char* key = keys[first + k];
      trimmed[k] = nullptr;
      if (key == nullptr || !slots_) continue;
      uint32_t end =
          lengths != nullptr ? lengths[first + k] : static_cast<uint32_t>(std::strlen(key));
      while (end > 0 && key[end - 1] == ' ') --end;
      uint32_t begin = 0;
      while (begin < end && key[begin] == ' ') ++begin;
      trimmed[k] = key + begin;
      trimmedLength[k] = end - begin;
      hashes[k] = HashText(trimmed[k], trimmedLength[k]);
      PrefetchHint(&slots_[hashes[k] & mask_]);
    }
    // The first slot of each key, then the entry it names: most keys are decided by these.
    for (uint32_t k = 0; k < batch; ++k) {
      if (trimmed[k] == nullptr) continue;
      const uint64_t value = slots_[hashes[k] & mask_];
      if (value != 0 && static_cast<uint32_t>(value >> 32) == TagOf(hashes[k])) {
        PrefetchHint(&items_[static_cast<uint32_t>(value) - 1]);
      }
    }
    for (uint32_t k = 0; k < batch; ++k) {
      if (trimmed[k] == nullptr) continue;
      const uint64_t value = slots_[hashes[k] & mask_];
      if (value != 0 && static_cast<uint32_t>(value >> 32) == TagOf(hashes[k])) {
        PrefetchHint(items_[static_cast<uint32_t>(value) - 1].eng);
      }
    }
    for (uint32_t k = 0; k < batch; ++k) {
      found[first + k] = trimmed[k] == nullptr
                             ? nullptr
                             : Find(trimmed[k], trimmedLength[k], hashes[k], hashes[k] & mask_);
    }
  }
}
