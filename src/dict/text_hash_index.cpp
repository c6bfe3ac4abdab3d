#include "dict/text_hash_index.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "dict/dict_internal.h"
#include "fileio/platform.h"
#include "fileio/prefetch.h"
#include "fileio/worker_pool.h"

namespace {

// Keys and entries handled side by side: their slots and texts are fetched together.
constexpr uint32_t kBatch = 32;

const char* EngOf(const DictItem& item) {
  return item.eng != nullptr ? item.eng : "";
}

}  // namespace

// Any fast mix serves: texts of one script or dictionary are not chosen against it, and a poor
// spread only costs probes, never a wrong answer (every hit is compared in full).
uint64_t TextHashIndex::Hash(const char* text, uint32_t length) {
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

namespace {

uint32_t TagOf(uint64_t hash) {
  return static_cast<uint32_t>(hash >> 32);
}

// Whether an entry's ENG text is the key.
bool EngEquals(const DictItem& item, const char* key, uint32_t length) {
  return TextHashIndex::TextIsKey(EngOf(item), item.eng != nullptr ? item.engLength : 0, key,
                                  length);
}

}  // namespace

namespace {

// Below this many entries one thread builds the index faster than threads start.
constexpr uint32_t kEntriesPerPart = 64 * 1024;
// Entries a part's slots may push past its last slot before the parts give way to one thread.
constexpr uint32_t kSpillRoom = 4096;

uint64_t SlotValue(uint64_t hash, uint32_t index) {
  return uint64_t{TagOf(hash)} << 32 | (uint64_t{index} + 1);
}

}  // namespace

bool TextHashIndex::Build(const HMRStringDict& dict, uint32_t parts) {
  slots_.reset();
  items_ = dict.ItemTable();
  const uint32_t count = items_ != nullptr ? dict.ItemCount() : 0;
  // At most two thirds of the slots taken keeps probe runs short, mostly inside a cache line.
  uint64_t slots = 16;
  while (slots < uint64_t{count} + count / 2) slots *= 2;
  CBlock<uint64_t> table = AllocZeroed<uint64_t>(slots);
  if (!table) return false;
  const uint64_t mask = slots - 1;
  if (parts == 0) parts = std::min(plat::UsableProcessors(), count / kEntriesPerPart);
  parts = static_cast<uint32_t>(std::min<uint64_t>(parts, count / 2));
  if (parts < 2 ? !FillOnOneThread(table.get(), mask, count)
                : !FillInParts(table.get(), mask, count, parts)) {
    return false;
  }
  slots_ = std::move(table);
  mask_ = mask;
  itemCount_ = count;
  return true;
}

bool TextHashIndex::FillOnOneThread(uint64_t* table, uint64_t mask, uint32_t count) const {
  const char* previous = nullptr;
  for (uint32_t first = 0; first < count; first += kBatch) {
    const uint32_t batch = std::min(count - first, kBatch);
    uint64_t hashes[kBatch];
    for (uint32_t k = 0; k < batch; ++k) {
      const char* eng = EngOf(items_[first + k]);
      if (previous != nullptr && std::strcmp(previous, eng) >= 0) return false;
      previous = eng;
      hashes[k] = Hash(eng, static_cast<uint32_t>(std::strlen(eng)));
      PrefetchHint(&table[hashes[k] & mask]);
    }
    for (uint32_t k = 0; k < batch; ++k) {
      uint64_t at = hashes[k] & mask;
      while (table[at] != 0) at = (at + 1) & mask;
      table[at] = SlotValue(hashes[k], first + k);
    }
  }
  return true;
}

// One thread puts the entries into the slots in their order, each at the first free slot from
// its own on. Here each part owns a range of slots and puts there, in the same order, the
// entries whose own slot is in it; what would run past its range waits. Then, on one thread, the
// waiting entries are put in and every run of taken slots that crosses a range's edge is put
// again in the entries' order: the slots taken are the same whatever the order (as always with
// this probing), and a run's entries are exactly those whose own slot lies in it.
bool TextHashIndex::FillInParts(uint64_t* table, uint64_t mask, uint32_t count,
                                uint32_t parts) const {
  CBlock<uint64_t> hashes = AllocUninitialized<uint64_t>(count);
  // The entries grouped by the range their own slot is in, each group in the entries' order,
  // with their hashes: a range's thread then reads them front to back.
  struct Grouped {
    uint64_t hash;
    uint64_t index;
  };
  CBlock<Grouped> grouped = AllocUninitialized<Grouped>(count);
  CBlock<uint32_t> spills = AllocUninitialized<uint32_t>(size_t{parts} * kSpillRoom);
  // counts[part * parts + range]: the entries of a part of the entries whose slot is in range.
  std::vector<uint64_t> counts;
  std::vector<uint32_t> spilled;
  try {
    counts.assign(size_t{parts} * parts, 0);
    spilled.assign(parts, 0);
  } catch (const std::bad_alloc&) {
    return FillOnOneThread(table, mask, count);
  }
  if (!hashes || !grouped || !spills) return FillOnOneThread(table, mask, count);
  const uint64_t slots = mask + 1;
  int bits = 0;
  while ((uint64_t{1} << bits) < slots) ++bits;
  // Range r holds the slots s with r <= s * parts / slots < r + 1.
  const auto rangeOf = [bits, parts](uint64_t slot) {
    return static_cast<uint32_t>((slot * parts) >> bits);
  };
  const auto edge = [slots, parts](uint32_t range) {
    return (uint64_t{range} * slots + parts - 1) / parts;
  };
  const auto firstOf = [count, parts](uint32_t part) {
    return static_cast<uint32_t>(uint64_t{count} * part / parts);
  };
  std::atomic<bool> ascending{true};
  RunInParts(parts, [&](uint32_t part) {
    const uint32_t first = firstOf(part);
    const uint32_t end = firstOf(part + 1);
    uint64_t* const counted = counts.data() + size_t{part} * parts;
    const char* previous = first != 0 ? EngOf(items_[first - 1]) : nullptr;
    for (uint32_t i = first; i < end; ++i) {
      const char* eng = EngOf(items_[i]);
      if (previous != nullptr && std::strcmp(previous, eng) >= 0) {
        ascending = false;
        return;
      }
      previous = eng;
      hashes[i] = Hash(eng, static_cast<uint32_t>(std::strlen(eng)));
      ++counted[rangeOf(hashes[i] & mask)];
    }
  });
  if (!ascending) return false;
  // Where each part's entries of each range go: the ranges in order, within one the parts.
  std::vector<uint64_t> groupStart(size_t{parts} + 1, 0);
  uint64_t at = 0;
  for (uint32_t range = 0; range < parts; ++range) {
    groupStart[range] = at;
    for (uint32_t part = 0; part < parts; ++part) {
      const uint64_t n = counts[size_t{part} * parts + range];
      counts[size_t{part} * parts + range] = at;
      at += n;
    }
  }
  groupStart[parts] = at;
  RunInParts(parts, [&](uint32_t part) {
    uint64_t* const next = counts.data() + size_t{part} * parts;
    for (uint32_t i = firstOf(part); i < firstOf(part + 1); ++i) {
      grouped[next[rangeOf(hashes[i] & mask)]++] = Grouped{hashes[i], i};
    }
  });
  RunInParts(parts, [&](uint32_t range) {
    const uint64_t high = edge(range + 1);
    // The fresh table's pages are written first: read first, they are mapped to the system's
    // page of zeros and then faulted again at the first write, every thread's processor told.
    std::memset(static_cast<void*>(table + edge(range)), 0, (high - edge(range)) * sizeof *table);
    uint32_t* const waiting = spills.get() + size_t{range} * kSpillRoom;
    const uint64_t end = groupStart[range + 1];
    for (uint64_t g = groupStart[range]; g < end; ++g) {
      if (g + 16 < end) PrefetchHint(&table[grouped[g + 16].hash & mask]);
      const uint64_t hash = grouped[g].hash;
      const auto i = static_cast<uint32_t>(grouped[g].index);
      uint64_t slot = hash & mask;
      while (slot < high && table[slot] != 0) ++slot;
      if (slot < high) {
        table[slot] = SlotValue(hash, i);
      } else if (spilled[range] < kSpillRoom) {
        waiting[spilled[range]++] = i;
      } else {
        spilled[range] = UINT32_MAX;  // too many: one thread does it all
        return;
      }
    }
  });
  for (uint32_t range = 0; range < parts; ++range) {
    if (spilled[range] == UINT32_MAX) {
      std::fill(table, table + slots, uint64_t{0});
      return FillOnOneThread(table, mask, count);
    }
  }
  for (uint32_t range = 0; range < parts; ++range) {
    for (uint32_t k = 0; k < spilled[range]; ++k) {
      const uint32_t i = spills[size_t{range} * kSpillRoom + k];
      uint64_t slot = edge(range + 1) & mask;
      while (table[slot] != 0) slot = (slot + 1) & mask;
      table[slot] = SlotValue(hashes[i], i);
    }
  }
  std::vector<uint32_t> run;
  try {
    for (uint32_t range = 0; range < parts; ++range) {
      const uint64_t from = edge(range);
      if (table[from] == 0 || table[(from - 1) & mask] == 0) continue;
      // A third of the slots at least are free: both walks end.
      uint64_t start = from;
      while (table[(start - 1) & mask] != 0) start = (start - 1) & mask;
      run.clear();
      for (uint64_t slot = start; table[slot] != 0; slot = (slot + 1) & mask) {
        run.push_back(static_cast<uint32_t>(table[slot]) - 1);
        table[slot] = 0;
      }
      std::sort(run.begin(), run.end());
      for (const uint32_t i : run) {
        uint64_t slot = hashes[i] & mask;
        while (table[slot] != 0) slot = (slot + 1) & mask;
        table[slot] = SlotValue(hashes[i], i);
      }
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

const DictItem* TextHashIndex::Find(const char* key, uint32_t length, uint64_t hash,
                                    uint64_t slot) const {
  for (;; slot = (slot + 1) & mask_) {
    const uint64_t value = slots_[slot];
    if (value == 0) return nullptr;
    if (static_cast<uint32_t>(value >> 32) != TagOf(hash)) continue;
    const DictItem& item = items_[static_cast<uint32_t>(value) - 1];
    if (EngEquals(item, key, length)) return &item;
  }
}

namespace {

using SortedKey = LookupScratch::SortedKey;

// Moves the records of from into to grouped by bucketOf, in the order of the buckets and, within
// one, in their order in from: one pass to count, one to move. starts is scratch.
template <typename BucketOf>
void Distribute(const SortedKey* from, uint32_t count, SortedKey* to, uint32_t buckets,
                const BucketOf& bucketOf, std::vector<uint32_t>* starts) {
  starts->assign(size_t{buckets} + 1, 0);
  uint32_t* const start = starts->data();
  for (uint32_t i = 0; i < count; ++i) ++start[bucketOf(from[i]) + 1];
  for (uint32_t b = 0; b < buckets; ++b) start[b + 1] += start[b];
  for (uint32_t i = 0; i < count; ++i) to[start[bucketOf(from[i])]++] = from[i];
}

// Slots a bucket of the first sort spans (32 KiB of the table) and entries one of the second
// spans: few enough pages that a bucket's reads stay within the address cache while its keys
// are taken.
constexpr uint32_t kSlotBucketBits = 12;
constexpr uint32_t kEntryBucketBits = 11;
// How many keys ahead the slots, entries and texts of the sorted keys are fetched.
constexpr uint32_t kFetchAhead = 48;

}  // namespace

bool LookupScratch::Reserve(uint32_t count) {
  if (count <= capacity_) return true;
  capacity_ = 0;
  first_ = AllocUninitialized<SortedKey>(count);
  second_ = AllocUninitialized<SortedKey>(count);
  if (!first_ || !second_) return false;
  capacity_ = count;
  return true;
}

bool TextHashIndex::FindSorted(const char* const* keys, const uint32_t* lengths, uint32_t count,
                               const DictItem** found, LookupScratch* scratch) const {
  LookupScratch own;
  if (scratch == nullptr) scratch = &own;
  if (!scratch->Reserve(count)) return false;
  SortedKey* const first = scratch->first_.get();
  SortedKey* const second = scratch->second_.get();
  uint32_t live = 0;
  for (uint32_t k = 0; k < count; ++k) {
    found[k] = nullptr;
    if (keys[k] == nullptr) continue;
    SortedKey& sorted = first[live++];
    sorted.text = Trim(keys[k], lengths != nullptr ? lengths[k] : UINT32_MAX, &sorted.length);
    sorted.key = k;
    sorted.place = Hash(sorted.text, sorted.length);
  }
  std::vector<uint32_t>* const starts = &scratch->starts_;
  const uint64_t mask = mask_;
  Distribute(
      first, live, second, static_cast<uint32_t>((mask >> kSlotBucketBits) + 1),
      [mask](const SortedKey& sorted) {
        return static_cast<uint32_t>((sorted.place & mask) >> kSlotBucketBits);
      },
      starts);
  // The first slot whose tag is the key's names the one entry that can be equal to it, unless
  // the tags of two texts are the same: Find then goes on along the slots below.
  uint32_t candidates = 0;
  for (uint32_t i = 0; i < live; ++i) {
    if (i + kFetchAhead < live) PrefetchHint(&slots_[second[i + kFetchAhead].place & mask]);
    const SortedKey& sorted = second[i];
    for (uint64_t slot = sorted.place & mask;; slot = (slot + 1) & mask) {
      const uint64_t value = slots_[slot];
      if (value == 0) break;
      if (static_cast<uint32_t>(value >> 32) != TagOf(sorted.place)) continue;
      SortedKey& candidate = first[candidates++];
      candidate = sorted;
      candidate.place = static_cast<uint32_t>(value) - 1;
      break;
    }
  }
  Distribute(
      first, candidates, second, (itemCount_ >> kEntryBucketBits) + 1,
      [](const SortedKey& sorted) {
        return static_cast<uint32_t>(sorted.place >> kEntryBucketBits);
      },
      starts);
  for (uint32_t i = 0; i < candidates; ++i) {
    if (i + kFetchAhead < candidates) {
      PrefetchHint(second[i + kFetchAhead].text);
      PrefetchHint(&items_[second[i + kFetchAhead].place]);
      PrefetchHint(items_[second[i + kFetchAhead / 2].place].eng);
    }
    const SortedKey& sorted = second[i];
    const DictItem& item = items_[sorted.place];
    if (EngEquals(item, sorted.text, sorted.length)) {
      found[sorted.key] = &item;
    } else {
      const uint64_t hash = Hash(sorted.text, sorted.length);
      found[sorted.key] = Find(sorted.text, sorted.length, hash, hash & mask);
    }
  }
  return true;
}

void TextHashIndex::FindItems(const char* const* keys, const uint32_t* lengths, uint32_t count,
                              const DictItem** found, LookupScratch* scratch) const {
  if (count >= kSortedKeys && slots_ && FindSorted(keys, lengths, count, found, scratch)) return;
  FindBatched(keys, lengths, count, found);
}

void TextHashIndex::FindBatched(const char* const* keys, const uint32_t* lengths, uint32_t count,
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
      trimmed[k] =
          Trim(key, lengths != nullptr ? lengths[first + k] : UINT32_MAX, &trimmedLength[k]);
      hashes[k] = Hash(trimmed[k], trimmedLength[k]);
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
