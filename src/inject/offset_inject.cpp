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

// Asks the processor to fetch the bytes at p into the cache ahead of their use. Only a hint: it
// never faults, so any pointer (null included) may be given.
inline void PrefetchForRead(const void* p) {
#if defined(__GNUC__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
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

  // The strings are looked up a few ahead of the one being patched, so that the entry and its
  // translation are fetched from memory while other work goes on. A patch writes only inside
  // its own string's room (a zero at the room's end lands on the old terminator), where no later
  // string lies, so the walk and the lookups see the same bytes as when done one by one.
  struct Found {
    uint64_t pos;
    uint64_t stringLength;
    uint64_t room;
    const DictItem* item;
  };
  constexpr int kAhead = 3;
  Found queue[kAhead];
  int queued = 0;
  int first = 0;
  uint64_t walk = start;
  auto lookUpNext = [&](Found* found) {
    while (walk < end && image[walk] == 0) ++walk;
    if (walk >= end) return false;
    const char* text = reinterpret_cast<const char*>(image + walk);
    found->pos = walk;
    found->stringLength = std::strlen(text);
    // With alignment the next string begins at the next 4-byte boundary from this one's start.
    found->room = align && (found->stringLength & 3) != 0 ? (found->stringLength | 3) + 1
                                                          : found->stringLength;
    found->item = dict.FindItem(text);
    PrefetchForRead(found->item);
    walk += found->room;
    return true;
  };
  while (queued < kAhead && lookUpNext(&queue[queued])) ++queued;

  while (queued > 0) {
    if (queued > 1) {
      const Found& next = queue[(first + 1) % kAhead];
      if (next.item != nullptr) PrefetchForRead(next.item->chi);
    }
    const Found found = queue[first];
    // Its place goes to the next string, unless the walk has ended.
    if (!lookUpNext(&queue[first])) --queued;
    first = (first + 1) % kAhead;
    if (found.item == nullptr) continue;
    char* text = reinterpret_cast<char*>(image + found.pos);
    const uint64_t chiLength = found.item->chiLength;
    // Up to the string's length the zero lands at the latest on the old terminator; beyond it
    // the zero itself needs a byte of the room, inside the file.
    const uint64_t fileRoom = std::min<uint64_t>(found.room, size - found.pos);
    if (chiLength <= found.stringLength || chiLength + 1 <= fileRoom) {
      std::memcpy(text, ChiOf(*found.item), chiLength);
      if (found.pos + chiLength < size) text[chiLength] = '\0';
    } else {
      log.WriteLine(text, static_cast<uint32_t>(found.stringLength));
    }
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
