// The binary dictionary's reader and writer (the layout: dict_bin_format.h).
#include <cstring>

#include "dict/dict_bin_format.h"
#include "dict/dict_path.h"
#include "dict/dict_tools.h"
#include "dict/string_dict.h"
#include "fileio/byte_order.h"
#include "fileio/file_access.h"
#include "fileio/file_image.h"
#include "fileio/memory_block.h"

using dict_bin::kHeadSize;
using dict_bin::kRecordSize;

uint32_t HMRStringDict::LoadFromBINFileA(const char* name) {
  try {
    // Every failure leaves the dictionary without entries: the old content goes first.
    Release();
    if (name == nullptr) return 0;
    filePath = dict_internal::DictionaryPath(name);
    const char* path = filePath.c_str();

    uint8_t word[4];
    if (!ReadExactRange(path, dict_bin::kTagField, 4, word) || ReadLe32(word) != dict_bin::kTag) {
      return 0;
    }
    if (!ReadExactRange(path, dict_bin::kCountField, 4, word)) return 0;
    const uint32_t count = ReadLe32(word);

    const int64_t sizeResult = FileSizeOf(path);
    if (sizeResult <= 0 || sizeResult > kDictFileLimit) return 0;
    const auto size = static_cast<uint32_t>(sizeResult);

    // A table whose size does not fit in 32 bits cannot be allocated; one that does not fit in
    // the file is refused.
    const uint64_t tableSize = uint64_t{count} * kRecordSize;
    if (tableSize > UINT32_MAX) return 0;
    if (kHeadSize + tableSize > size) return 0;
    const uint32_t blockOffset = kHeadSize + static_cast<uint32_t>(tableSize);
    const uint32_t blockSize = size - blockOffset;

    // The records are read into the item block itself and widened in place, from the last one
    // down: entry i never reaches below record i, and records above it are done already.
    CBlock<DictItem> items = AllocZeroed<DictItem>(count);
    if (!items || !ReadExactRange(path, kHeadSize, static_cast<uint32_t>(tableSize), items.get())) {
      return 0;
    }
    // Zero-filled: four or more zero bytes stay behind the block and end its last text.
    ByteBlock arena = AllocZeroed<uint8_t>(size_t{size} + kImagePadding);
    if (!arena || !ReadExactRange(path, blockOffset, blockSize, arena.get())) return 0;

    char* const base = reinterpret_cast<char*>(arena.get());
    const auto* records = reinterpret_cast<const uint8_t*>(items.get());
    for (uint32_t i = count; i-- > 0;) {
      const uint8_t* const record = records + size_t{i} * kRecordSize;
      uint32_t offsets[dict_bin::kTextsPerRecord];
      uint32_t lengths[dict_bin::kTextsPerRecord];
      for (uint32_t t = 0; t < dict_bin::kTextsPerRecord; ++t) {
        offsets[t] = ReadLe32(record + dict_bin::OffsetField(t));
        lengths[t] = ReadLe32(record + dict_bin::LengthField(t));
        // A text must lie inside the block; the last one may end exactly at its end.
        if (uint64_t{offsets[t]} + lengths[t] > blockSize) return 0;
      }
      DictItem& item = items[i];
      item.eng = base + offsets[0];
      item.chi = base + offsets[1];
      item.remark = base + offsets[2];
      item.engLength = lengths[0];
      item.chiLength = lengths[1];
      item.remarkLength = lengths[2];
      item.markerLines = kMarkerLinesUnknown;  // the byte held a piece of a record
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

namespace dict_tools {

bool BuildBinaryImage(const HMRStringDict& dict, ByteBlock* image, uint32_t* size) {
  using dict_bin::kRecordSize;
  const uint32_t count = dict.ItemCount();
  const DictItem* items = dict.ItemTable();
  uint64_t blockSize = 0;
  for (uint32_t i = 0; i < count; ++i) {
    blockSize += uint64_t{items[i].engLength} + items[i].chiLength + items[i].remarkLength +
                 dict_bin::kTextsPerRecord;
  }
  const uint64_t total = dict_bin::kHeadSize + uint64_t{count} * kRecordSize + blockSize;
  if (total > UINT32_MAX) return false;
  ByteBlock bytes = AllocBytes(static_cast<size_t>(total));
  if (!bytes) return false;

  uint8_t* const start = bytes.get();
  StoreLe32(start + dict_bin::kTagField, dict_bin::kTag);
  StoreLe32(start + dict_bin::kCountField, count);
  uint8_t* record = start + dict_bin::kHeadSize;
  uint8_t* const block = record + size_t{count} * kRecordSize;
  uint32_t offset = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const DictItem& item = items[i];
    const char* texts[dict_bin::kTextsPerRecord] = {item.eng, item.chi, item.remark};
    const uint32_t lengths[dict_bin::kTextsPerRecord] = {item.engLength, item.chiLength,
                                                         item.remarkLength};
    for (uint32_t t = 0; t < dict_bin::kTextsPerRecord; ++t) {
      StoreLe32(record + dict_bin::OffsetField(t), offset);
      StoreLe32(record + dict_bin::LengthField(t), lengths[t]);
      if (lengths[t] != 0) std::memcpy(block + offset, texts[t], lengths[t]);
      block[offset + lengths[t]] = 0;
      offset += lengths[t] + 1;
    }
    record += kRecordSize;
  }
  *image = std::move(bytes);
  *size = static_cast<uint32_t>(total);
  return true;
}

}  // namespace dict_tools
