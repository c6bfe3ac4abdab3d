#include "inject/offset_inject.h"

#include <algorithm>
#include <cstring>

#include "app/arguments.h"
#include "dict/string_dict.h"
#include "fileio/file_image.h"

namespace {

const char* ChiOf(const DictItem& item) {
  return item.chi != nullptr ? item.chi : "";
}

}  // namespace

void PatchStrideText(uint8_t* image, uint32_t size, uint32_t stride, uint32_t start,
                     const HMRStringDict& dict, LogSink& log) {
  if (stride == 0) return;
  // 64-bit, so that neither the walked distance nor the position wraps back into the file.
  for (uint64_t walked = 0; walked < size; walked += stride) {
    const uint64_t pos = uint64_t{start} + walked;
    if (pos >= size) break;  // nothing written out there reaches the output, and it only grows
    char* text = reinterpret_cast<char*>(image + pos);
    const DictItem* item = dict.FindItem(text);
    if (item == nullptr) continue;
    const size_t length = std::strlen(text);
    const uint32_t chiLength = item->chiLength;
    if (chiLength <= length) {
      // The old bytes behind a shorter translation become zeros, up to the old terminator.
      std::memcpy(text, ChiOf(*item), chiLength);
      std::memset(text + chiLength, 0, length - chiLength);
      continue;
    }
    // A longer one runs over the old terminator, so it brings its own, inside the slot.
    const uint64_t room = std::min<uint64_t>(stride, size - pos);
    if (uint64_t{chiLength} + 1 > room) {
      log.WriteLine(text, static_cast<uint32_t>(length));
      continue;
    }
    std::memcpy(text, ChiOf(*item), chiLength);
    text[chiLength] = '\0';
  }
}

void PatchPackedText(uint8_t* image, uint32_t size, uint32_t start, uint32_t length, bool align,
                     const HMRStringDict& dict, LogSink& log) {
  // start + length may pass 4 GiB; the walk never leaves the file.
  const uint64_t end = std::min<uint64_t>(uint64_t{start} + length, size);
  uint64_t pos = start;
  while (pos < end) {
    if (image[pos] == 0) {
      ++pos;
      continue;
    }
    char* text = reinterpret_cast<char*>(image + pos);
    const uint64_t stringLength = std::strlen(text);
    // With alignment the next string begins at the next 4-byte boundary from this one's start.
    const uint64_t room = align && (stringLength & 3) != 0 ? (stringLength | 3) + 1 : stringLength;
    if (const DictItem* item = dict.FindItem(text); item != nullptr) {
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
    pos += room;
  }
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
  WriteWholeFile(outputPath, image.data(), image.size);
}
