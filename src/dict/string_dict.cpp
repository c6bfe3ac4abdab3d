// The dictionary's storage: the text arena and the item table, how they grow, and the texts
// set into them.
#include "dict/string_dict.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "dict/dict_bin_format.h"
#include "dict/dict_internal.h"
#include "dict/text_hash_index.h"

namespace {

// The text every unset entry points at. It is never written: an overwrite in place only
// happens over a longer text, and this one has length 0.
const char kEmptyText[4] = {0, 0, 0, 0};

constexpr uint64_t kMaxSize32 = UINT32_MAX;

void SetEmpty(DictItem* item) {
  item->eng = item->chi = item->remark = const_cast<char*>(kEmptyText);
  item->engLength = item->chiLength = item->remarkLength = 0;
  item->markerLines = kMarkerLinesUnknown;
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
  lfOnlyMarkerLine = 0;
  zeroByteOffset = -1;
  recordsBehindZeroByte = 0;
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
  item->markerLines = kMarkerLinesUnknown;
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
