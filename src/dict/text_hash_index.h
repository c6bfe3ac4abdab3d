// A hash index over a dictionary's ENG texts, for callers with many more lookups than entries:
// one lookup reads a slot or two of a compact table and one entry, where the ordered search
// steps through about log2(entries) places.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "dict/string_dict.h"
#include "fileio/memory_block.h"

// Room that FindItems keeps between calls over many keys: taking fresh memory for every call
// costs a page fault at each page's first touch, which on some machines outweighs the sort.
class LookupScratch {
 public:
  struct SortedKey {
    const char* text;  // the key without its blanks
    uint32_t length;
    uint32_t key;    // where the key is among the keys
    uint64_t place;  // its hash, until its slot is read: then the entry that slot names
  };

 private:
  friend class TextHashIndex;
  bool Reserve(uint32_t count);
  CBlock<SortedKey> first_;
  CBlock<SortedKey> second_;
  uint32_t capacity_ = 0;
  std::vector<uint32_t> starts_;  // where each bucket begins
};

class TextHashIndex {
 public:
  // Indexes the ENG texts of dict, which must not change while the index is used. False, with
  // the index empty, when two neighbouring ENG texts are not in strictly ascending CompareKeys
  // order, or memory is short. Only over strictly ascending texts does the ordered search find
  // exactly the one entry equal to a key, if any; elsewhere its result depends on where its
  // steps land, and a caller must use it instead.
  // parts: how many threads share the work (0: by the entries and the processors; tests set
  // it). Every number of parts makes the same table as one thread does.
  bool Build(const HMRStringDict& dict, uint32_t parts = 0);
  bool Built() const { return static_cast<bool>(slots_); }
  // The table, for tests that compare two builds.
  uint64_t SlotCount() const { return slots_ ? mask_ + 1 : 0; }
  uint64_t Slot(uint64_t at) const { return slots_[at]; }

  // found[k] is the entry dict.FindItem(keys[k]) finds, or null: a key is compared with its
  // leading and trailing blanks (0x20) cut off. lengths[k] is the length of keys[k] without its
  // terminator (no zero byte among them); null lengths make the index measure them. Only reads
  // the index and the dictionary, so several threads may look up at once.
  // A caller that looks up many keys call after call passes scratch, which one thread at a time
  // may use.
  void FindItems(const char* const* keys, const uint32_t* lengths, uint32_t count,
                 const DictItem** found, LookupScratch* scratch = nullptr) const;

  // A text's hash: its low bits choose the first slot to look at, its high 32 bits are kept in
  // the slot to tell texts apart before their bytes are compared.
  static uint64_t Hash(const char* text, uint32_t length);

  // A key as the lookups compare it: without its leading and trailing blanks (0x20); length
  // UINT32_MAX: measure it.
  static const char* Trim(const char* key, uint32_t length, uint32_t* trimmedLength) {
    uint32_t end = length != UINT32_MAX ? length : static_cast<uint32_t>(std::strlen(key));
    while (end > 0 && key[end - 1] == ' ') --end;
    uint32_t begin = 0;
    while (begin < end && key[begin] == ' ') ++begin;
    *trimmedLength = end - begin;
    return key + begin;
  }
  // Whether an ENG text (textLength bytes and its terminator) is the trimmed key of length bytes.
  // A text equal to the key is at least as long: the compare stays inside it.
  static bool TextIsKey(const char* text, uint32_t textLength, const char* key, uint32_t length) {
    return textLength >= length && std::memcmp(text, key, length) == 0 && text[length] == '\0';
  }

  // From this many keys on, FindItems takes them in the order of their slots and then of their
  // entries (FindSorted), where fewer keys are looked up a batch at a time.
  static constexpr uint32_t kSortedKeys = 1024;

 private:
  // FindItems over many keys: sorted by slot, the keys read the table front to back, and sorted
  // by the entry their slot names, they read the entries and their texts in the order of the
  // dictionary. Random reads wait on memory one after the other; these are streamed. False, with
  // found untouched, when memory is short.
  bool FindSorted(const char* const* keys, const uint32_t* lengths, uint32_t count,
                  const DictItem** found, LookupScratch* scratch) const;
  void FindBatched(const char* const* keys, const uint32_t* lengths, uint32_t count,
                   const DictItem** found) const;
  const DictItem* Find(const char* key, uint32_t length, uint64_t hash, uint64_t slot) const;
  // Build's two ways to fill table (zeroed, mask + 1 slots) with the count entries of items_.
  bool FillOnOneThread(uint64_t* table, uint64_t mask, uint32_t count) const;
  bool FillInParts(uint64_t* table, uint64_t mask, uint32_t count, uint32_t parts) const;

  const DictItem* items_ = nullptr;
  // A slot holds the upper 32 bits of an ENG text's hash and its entry's index + 1, 0 when free.
  CBlock<uint64_t> slots_;
  uint64_t mask_ = 0;  // slots - 1, a power of 2 minus 1
  uint32_t itemCount_ = 0;
};
