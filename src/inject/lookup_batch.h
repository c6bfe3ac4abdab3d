// The injection cores look their strings up a batch at a time, ahead of patching them: the
// searches of a batch wait on memory side by side, and the translations are asked for before
// they are copied. A core may put a string into a batch only when no patch of an earlier string
// in it can change that string's bytes, so every lookup sees what it would one string at a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "dict/string_dict.h"
#include "dict/text_hash_index.h"
#include "dict/txt_file.h"
#include "fileio/prefetch.h"
#include "inject/inject_result.h"

class LookupBatch {
 public:
  static constexpr uint32_t kSize = HMRStringDict::kLookupBatch;
  // A batch for a walk that may look up any run of its strings together: many keys at once are
  // looked up in the order of the index (TextHashIndex::FindItems), faster a key than in small
  // batches. No larger: what a batch and its lookups hold stays in the cache until the patch, and
  // each of its arrays stays below the size from which the allocator takes fresh pages for every
  // walk (a fault a page, where inject-all walks hundreds of files on each thread).
  static constexpr uint32_t kLargeSize = uint32_t{1} << 12;

  explicit LookupBatch(uint32_t capacity = kSize)
      : keys_(capacity), lengths_(capacity), items_(capacity) {}
  // The capacity for a walk of at most strings strings: no larger than the walk needs.
  static uint32_t LargeFor(uint64_t strings) {
    return static_cast<uint32_t>(std::clamp<uint64_t>(strings, kSize, kLargeSize));
  }

  uint32_t Capacity() const { return static_cast<uint32_t>(keys_.size()); }
  bool Full() const { return count_ == keys_.size(); }
  uint32_t Count() const { return count_; }
  void Add(const char* key) {
    lengthsKnown_ = false;
    keys_[count_++] = key;
  }
  // A key whose length is known: the hash index need not measure it.
  void Add(const char* key, uint32_t length) {
    lengths_[count_] = length;
    keys_[count_++] = key;
  }
  void Clear() {
    count_ = 0;
    lengthsKnown_ = true;
  }

  // Looks every string up; the entries and then their translations are fetched ahead. With an
  // index of dict, through it: the keys must then all have been added with their lengths.
  void LookUp(const HMRStringDict& dict, const TextHashIndex* index = nullptr) {
    dict_ = &dict;
    if (index != nullptr) {
      index->FindItems(keys_.data(), lengths_.data(), count_, items_.data(), &scratch_);
    } else {
      dict.FindItems(keys_.data(), lengthsKnown_ ? lengths_.data() : nullptr, count_,
                     const_cast<DictItem**>(items_.data()), &scratch_);
    }
    // The first kSize here, the rest as Item reaches them.
    const uint32_t ahead = std::min(count_, kSize);
    for (uint32_t k = 0; k < ahead; ++k) PrefetchHint(items_[k]);
    uint32_t found = 0;
    for (uint32_t k = 0; k < count_; ++k) {
      if (items_[k] != nullptr) {
        if (k < ahead) PrefetchHint(items_[k]->chi);
        ++found;
      }
    }
    lookedUp_ += count_;
    found_ += found;
  }
  // The entry found for string k, or null. An entry that a damaged record left with a marker
  // line in a text is never used: it reads as null and is kept for the report. The test looks
  // only at entries found, whose texts the patch is about to read anyway. Strings are taken in
  // order: those further on in a large batch are fetched ahead.
  const DictItem* Item(uint32_t k) {
    if (k + kItemsAhead < count_) PrefetchHint(items_[k + kItemsAhead]);
    if (k + kTextsAhead < count_ && items_[k + kTextsAhead] != nullptr) {
      PrefetchHint(items_[k + kTextsAhead]->chi);
    }
    const DictItem* item = items_[k];
    if (item == nullptr || !EntryHoldsMarkerLine(*item)) return item;
    damaged_.push_back(static_cast<uint32_t>(item - dict_->ItemTable()));
    return nullptr;
  }
  const std::vector<uint32_t>& Damaged() const { return damaged_; }

  // Totals over every LookUp so far.
  uint32_t LookedUp() const { return lookedUp_; }
  uint32_t Found() const { return found_; }

 private:
  // How far ahead of Item's string the entries and then their translations are fetched.
  static constexpr uint32_t kItemsAhead = 64;
  static constexpr uint32_t kTextsAhead = 32;
  std::vector<const char*> keys_;
  std::vector<uint32_t> lengths_;
  std::vector<const DictItem*> items_;
  LookupScratch scratch_;
  const HMRStringDict* dict_ = nullptr;
  std::vector<uint32_t> damaged_;  // entries, once for each string they were found for
  uint32_t count_ = 0;
  bool lengthsKnown_ = true;  // every key of the batch was added with its length
  uint32_t lookedUp_ = 0;
  uint32_t found_ = 0;
};

// What a walk's patches came to beside its batch's totals: the translations refused as too long,
// and the empty ones written, which blank their strings.
struct PatchTally {
  explicit PatchTally(const HMRStringDict& dict) : items(dict.ItemTable()) {}
  const DictItem* items;
  uint32_t refused = 0;
  uint32_t blanked = 0;
  std::vector<uint32_t> utf8;  // entries, once for each string they were written to
  // One patch with the entry found (or null), which was refused or written.
  void Count(const DictItem* item, bool wasRefused) {
    if (wasRefused) {
      ++refused;
    } else if (item != nullptr && item->chiLength == 0) {
      ++blanked;
    } else if (item != nullptr && LooksLikeUtf8(*item)) {
      utf8.push_back(static_cast<uint32_t>(item - items));
    }
  }
};

// Entry numbers each once, ascending.
inline void SortOnce(std::vector<uint32_t>* entries) {
  std::sort(entries->begin(), entries->end());
  entries->erase(std::unique(entries->begin(), entries->end()), entries->end());
}

// The counts of a walk, from its batch's totals and its patches' tally.
inline InjectCounts CountsOf(const LookupBatch& batch, const PatchTally& tally) {
  InjectCounts counts;
  counts.lookedUp = batch.LookedUp();
  counts.notFound = batch.LookedUp() - batch.Found();
  counts.tooLong = tally.refused;
  counts.blanked = tally.blanked;
  counts.damaged = static_cast<uint32_t>(batch.Damaged().size());
  counts.translated = batch.Found() - tally.refused - tally.blanked - counts.damaged;
  counts.damagedEntries = batch.Damaged();
  SortOnce(&counts.damagedEntries);
  counts.utf8Entries = tally.utf8;
  SortOnce(&counts.utf8Entries);
  return counts;
}
