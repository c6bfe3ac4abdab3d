// The strings of a walk grouped by their bytes, so that each text is looked up once however often
// the file repeats it. A walk can be grouped before the dictionary is there (command 8 does it
// while the dictionary loads); the lookups and the patches follow.
//
// Strings are grouped by their hash alone, no bytes compared, so that grouping a string costs one
// random read (its slot); two texts whose hashes meet would share a group. So every string is
// checked when its entry is asked for: against the entry's ENG text when its group was found (a
// lookup depends only on the key without its leading and trailing blanks), against the group's
// first string otherwise; a string that fails the check is looked up on its own.
#pragma once

#include <cstdint>
#include <vector>

#include "dict/string_dict.h"
#include "fileio/memory_block.h"

// The length of the zero-terminated text at text, of which at most available bytes may be read
// (a text that reaches them ends there), and its hash for StringGroups.
uint32_t MeasureString(const uint8_t* text, uint64_t available, uint64_t* hash);

class StringGroups {
 public:
  // Room for about expected strings; more make the tables grow.
  explicit StringGroups(uint64_t expected);

  // The next string of the walk: length bytes at pos, hash from MeasureString.
  void Add(uint32_t pos, uint32_t length, uint64_t hash) {
    pending_[pendingCount_] = {pos, length, hash};
    PrefetchSlot(hash);
    if (++pendingCount_ == kPending) Settle();
  }
  // After the last Add: then the walk is Complete.
  void Finish() {
    Settle();
    complete_ = true;
  }
  bool Complete() const { return complete_; }

  uint32_t Strings() const { return static_cast<uint32_t>(positions_.size()); }
  uint32_t Groups() const { return static_cast<uint32_t>(groupPositions_.size()); }
  uint32_t Position(uint32_t k) const { return positions_[k]; }

  // Looks each group's first string up once, on several threads where there are many; image must
  // still hold the texts of the walk. Then the dictionary must not change while Entry is used.
  void LookUp(const uint8_t* image, const HMRStringDict& dict);

  // What string k found, its text being text (length bytes, as in the walk): its entry, null
  // for none. damaged and utf8 tell whether the entry holds a marker line (EntryHoldsMarkerLine)
  // or a translation that LooksLikeUtf8. Several threads may ask at once. Strings are best asked
  // for in order: those a little further on are fetched ahead.
  struct Found {
    const DictItem* item = nullptr;
    const char* chi = nullptr;  // the item's translation ("" for none) and its length, so that
    uint32_t chiLength = 0;     // the patch need not read the item itself
    bool damaged = false;
    bool utf8 = false;
  };
  Found Entry(uint32_t k, const uint8_t* image, const char* text, uint32_t length) const;

  // Test seam, process-wide: hashes of only a few bits, so that most groups hold several texts
  // and every check and lookup of a string on its own is taken.
  static void SetCoarseHashesForTests(bool on);

 private:
  static constexpr uint32_t kPending = 32;
  struct Pending {
    uint32_t pos;
    uint32_t length;
    uint64_t hash;
  };
  // What a group found: all that a string of it needs, in one place.
  struct GroupEntry {
    const DictItem* item;  // null: not found
    const char* eng;
    const char* chi;
    uint32_t engLength;  // and the two flags below, in bits no text length reaches
    uint32_t chiLength;
  };
  static constexpr uint32_t kDamaged = uint32_t{1} << 31;
  static constexpr uint32_t kUtf8 = uint32_t{1} << 30;
  static constexpr uint32_t kLengthBits = kUtf8 - 1;
  static_assert(kDictFileLimit <= kLengthBits);

  void PrefetchSlot(uint64_t hash) const;
  void Settle();
  void Grow();
  void LookUpGroups(const uint8_t* image, const HMRStringDict& dict, uint32_t begin, uint32_t end);
  Found Alone(const char* text, uint32_t length) const;

  template <typename T>
  using Table = std::vector<T, LargeBlockAllocator<T>>;
  Table<uint32_t> positions_;  // of each string
  Table<uint32_t> groupOf_;    // of each string
  Table<uint32_t> groupPositions_;
  Table<uint32_t> groupLengths_;
  Table<uint64_t> groupHashes_;
  // Open addressing: the upper 32 bits of a group's hash and its number + 1, 0 when free.
  Table<uint64_t> slots_;
  uint64_t mask_ = 0;
  Pending pending_[kPending];
  uint32_t pendingCount_ = 0;
  bool complete_ = false;

  const HMRStringDict* dict_ = nullptr;
  Table<GroupEntry> entries_;
};
