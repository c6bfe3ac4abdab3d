#include "dict/string_dict.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "dict/dict_bin_format.h"
#include "dict/dict_internal.h"
#include "fileio/prefetch.h"

namespace {

// The text every unset entry points at. It is never written: an overwrite in place only
// happens over a longer text, and this one has length 0.
const char kEmptyText[4] = {0, 0, 0, 0};

constexpr uint64_t kMaxSize32 = UINT32_MAX;

void SetEmpty(DictItem* item) {
  item->eng = item->chi = item->remark = HMRStringDict::EmptyText();
  item->engLength = item->chiLength = item->remarkLength = 0;
}

}  // namespace

char* HMRStringDict::EmptyText() {
  return const_cast<char*>(kEmptyText);
}

HMRStringDict::HMRStringDict()
    : textArena(AllocZeroed<uint8_t>(16)),
      textSize(0),
      itemBlock(),
      arenaCapacity(0),
      arenaUsed(0),
      itemCapacity(0),
      engCursor(EmptyText()),
      chiCursor(EmptyText()),
      itemCount(0),
      itemTable(nullptr),
      arenaZeroed(0),
      engPrefixes(),
      prefixNodes(0),
      prefixCount(0),
      prefixTable(nullptr) {}

HMRStringDict::~HMRStringDict() {
  itemTable = nullptr;
}

void HMRStringDict::ResetCursors() {
  engCursor = EmptyText();
  chiCursor = EmptyText();
}

void HMRStringDict::Release() {
  textArena.reset();
  itemBlock.reset();
  itemTable = nullptr;
  itemCount = 0;
  itemCapacity = 0;
  arenaCapacity = 0;
  arenaUsed = 0;
  textSize = 0;
  arenaZeroed = 0;
  // A block installed later may come at the same address: its size is its capacity.
  arenaBlockFor = nullptr;
  arenaBlockSize = 0;
  itemBlockFor = nullptr;
  itemBlockCount = 0;
  EntriesChanged();
  // A match left under way would point into the released arena.
  ResetCursors();
}

void HMRStringDict::GrowItems() {
  const uint64_t newCapacity = uint64_t{itemCapacity} + kDictItemGrowth;
  // The table's size is a 32-bit figure of entries of the binary form's record size (three text
  // references and three lengths), whatever the entries take in memory here.
  if (newCapacity * dict_bin::kRecordSize > kMaxSize32) throw std::bad_alloc();
  // The same content as a fresh zeroed block with the entries copied in, but without moving
  // them: a copy per growth would make building a dictionary of millions of entries quadratic.
  // The block itself grows by half at least, so that most growths find the room already there.
  if (BlockRoom(itemBlock.get(), itemBlockFor, itemBlockCount, itemCapacity) < newCapacity) {
    const uint64_t count = std::max<uint64_t>(newCapacity, uint64_t{itemCapacity} * 3 / 2);
    if (!ResizeBlock(itemBlock, static_cast<size_t>(count))) throw std::bad_alloc();
    itemBlockFor = itemBlock.get();
    itemBlockCount = static_cast<size_t>(count);
  }
  std::memset(itemBlock.get() + itemCount, 0,
              (static_cast<size_t>(newCapacity) - itemCount) * sizeof(DictItem));
  itemTable = itemBlock.get();
  itemCapacity = static_cast<uint32_t>(newCapacity);
  EntriesChanged();
}

// Elements the block holds: what was recorded for it, or for a block installed otherwise (by a
// loader) the capacity it was installed with.
size_t HMRStringDict::BlockRoom(const void* block, const void* recordedFor, size_t recorded,
                                uint32_t capacity) {
  return block != nullptr && block == recordedFor ? recorded : capacity;
}

void HMRStringDict::ClearArenaUpTo(uint64_t end) {
  if (end <= arenaZeroed) return;
  // Ahead by up to 64 KiB at a time, so that one call serves many small texts.
  const uint64_t ahead = std::min<uint64_t>(arenaCapacity, end + (uint64_t{1} << 16));
  std::memset(textArena.get() + arenaZeroed, 0, static_cast<size_t>(ahead - arenaZeroed));
  arenaZeroed = static_cast<uint32_t>(ahead);
}

// The old block's address is only compared and subtracted as a number after the resize; GCC
// takes that for a use of the freed block.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif
void HMRStringDict::GrowArena(uint64_t newCapacity) {
  if (newCapacity > kMaxSize32) throw std::bad_alloc();
  // The new block holds the old one's first arenaCapacity bytes and zeros behind them. It is
  // the old block resized, which moves no bytes; what lies behind arenaZeroed (the old block's
  // spare room, the loader's padding, new pages) reads as zero and is cleared when texts are
  // placed there (ClearArenaUpTo). Only the old address is kept, as a number: texts that
  // pointed into the old block move by their offset from it.
  // The block itself at least doubles, so that the many small growths for CHI and remark texts
  // mostly find the room already there: a block that moves costs a pass over every entry below.
  const auto lo = reinterpret_cast<uintptr_t>(textArena.get());
  if (BlockRoom(textArena.get(), arenaBlockFor, arenaBlockSize, arenaCapacity) < newCapacity) {
    const uint64_t size = std::max<uint64_t>(
        newCapacity, std::min<uint64_t>(uint64_t{arenaCapacity} * 2, kMaxSize32));
    if (!ResizeBlock(textArena, static_cast<size_t>(size))) throw std::bad_alloc();
    arenaBlockFor = textArena.get();
    arenaBlockSize = static_cast<size_t>(size);
  }
  uint8_t* const newBase = textArena.get();
  if (arenaZeroed > arenaCapacity) arenaZeroed = arenaCapacity;

  if (lo != 0 && reinterpret_cast<uintptr_t>(newBase) != lo) {
    // Texts may start anywhere up to the loader's padding behind the used bytes.
    const uintptr_t hi = lo + arenaCapacity + kDictTextPadding;
    auto move = [&](char*& text) {
      const auto at = reinterpret_cast<uintptr_t>(text);
      if (at >= lo && at < hi) text = reinterpret_cast<char*>(newBase + (at - lo));
    };
    for (uint32_t i = 0; i < itemCount; ++i) {
      DictItem& item = itemTable[i];
      move(item.eng);
      move(item.chi);
      move(item.remark);
    }
    // A match under way keeps its place instead of pointing into the released block.
    move(engCursor);
    move(chiCursor);
  }

  arenaUsed = arenaCapacity;
  arenaCapacity = static_cast<uint32_t>(newCapacity);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

uint32_t HMRStringDict::AppendItem(uint32_t position) {
  if (uint64_t{itemCount} + 2 >= itemCapacity) GrowItems();
  uint32_t slot = itemCount;
  if (position < itemCount) {
    std::memmove(itemTable + position + 1, itemTable + position,
                 size_t{itemCount - position} * sizeof(DictItem));
    slot = position;
  }
  SetEmpty(&itemTable[slot]);
  EntriesChanged();
  return ++itemCount;
}

int HMRStringDict::SetText(Slot slot, uint32_t index, const char* text) {
  // Without entries there is nothing to set (an index of -1 names no entry).
  if (itemCount == 0) return 1;
  if (index >= itemCount) index = itemCount - 1;
  EntriesChanged();
  if (text == nullptr) text = kEmptyText;
  const size_t length = std::strlen(text);

  DictItem* item = &itemTable[index];
  char** textSlot = slot == Slot::kEng   ? &item->eng
                    : slot == Slot::kChi ? &item->chi
                                         : &item->remark;
  uint32_t* lengthSlot = slot == Slot::kEng   ? &item->engLength
                         : slot == Slot::kChi ? &item->chiLength
                                              : &item->remarkLength;

  if (length < *lengthSlot) {
    // memmove: the new text may be a piece of the dictionary's own texts.
    std::memmove(*textSlot, text, length + 1);
    *lengthSlot = static_cast<uint32_t>(length);
    return 1;
  }

  if (uint64_t{arenaUsed} + length + kDictTextPadding >= arenaCapacity) {
    // The text may lie in the arena that is about to move; keep its offset.
    const auto textAt = reinterpret_cast<uintptr_t>(text);
    const auto base = reinterpret_cast<uintptr_t>(textArena.get());
    const bool inArena =
        textArena && textAt >= base && textAt < base + arenaCapacity + kDictTextPadding;
    const uintptr_t offset = textAt - base;
    const uint64_t newCapacity =
        slot == Slot::kEng ? length + 2 * uint64_t{arenaCapacity} + kDictTextPadding
                           : uint64_t{arenaCapacity} + length + kDictArenaGrowth + kDictTextPadding;
    GrowArena(newCapacity);
    if (inArena) text = reinterpret_cast<const char*>(textArena.get() + offset);
    item = &itemTable[index];
    textSlot = slot == Slot::kEng ? &item->eng : slot == Slot::kChi ? &item->chi : &item->remark;
  }

  // The text, its terminator and the three spare bytes behind it, which read as zero.
  ClearArenaUpTo(uint64_t{arenaUsed} + length + kDictTextPadding);
  char* target = reinterpret_cast<char*>(textArena.get()) + arenaUsed;
  std::memmove(target, text, length);
  target[length] = '\0';
  *textSlot = target;
  *lengthSlot = static_cast<uint32_t>(length);
  arenaUsed += static_cast<uint32_t>(length) + kDictTextPadding;
  textSize = arenaUsed;
  return 1;
}

int HMRStringDict::SetENG(uint32_t index, const char* text) {
  return SetText(Slot::kEng, index, text);
}
int HMRStringDict::SetCHI(uint32_t index, const char* text) {
  return SetText(Slot::kChi, index, text);
}
int HMRStringDict::SetRemark(uint32_t index, const char* text) {
  return SetText(Slot::kRemark, index, text);
}

// ---- Ordered lookup -----------------------------------------------------------------------

char* TrimSpaces(char* text, uint32_t* lengthOut) {
  if (text == nullptr) return nullptr;
  size_t length = std::strlen(text);
  while (length > 0 && text[length - 1] == ' ') text[--length] = '\0';
  size_t lead = 0;
  while (text[lead] == ' ') ++lead;
  if (lengthOut != nullptr) *lengthOut = static_cast<uint32_t>(length - lead);
  return text + lead;
}

KeyOrder CompareKeys(const char* a, const char* b) {
  // strcmp orders by unsigned bytes, which is exactly the order wanted.
  const int order = std::strcmp(a, b);
  return order == 0 ? KeyOrder::kEqual : order < 0 ? KeyOrder::kBefore : KeyOrder::kAfter;
}

uint32_t HMRStringDict::SearchIndex(const char* key, bool* hit) const {
  *hit = false;
  uint32_t lo = 0;
  uint32_t hi = itemCount - 1;  // FFFFFFFF for no entries
  while (lo <= hi) {
    const auto mid = static_cast<uint32_t>((uint64_t{lo} + hi) / 2);
    // Both end conditions mean hi went below 0; no entry at or past itemCount is read.
    if (mid >= itemCount || hi == UINT32_MAX) break;
    const KeyOrder order = CompareKeys(key, itemTable[mid].eng);
    if (order == KeyOrder::kEqual) {
      *hit = true;
      return mid;
    }
    if (order == KeyOrder::kBefore) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

namespace {

// How many positions ahead the search asks the processor to fetch: those of three steps on.
constexpr size_t kPrefixFetchAhead = 8;
// In a batch the other searches keep the memory busy: each asks only for the two positions of
// its next step, which share one cache line, so that the fetches it waits for are not queued
// behind fetches it may never use.
constexpr size_t kBatchFetchAhead = 2;

// Up to 8 bytes of a text as a big-endian number, the bytes from its terminator on as 0.
// Numbers order like the texts they come from, as far as those bytes tell; no byte behind the
// terminator is read. *ended tells whether the terminator was among them.
uint64_t PrefixOf(const char* text, bool* ended) {
  uint64_t prefix = 0;
  for (int i = 0; i < 8; ++i) {
    if (text[i] == '\0') {
      *ended = true;
      return prefix;
    }
    prefix |= uint64_t{static_cast<uint8_t>(text[i])} << (56 - 8 * i);
  }
  *ended = false;
  return prefix;
}

// The first 24 bytes of a text as three such numbers; true when the text ends among them.
bool PrefixesOf(const char* text, uint64_t* out) {
  bool ended = false;
  out[0] = PrefixOf(text, &ended);
  out[1] = ended ? 0 : PrefixOf(text + 8, &ended);
  out[2] = ended ? 0 : PrefixOf(text + 16, &ended);
  return ended;
}

}  // namespace

void HMRStringDict::PlacePrefixes(uint32_t begin, uint32_t end, size_t node) const {
  // In order of the entries, so their texts are read front to back; the positions follow the
  // steps of the search: the range [begin, end) is searched at its middle entry first.
  while (begin < end) {
    const auto mid = static_cast<uint32_t>((uint64_t{begin} + end - 1) / 2);
    PlacePrefixes(begin, mid, 2 * node);
    EngPrefix& prefix = engPrefixes[node];
    prefix.eng = itemTable[mid].eng != nullptr ? itemTable[mid].eng : "";
    PrefixesOf(prefix.eng, prefix.bytes);
    begin = mid + 1;
    node = 2 * node + 1;
  }
}

const HMRStringDict::EngPrefix* HMRStringDict::EngPrefixes() const {
  if (prefixCount == itemCount && prefixTable == itemTable && engPrefixes) {
    return engPrefixes.get();
  }
  // The search takes at most floor(log2(itemCount)) + 1 steps, so positions stay below twice
  // the largest power of 2 not above itemCount.
  size_t nodes = 2;
  while (nodes <= itemCount) nodes *= 2;
  engPrefixes = AllocUninitialized<EngPrefix>(nodes + kPrefixFetchAhead);
  if (!engPrefixes) {
    prefixCount = 0;
    return nullptr;
  }
  prefixNodes = nodes;
  PlacePrefixes(0, itemCount, 1);
  prefixCount = itemCount;
  prefixTable = itemTable;
  return engPrefixes.get();
}

// SearchIndex with the same steps and the same result, each step deciding on the 24-byte
// prefixes where they differ. Equal prefixes of a key shorter than 24 bytes mean equal texts;
// of a longer key, the texts compare as their rest from byte 24 on.
struct HMRStringDict::PrefixSearch {
  const char* key;
  uint64_t keyBytes[3];
  bool shortKey;
  bool textAsked;  // the step at node waits for the entry's text
  bool hit;
  uint32_t lo;
  uint32_t hi;
  size_t node;
};

void HMRStringDict::StartSearch(PrefixSearch* search, const char* key) const {
  search->key = key;
  search->shortKey = PrefixesOf(key, search->keyBytes);
  search->textAsked = false;
  search->hit = false;
  search->lo = 0;
  search->hi = itemCount - 1;
  search->node = 1;
}

// One step of a search; false once it has ended (found, or lo is the place the key would take).
bool HMRStringDict::StepSearch(PrefixSearch* search, const EngPrefix* prefixes,
                               size_t fetchAhead) const {
  if (search->lo > search->hi) return false;
  const auto mid = static_cast<uint32_t>((uint64_t{search->lo} + search->hi) / 2);
  if (mid >= itemCount || search->hi == UINT32_MAX) return false;
  // The positions a few steps on lie side by side in a few cache lines.
  const size_t ahead = search->node * fetchAhead;
  if (ahead < prefixNodes) {
    for (size_t at = 0; at < fetchAhead; at += 2) PrefetchHint(prefixes + ahead + at);
  }
  const EngPrefix& prefix = prefixes[search->node];
  const uint64_t* keyBytes = search->keyBytes;
  // The order of the 24-byte prefixes, computed without branches: a branch here goes either
  // way at random and, mispredicted, would hold back the other searches of a batch.
  const bool equal0 = keyBytes[0] == prefix.bytes[0];
  const bool equal1 = keyBytes[1] == prefix.bytes[1];
  const bool equal2 = keyBytes[2] == prefix.bytes[2];
  bool before =
      (keyBytes[0] < prefix.bytes[0]) |
      (equal0 & ((keyBytes[1] < prefix.bytes[1]) | (equal1 & (keyBytes[2] < prefix.bytes[2]))));
  if (equal0 & equal1 & equal2) {
    // Equal prefixes: a key that ended among them is the entry's text; a longer one compares on,
    // in a step of its own, the entry's text asked for first so that the other searches of a
    // batch go on while it comes.
    if (!search->shortKey && !search->textAsked) {
      search->textAsked = true;
      PrefetchHint(prefix.eng + 24);
      return true;
    }
    const KeyOrder order =
        search->shortKey ? KeyOrder::kEqual : CompareKeys(search->key + 24, prefix.eng + 24);
    search->textAsked = false;
    if (order == KeyOrder::kEqual) {
      search->hit = true;
      search->lo = mid;
      return false;
    }
    before = order == KeyOrder::kBefore;
  }
  search->hi = before ? mid - 1 : search->hi;
  search->lo = before ? search->lo : mid + 1;
  search->node = 2 * search->node + (before ? 0 : 1);
  return true;
}

uint32_t HMRStringDict::SearchIndexByPrefix(const char* key, bool* hit) const {
  const EngPrefix* const prefixes = itemCount != 0 ? EngPrefixes() : nullptr;
  if (prefixes == nullptr) return SearchIndex(key, hit);
  PrefixSearch search;
  StartSearch(&search, key);
  while (StepSearch(&search, prefixes, kPrefixFetchAhead)) {
  }
  *hit = search.hit;
  return search.lo;
}

bool HMRStringDict::PrepareLookups() const {
  // Without entries the lookups touch nothing; without the prefix array (its block could not be
  // had) each lookup would try to build it again.
  return itemTable == nullptr || itemCount == 0 || EngPrefixes() != nullptr;
}

DictItem* HMRStringDict::FindItem(const char* key) const {
  if (key == nullptr || itemTable == nullptr) return nullptr;
  dict_internal::KeyCopy copy(key);
  if (copy.get() == nullptr) return nullptr;
  bool hit = false;
  const uint32_t index = SearchIndexByPrefix(TrimSpaces(copy.get(), nullptr), &hit);
  return hit ? &itemTable[index] : nullptr;
}

void HMRStringDict::FindItems(const char* const* keys, uint32_t count, DictItem** found) const {
  const EngPrefix* const prefixes =
      itemTable != nullptr && itemCount != 0 ? EngPrefixes() : nullptr;
  if (prefixes == nullptr) {
    for (uint32_t k = 0; k < count; ++k) found[k] = FindItem(keys[k]);
    return;
  }
  // Up to kLookupBatch searches step by step side by side: each waits on memory, and the
  // processor fetches for all of them at once. Each takes exactly its own steps.
  for (uint32_t first = 0; first < count; first += kLookupBatch) {
    const uint32_t batch = std::min<uint32_t>(count - first, kLookupBatch);
    std::optional<dict_internal::KeyCopy> copies[kLookupBatch];
    PrefixSearch searches[kLookupBatch];
    bool running[kLookupBatch];
    uint32_t active = 0;
    for (uint32_t k = 0; k < batch; ++k) {
      found[first + k] = nullptr;
      running[k] = false;
      const char* key = keys[first + k];
      if (key == nullptr) continue;
      copies[k].emplace(key);
      if (copies[k]->get() == nullptr) continue;
      StartSearch(&searches[k], TrimSpaces(copies[k]->get(), nullptr));
      running[k] = true;
      ++active;
    }
    while (active > 0) {
      for (uint32_t k = 0; k < batch; ++k) {
        if (running[k] && !StepSearch(&searches[k], prefixes, kBatchFetchAhead)) {
          running[k] = false;
          --active;
        }
      }
    }
    for (uint32_t k = 0; k < batch; ++k) {
      if (copies[k] && searches[k].hit && copies[k]->get() != nullptr) {
        found[first + k] = &itemTable[searches[k].lo];
      }
    }
  }
}

uint32_t HMRStringDict::FindIndex(const char* key) const {
  if (key == nullptr || itemTable == nullptr) return UINT32_MAX;
  dict_internal::KeyCopy copy(key);
  if (copy.get() == nullptr) return UINT32_MAX;
  bool hit = false;
  return SearchIndexByPrefix(TrimSpaces(copy.get(), nullptr), &hit);
}

namespace {

// The first four bytes of a text as a little-endian number. A text shorter than that reads its
// missing bytes as 0: nothing behind the terminator is read.
uint32_t TextId(const char* text) {
  uint32_t id = 0;
  for (int i = 0; i < 4 && text[i] != '\0'; ++i) {
    id |= uint32_t{static_cast<uint8_t>(text[i])} << (8 * i);
  }
  return id;
}

}  // namespace

DictItem* HMRStringDict::FindById(uint32_t id) const {
  if (itemTable == nullptr) return nullptr;
  uint32_t lo = 0;
  uint32_t hi = itemCount - 1;
  while (lo <= hi) {
    const auto mid = static_cast<uint32_t>((uint64_t{lo} + hi) / 2);
    if (mid >= itemCount || hi == UINT32_MAX) break;
    const char* eng = itemTable[mid].eng;
    if (eng == nullptr) break;
    const uint32_t midId = TextId(eng);
    if (id == midId) return &itemTable[mid];
    if (id > midId) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return nullptr;
}
