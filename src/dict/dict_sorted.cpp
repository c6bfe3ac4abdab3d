// Sorted insertion and the piecewise matcher.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "dict/dict_internal.h"
#include "dict/string_dict.h"
#include "fileio/platform.h"
#include "fileio/worker_pool.h"

bool HMRStringDict::SortByEng() {
  if (itemTable == nullptr) return true;
  // The lookups' view of the entries is dropped first.
  EntriesChanged();
  try {
    std::stable_sort(itemTable, itemTable + itemCount, [](const DictItem& a, const DictItem& b) {
      return CompareKeys(a.eng, b.eng) == KeyOrder::kBefore;
    });
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool HMRStringDict::EngTextsAscending() const {
  // Every injection asks this of a whole dictionary: a million texts compared on one core take
  // longer than their load on all of them. Below this many a thread costs more than it saves.
  constexpr uint32_t kEntriesPerPart = 64 * 1024;
  const uint32_t parts = std::min(plat::UsableProcessors(), itemCount / kEntriesPerPart);
  std::atomic<bool> ascending{true};
  const auto check = [&](uint32_t from, uint32_t to) {
    for (uint32_t i = std::max(from, 1u); i < to; ++i) {
      if (CompareKeys(itemTable[i].eng, itemTable[i - 1].eng) == KeyOrder::kBefore) {
        ascending = false;
        return;
      }
      if ((i & 4095) == 0 && !ascending.load(std::memory_order_relaxed)) return;
    }
  };
  if (parts < 2) {
    check(0, itemCount);
  } else {
    RunInParts(parts, [&](uint32_t part) {
      check(static_cast<uint32_t>(uint64_t{itemCount} * part / parts),
            static_cast<uint32_t>(uint64_t{itemCount} * (part + 1) / parts));
    });
  }
  return ascending;
}

bool HMRStringDict::SortByEngKeepingFirst(std::vector<uint32_t>* formerIndex) {
  formerIndex->clear();
  if (itemTable == nullptr) return true;
  try {
    std::vector<uint32_t> order(itemCount);
    for (uint32_t i = 0; i < itemCount; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) {
      return CompareKeys(itemTable[a].eng, itemTable[b].eng) == KeyOrder::kBefore;
    });
    // The first of each run of equal texts; the texts stay where they are.
    std::vector<DictItem> kept;
    kept.reserve(itemCount);
    for (const uint32_t index : order) {
      if (!kept.empty() && CompareKeys(kept.back().eng, itemTable[index].eng) == KeyOrder::kEqual) {
        continue;
      }
      kept.push_back(itemTable[index]);
      formerIndex->push_back(index);
    }
    EntriesChanged();
    std::copy(kept.begin(), kept.end(), itemTable);
    itemCount = static_cast<uint32_t>(kept.size());
    return true;
  } catch (const std::bad_alloc&) {
    formerIndex->clear();
    return false;
  }
}

DictItem* HMRStringDict::InsertSorted(const char* eng, const char* chi, const char* remark) {
  if (eng == nullptr) return nullptr;
  try {
    // A missing CHI or Remark00 text is a copy of the ENG text as given, blanks included.
    if (chi == nullptr) chi = eng;
    if (remark == nullptr) remark = eng;
    const size_t engSize = std::strlen(eng);
    const size_t chiSize = std::strlen(chi);
    const size_t remarkSize = std::strlen(remark);
    const uint64_t texts = uint64_t{engSize} + chiSize + remarkSize;

    // Room for the three texts, each with its padding.
    const uint64_t room = texts + 3 * kDictTextPadding;
    if (uint64_t{arenaUsed} + room >= arenaCapacity) {
      // The caller may hand in texts of this dictionary; they move with the arena.
      const auto base = reinterpret_cast<uintptr_t>(textArena.get());
      const uintptr_t end = base + arenaCapacity + 4;
      const char** inputs[3] = {&eng, &chi, &remark};
      uintptr_t offsets[3] = {0, 0, 0};
      bool inside[3] = {false, false, false};
      for (int k = 0; k < 3; ++k) {
        const auto at = reinterpret_cast<uintptr_t>(*inputs[k]);
        inside[k] = textArena && at >= base && at < end;
        offsets[k] = at - base;
      }
      GrowArena(uint64_t{arenaCapacity} + room + kDictArenaGrowth);
      for (int k = 0; k < 3; ++k) {
        if (inside[k]) *inputs[k] = reinterpret_cast<const char*>(textArena.get() + offsets[k]);
      }
    }
    if (uint64_t{itemCount} + 2 >= itemCapacity) GrowItems();

    // The three texts with their terminators and spare bytes; these read as zero.
    ClearArenaUpTo(uint64_t{arenaUsed} + room);
    char* const copy = reinterpret_cast<char*>(textArena.get()) + arenaUsed;
    std::memmove(copy, eng, engSize + 1);
    uint32_t keyLength = 0;
    char* const key = TrimSpaces(copy, &keyLength);

    bool hit = false;
    const uint32_t at = SearchIndex(key, &hit);
    // A hit changes nothing; the copy behind arenaUsed is simply written over later.
    if (hit) return &itemTable[at];

    EntriesChanged();
    std::memmove(itemTable + at + 1, itemTable + at, size_t{itemCount - at} * sizeof(DictItem));
    DictItem& item = itemTable[at];
    item.eng = key;
    item.engLength = keyLength;
    item.chi = key + keyLength + kDictTextPadding;
    item.chiLength = static_cast<uint32_t>(chiSize);
    std::memmove(item.chi, chi, chiSize + 1);
    item.remark = item.chi + chiSize + kDictTextPadding;
    item.remarkLength = static_cast<uint32_t>(remarkSize);
    std::memmove(item.remark, remark, remarkSize + 1);
    item.markerLines = kMarkerLinesUnknown;

    const auto remarkAt =
        static_cast<size_t>(item.remark - reinterpret_cast<char*>(textArena.get()));
    arenaUsed = static_cast<uint32_t>(remarkAt + remarkSize + kDictTextPadding);
    textSize = arenaUsed;
    ++itemCount;
    return &item;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

namespace {

bool IsGbkLead(uint8_t b) {
  return b >= 0x81 && b <= 0xFE;
}
bool IsGbkTrail(uint8_t b) {
  return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE);
}

}  // namespace

int HMRStringDict::MatchNext(const char* piece, char* output, uint32_t outputSize) {
  if (piece == nullptr || output == nullptr || outputSize == 0) return 0;
  dict_internal::KeyCopy copy(piece);
  if (copy.get() == nullptr) return 0;
  uint32_t n = 0;
  const char* const part = TrimSpaces(copy.get(), &n);

  // Every failure from here on abandons the match under way.
  auto fail = [this] {
    ResetCursors();
    return 0;
  };

  if (*engCursor != '\0') {
    if (std::strncmp(engCursor, part, n) != 0) return fail();
    if (engCursor[n] == '\0') {
      // The last part: the rest of the CHI text goes out whole.
      const size_t rest = std::strlen(chiCursor);
      if (rest >= outputSize) return fail();
      std::memcpy(output, chiCursor, rest + 1);
      ResetCursors();
      return 2;
    }
  } else {
    bool hit = false;
    const uint32_t at = SearchIndex(part, &hit);
    // Whole texts are for FindItem; here only a text that goes on behind the piece starts a
    // match.
    if (hit || at >= itemCount) return fail();
    const DictItem& item = itemTable[at];
    if (std::strncmp(item.eng, part, n) != 0) return fail();
    engCursor = item.eng;
    chiCursor = item.chi;
  }

  // The CHI bytes that answer n ENG bytes; a double-byte character is never split.
  const auto* chi = reinterpret_cast<const uint8_t*>(chiCursor);
  size_t i = 0;
  while (i < n) {
    if (IsGbkLead(chi[i]) && IsGbkTrail(chi[i + 1])) {
      i += 2;
    } else if (chi[i] == 0) {
      break;
    } else {
      i += 1;
    }
  }
  if (i >= outputSize) return fail();
  std::memcpy(output, chiCursor, i);
  output[i] = '\0';
  // The cut changes an entry's ENG text.
  EntriesChanged();
  engCursor = TrimSpaces(engCursor + n, nullptr);
  chiCursor += i;
  return 1;
}
