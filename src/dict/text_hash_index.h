// A hash index over a dictionary's ENG texts, for callers with many more lookups than entries:
// one lookup reads a slot or two of a compact table and one entry, where the ordered search
// steps through about log2(entries) places.
#pragma once

#include <cstdint>

#include "dict/string_dict.h"
#include "fileio/memory_block.h"

class TextHashIndex {
 public:
  // Indexes the ENG texts of dict, which must not change while the index is used. False, with
  // the index empty, when two neighbouring ENG texts are not in strictly ascending CompareKeys
  // order, or memory is short. Only over strictly ascending texts does the ordered search find
  // exactly the one entry equal to a key, if any; elsewhere its result depends on where its
  // steps land, and a caller must use it instead.
  bool Build(const HMRStringDict& dict);
  bool Built() const { return static_cast<bool>(slots_); }

  // found[k] is the entry dict.FindItem(keys[k]) finds, or null: a key is compared with its
  // leading and trailing blanks (0x20) cut off. lengths[k] is the length of keys[k] without its
  // terminator (no zero byte among them); null lengths make the index measure them. Only reads
  // the index and the dictionary, so several threads may look up at once.
  void FindItems(const char* const* keys, const uint32_t* lengths, uint32_t count,
                 const DictItem** found) const;

 private:
  const DictItem* Find(const char* key, uint32_t length, uint64_t hash, uint64_t slot) const;

  const DictItem* items_ = nullptr;
  // A slot holds the upper 32 bits of an ENG text's hash and its entry's index + 1, 0 when free.
  CBlock<uint64_t> slots_;
  uint64_t mask_ = 0;  // slots - 1, a power of 2 minus 1
};
