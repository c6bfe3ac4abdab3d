#include "inject/offset_inject.h"

#include <algorithm>
#include <cstring>

#include "app/arguments.h"
#include "dict/string_dict.h"
#include "fileio/file_image.h"
#include "inject/lookup_batch.h"

namespace {

const char* ChiOf(const DictItem& item) {
  return item.chi != nullptr ? item.chi : "";
}

// Patches one slot's string with the entry found for it (none: nothing to do).
void PatchSlot(char* text, const DictItem* item, uint64_t room, LogSink& log) {
  if (item == nullptr) return;
  const size_t length = std::strlen(text);
  const uint32_t chiLength = item->chiLength;
  if (chiLength <= length) {
    // The old bytes behind a shorter translation become zeros, up to the old terminator.
    std::memcpy(text, ChiOf(*item), chiLength);
    std::memset(text + chiLength, 0, length - chiLength);
    return;
  }
  // A longer one runs over the old terminator, so it brings its own, inside the slot.
  if (uint64_t{chiLength} + 1 > room) {
    log.WriteLine(text, static_cast<uint32_t>(length));
    return;
  }
  std::memcpy(text, ChiOf(*item), chiLength);
  text[chiLength] = '\0';
}

// Patches one packed string with the entry found for it (none: nothing to do).
void PatchPacked(uint8_t* image, uint32_t size, uint64_t pos, uint64_t stringLength, uint64_t room,
                 const DictItem* item, LogSink& log) {
  if (item == nullptr) return;
  char* text = reinterpret_cast<char*>(image + pos);
  const uint64_t chiLength = item->chiLength;
  // Up to the string's length the zero lands at the latest on the old terminator; beyond it
  // the zero itself needs a byte of the room, inside the file.
  const uint64_t fileRoom = std::min<uint64_t>(room, size - pos);
  if (chiLength <= stringLength || chiLength + 1 <= fileRoom) {
    std::memcpy(text, ChiOf(*item), chiLength);
    if (pos + chiLength < size) text[chiLength] = '\0';
  } else {
    log.WriteLine(text, static_cast<uint32_t>(stringLength));
  }
}

}  // namespace

void PatchStrideText(uint8_t* image, uint32_t size, uint32_t stride, uint32_t start,
                     const HMRStringDict& dict, LogSink& log) {
  if (stride == 0) return;
  LookupBatch batch;
  uint64_t positions[LookupBatch::kSize];
  auto patchBatch = [&]() {
    batch.LookUp(dict);
    for (uint32_t k = 0; k < batch.Count(); ++k) {
      const uint64_t pos = positions[k];
      PatchSlot(reinterpret_cast<char*>(image + pos), batch.Item(k),
                std::min<uint64_t>(stride, size - pos), log);
    }
    batch.Clear();
  };
  // 64-bit, so that neither the walked distance nor the position wraps back into the file.
  for (uint64_t walked = 0; walked < size; walked += stride) {
    const uint64_t pos = uint64_t{start} + walked;
    if (pos >= size) break;  // nothing written out there reaches the output, and it only grows
    const char* text = reinterpret_cast<const char*>(image + pos);
    positions[batch.Count()] = pos;
    batch.Add(text);
    // A string longer than its slot may be patched into the next slots: the strings there are
    // looked up only after it.
    if (batch.Full() || std::strlen(text) > stride) patchBatch();
  }
  if (batch.Count() != 0) patchBatch();
}

void PatchPackedText(uint8_t* image, uint32_t size, uint32_t start, uint32_t length, bool align,
                     const HMRStringDict& dict, LogSink& log) {
  // start + length may pass 4 GiB; the walk never leaves the file.
  const uint64_t end = std::min<uint64_t>(uint64_t{start} + length, size);
  // A patch writes only inside its own string's room (a zero at the room's end lands on the old
  // terminator), where no later string lies: any run of strings can be looked up together.
  struct Found {
    uint64_t pos;
    uint64_t stringLength;
    uint64_t room;
  };
  LookupBatch batch;
  Found found[LookupBatch::kSize];
  auto patchBatch = [&]() {
    batch.LookUp(dict);
    for (uint32_t k = 0; k < batch.Count(); ++k) {
      PatchPacked(image, size, found[k].pos, found[k].stringLength, found[k].room, batch.Item(k),
                  log);
    }
    batch.Clear();
  };
  uint64_t pos = start;
  while (pos < end) {
    if (image[pos] == 0) {
      ++pos;
      continue;
    }
    const char* text = reinterpret_cast<const char*>(image + pos);
    const uint64_t stringLength = std::strlen(text);
    // With alignment the next string begins at the next 4-byte boundary from this one's start.
    const uint64_t room = align && (stringLength & 3) != 0 ? (stringLength | 3) + 1 : stringLength;
    found[batch.Count()] = {pos, stringLength, room};
    batch.Add(text);
    if (batch.Full()) patchBatch();
    pos += room;
  }
  if (batch.Count() != 0) patchBatch();
}

void InjectStrideText(const char* gamePath, const char* strideText, const char* startText,
                      const char* dictPath, const char* outputPath) {
  const uint32_t stride = ParseHexArgument(strideText);
  if (stride == 0) return;  // the walk would never move on: refused, nothing written
  const uint32_t start = ParseHexArgument(startText);
  FileImage image;
  if (!LoadFileImage(gamePath, &image)) return;
  HMRStringDict dict;
  dict.LoadFromTXTFileA(dictPath);  // a missing dictionary leaves it empty: the copy is unchanged
  FileLogSink log(kInjectLogPath);
  PatchStrideText(image.data(), image.size, stride, start, dict, log);
  log.Flush();
  WriteWholeFile(outputPath, image.data(), image.size);
}

void InjectPackedText(const char* gamePath, const char* startText, const char* lengthText,
                      const char* dictPath, const char* outputPath, const char* alignText) {
  const uint32_t start = ParseHexArgument(startText);
  const uint32_t length = ParseHexArgument(lengthText);
  const bool align = ParseHexArgument(alignText) != 0;
  FileImage image;
  if (!LoadFileImage(gamePath, &image)) return;
  HMRStringDict dict;
  dict.LoadFromTXTFileA(dictPath);
  FileLogSink log(kInjectLogPath);
  PatchPackedText(image.data(), image.size, start, length, align, dict, log);
  log.Flush();
  WriteWholeFile(outputPath, image.data(), image.size);
}
