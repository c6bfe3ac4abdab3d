#include "inject/string_groups.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "dict/text_hash_index.h"
#include "dict/txt_file.h"
#include "fileio/platform.h"
#include "fileio/prefetch.h"
#include "inject/inject_result.h"
#include "inject/patch_in_parts.h"

namespace {

std::atomic<bool> coarseHashes{false};

// The low bits of a product depend only on the low bits of its factors, so the shift folds the
// upper half down into the bits that later pick a slot.
uint64_t Mix(uint64_t h, uint64_t word) {
  h = (h ^ word) * 0x9E3779B97F4A7C15u;
  return h ^ (h >> 32);
}

// The lookups take a thread for every this many groups, up to one a core.
constexpr uint32_t kGroupsPerThread = uint32_t{1} << 15;
// How many strings ahead Entry fetches a group's entry, and then its texts.
constexpr uint32_t kEntriesAhead = 32;
constexpr uint32_t kTextsAhead = 16;

}  // namespace

// Both loops feed Mix the same little-endian words, so the hash depends on the text alone and not
// on how many bytes can be read behind it: 11 bytes give one full word and one of 3 bytes.
uint32_t MeasureString(const uint8_t* text, uint64_t available, uint64_t* hash) {
  uint64_t h = 0x243F6A8885A308D3u;
  uint32_t length = 0;
  // Eight bytes at a time while eight can be read: the first zero among them ends the text.
  if constexpr (std::endian::native == std::endian::little) {
    while (length + uint64_t{8} <= available) {
      uint64_t word;
      std::memcpy(&word, text + length, 8);
      // Marks zero bytes with their top bit. A borrow can mark a byte falsely only above a true
      // zero, so the lowest mark is exact: for abc and a zero it is bit 31, and 31 >> 3 gives 3
      // bytes.
      const uint64_t zeros = (word - 0x0101010101010101u) & ~word & 0x8080808080808080u;
      if (zeros != 0) {
        const auto bytes = static_cast<uint32_t>(std::countr_zero(zeros) >> 3);
        if (bytes != 0) h = Mix(h, word & ((uint64_t{1} << (8 * bytes)) - 1));
        length += bytes;
        available = 0;  // ended
        break;
      }
      h = Mix(h, word);
      length += 8;
    }
  }
  // The rest a byte at a time, in the same words.
  uint64_t word = 0;
  uint32_t inWord = 0;
  while (length < available && text[length] != 0) {
    word |= uint64_t{text[length]} << (8 * inWord);
    ++length;
    if (++inWord == 8) {
      h = Mix(h, word);
      word = 0;
      inWord = 0;
    }
  }
  if (inWord != 0) h = Mix(h, word);
  h ^= length;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9u;
  h ^= h >> 32;
  // Two bits of the tag and two of the slot index remain: at most 16 hashes.
  if (coarseHashes) h &= 0x3000000000000003u;
  *hash = h;
  return length;
}

void StringGroups::SetCoarseHashesForTests(bool on) {
  coarseHashes = on;
}

StringGroups::StringGroups(uint64_t expected) {
  positions_.reserve(expected);
  groupOf_.reserve(expected);
  // Most files repeat their strings; the group tables grow as needed.
  const uint64_t groups = std::min<uint64_t>(expected, uint64_t{1} << 16);
  groupPositions_.reserve(groups);
  groupLengths_.reserve(groups);
  groupHashes_.reserve(groups);
  // A power of two, so that mask_ can stand in for a remainder: 100 expected strings take it
  // through 64 and 128 to 256, the first to reach 200.
  uint64_t slots = 64;
  while (slots < 2 * groups) slots *= 2;
  slots_.assign(slots, 0);
  mask_ = slots - 1;
}

void StringGroups::PrefetchSlot(uint64_t hash) const {
  PrefetchHint(&slots_[hash & mask_]);
}

// Places the groups anew from groupHashes_, because a slot keeps only the upper half of a hash and
// the lower bits pick the place.
void StringGroups::Grow() {
  slots_.assign(slots_.size() * 2, 0);
  mask_ = slots_.size() - 1;
  for (uint32_t g = 0; g < groupHashes_.size(); ++g) {
    uint64_t at = groupHashes_[g] & mask_;
    while (slots_[at] != 0) at = (at + 1) & mask_;
    slots_[at] = (groupHashes_[g] >> 32) << 32 | (uint64_t{g} + 1);
  }
}

// Gives each pending string the first group on its probe path with the same tag, or a new group at
// the first free slot. The table grows only after the batch, so the batch must fit: 64 slots with
// 32 groups still take 32 new ones, the last in the last free slot. A larger kPending needs a
// larger smallest table, or a probe could run forever.
void StringGroups::Settle() {
  for (uint32_t k = 0; k < pendingCount_; ++k) {
    const Pending& string = pending_[k];
    const uint64_t tag = string.hash >> 32;
    uint64_t at = string.hash & mask_;
    uint32_t group;
    for (;; at = (at + 1) & mask_) {
      const uint64_t slot = slots_[at];
      if (slot == 0) {
        group = static_cast<uint32_t>(groupPositions_.size());
        slots_[at] = tag << 32 | (uint64_t{group} + 1);
        groupPositions_.push_back(string.pos);
        groupLengths_.push_back(string.length);
        groupHashes_.push_back(string.hash);
        break;
      }
      if (slot >> 32 == tag) {
        group = static_cast<uint32_t>(slot) - 1;
        break;
      }
    }
    positions_.push_back(string.pos);
    groupOf_.push_back(group);
  }
  pendingCount_ = 0;
  // At most half the slots taken, so that probe runs stay short.
  if (groupPositions_.size() * 2 > slots_.size()) Grow();
}

// Writes only entries_[begin, end) and has its own buffers, so that two calls on separate ranges
// can run at once.
void StringGroups::LookUpGroups(const uint8_t* image, const HMRStringDict& dict, uint32_t begin,
                                uint32_t end) {
  constexpr uint32_t kBatch = 4096;
  std::vector<const char*> keys(kBatch);
  std::vector<uint32_t> lengths(kBatch);
  std::vector<DictItem*> found(kBatch);
  LookupScratch scratch;
  for (uint32_t first = begin; first < end; first += kBatch) {
    const uint32_t count = std::min(kBatch, end - first);
    for (uint32_t k = 0; k < count; ++k) {
      keys[k] = reinterpret_cast<const char*>(image + groupPositions_[first + k]);
      lengths[k] = groupLengths_[first + k];
    }
    dict.FindItems(keys.data(), lengths.data(), count, found.data(), &scratch);
    // The translations are read below (LooksLikeUtf8) in the order of the groups, which is no
    // order in the dictionary: fetched ahead.
    for (uint32_t k = 0; k < std::min(count, kTextsAhead); ++k) {
      if (found[k] != nullptr) PrefetchHint(found[k]->chi);
    }
    for (uint32_t k = 0; k < count; ++k) {
      if (k + kTextsAhead < count && found[k + kTextsAhead] != nullptr) {
        PrefetchHint(found[k + kTextsAhead]->chi);
      }
      const DictItem* item = found[k];
      GroupEntry& entry = entries_[first + k];
      if (item == nullptr) {
        entry = {nullptr, nullptr, nullptr, 0, 0};
        continue;
      }
      // Null texts become empty ones here, so that Entry needs no null checks on them. The flags
      // share engLength, which must be masked with kLengthBits before it serves as a length.
      entry = {item, item->eng != nullptr ? item->eng : "", item->chi != nullptr ? item->chi : "",
               (item->eng != nullptr ? item->engLength : 0) |
                   (EntryHoldsMarkerLine(*item) ? kDamaged : 0) |
                   (LooksLikeUtf8(*item) ? kUtf8 : 0),
               item->chiLength};
    }
  }
}

void StringGroups::LookUp(const uint8_t* image, const HMRStringDict& dict) {
  dict.PrepareLookups();
  dict_ = &dict;
  const uint32_t groups = Groups();
  entries_.resize(groups);
  const uint32_t parts = std::clamp(groups / kGroupsPerThread, 1U, plat::UsableProcessors());
  RunInParts(parts, [&](uint32_t part) {
    LookUpGroups(image, dict, static_cast<uint32_t>(uint64_t{groups} * part / parts),
                 static_cast<uint32_t>(uint64_t{groups} * (part + 1) / parts));
  });
}

StringGroups::Found StringGroups::Alone(const char* text, uint32_t length) const {
  DictItem* item = nullptr;
  dict_->FindItems(&text, &length, 1, &item);
  if (item == nullptr) return {};
  return {item, item->chi != nullptr ? item->chi : "", item->chiLength, EntryHoldsMarkerLine(*item),
          LooksLikeUtf8(*item)};
}

StringGroups::Found StringGroups::Entry(uint32_t k, const uint8_t* image, const char* text,
                                        uint32_t length) const {
  const auto strings = static_cast<uint32_t>(groupOf_.size());
  // The entry is fetched first, since it holds the pointers to its texts; 16 strings later it is
  // read to fetch those.
  if (k + kEntriesAhead < strings) PrefetchHint(&entries_[groupOf_[k + kEntriesAhead]]);
  if (k + kTextsAhead < strings) {
    const GroupEntry& ahead = entries_[groupOf_[k + kTextsAhead]];
    if (ahead.item != nullptr) {
      PrefetchHint(ahead.eng);
      PrefetchHint(ahead.chi);
    }
  }
  const uint32_t g = groupOf_[k];
  const GroupEntry& entry = entries_[g];
  if (entry.item == nullptr) {
    // Not found: this string must be the group's first one, byte for byte. That one is never
    // patched, so its bytes are still those of the walk.
    if (length == groupLengths_[g] && std::memcmp(text, image + groupPositions_[g], length) == 0) {
      return {};
    }
    return Alone(text, length);
  }
  uint32_t trimmedLength;
  const char* trimmed = TextHashIndex::Trim(text, length, &trimmedLength);
  if (!TextHashIndex::TextIsKey(entry.eng, entry.engLength & kLengthBits, trimmed, trimmedLength)) {
    return Alone(text, length);
  }
  return {entry.item, entry.chi, entry.chiLength, (entry.engLength & kDamaged) != 0,
          (entry.engLength & kUtf8) != 0};
}
