// The binary dictionary form: tag 1, entry count N, N records of three text offsets and three
// lengths (all 32-bit little-endian), then one block of texts.
#include <cstring>

#include "dict/string_dict.h"
#include "fileio/file_access.h"
#include "fileio/file_image.h"

namespace {

constexpr uint32_t kBinHeadSize = 8;
constexpr uint32_t kBinRecordSize = 24;

uint32_t Le32At(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

uint32_t HMRStringDict::LoadFromBINFileA(const char* name) {
  try {
    // Every failure leaves the dictionary without entries: the old content goes first.
    Release();
    if (name == nullptr) return 0;
    ResolvePath(name);
    const char* path = filePath.c_str();

    uint8_t word[4];
    if (!ReadExactRange(path, 0, 4, word) || Le32At(word) != 1) return 0;
    if (!ReadExactRange(path, 4, 4, word)) return 0;
    const uint32_t count = Le32At(word);

    FileReadRequest query;
    query.fileName = path;
    const int32_t sizeResult = ReadFileRange(query);
    if (sizeResult <= 0 || static_cast<uint32_t>(sizeResult) > kDictFileLimit) return 0;
    const auto size = static_cast<uint32_t>(sizeResult);

    // A table whose size does not fit in 32 bits cannot be allocated; one that does not fit in
    // the file is refused.
    const uint64_t tableSize = uint64_t{count} * kBinRecordSize;
    if (tableSize > UINT32_MAX) return 0;
    if (kBinHeadSize + tableSize > size) return 0;
    const uint32_t blockOffset = kBinHeadSize + static_cast<uint32_t>(tableSize);
    const uint32_t blockSize = size - blockOffset;

    // The records are read into the item block itself and widened in place, from the last one
    // down: entry i never reaches below record i, and records above it are done already.
    CBlock<DictItem> items = AllocZeroed<DictItem>(count);
    if (!items ||
        !ReadExactRange(path, kBinHeadSize, static_cast<uint32_t>(tableSize), items.get())) {
      return 0;
    }
    // Zero-filled: four or more zero bytes stay behind the block and end its last text.
    ByteBlock arena = AllocZeroed<uint8_t>(size_t{size} + 4);
    if (!arena || !ReadExactRange(path, blockOffset, blockSize, arena.get())) return 0;

    char* const base = reinterpret_cast<char*>(arena.get());
    const auto* records = reinterpret_cast<const uint8_t*>(items.get());
    for (uint32_t i = count; i-- > 0;) {
      uint32_t fields[6];
      for (int f = 0; f < 6; ++f) fields[f] = Le32At(records + size_t{i} * kBinRecordSize + 4 * f);
      for (int t = 0; t < 3; ++t) {
        // A text must lie inside the block; the last one may end exactly at its end.
        if (uint64_t{fields[t]} + fields[3 + t] > blockSize) return 0;
      }
      DictItem& item = items[i];
      item.eng = base + fields[0];
      item.chi = base + fields[1];
      item.remark = base + fields[2];
      item.engLength = fields[3];
      item.chiLength = fields[4];
      item.remarkLength = fields[5];
    }

    textArena = std::move(arena);
    arenaCapacity = arenaUsed = textSize = arenaZeroed = size;
    EntriesChanged();
    itemBlock = std::move(items);
    itemTable = itemBlock.get();
    itemCapacity = count;
    itemCount = count;
    return count;
  } catch (...) {
    Release();
    return 0;
  }
}
