/*
 * Finds zero-terminated strings in a file image, at fixed steps or packed in a byte range, and
 * hands each to a sink as its offset and a pointer into the image. The collecting functions give
 * the walks a sink that fills a dictionary; the extracting ones get image and sink from
 * ExtractFileText. The walks copy no text and rely on the zero padding to end the last string.
 */
#include "formats/offsets/offset_text.h"

#include <cstring>

#include "dict/string_dict.h"
#include "fileio/file_image.h"

namespace {

// The first byte at or after from that is not zero, or end.
uint64_t SkipZeros(const uint8_t* image, uint64_t from, uint64_t end) {
  while (from < end && (from & 7) != 0 && image[from] == 0) ++from;
  if (from < end && image[from] != 0) return from;
  uint64_t word;
  // Skips eight zero bytes at a time while a whole word is left before end. The byte loop below
  // then finds the non-zero byte in the word that stopped this, or finishes a shorter tail.
  while (end - from >= sizeof word) {
    std::memcpy(&word, image + from, sizeof word);
    if (word != 0) break;
    from += sizeof word;
  }
  while (from < end && image[from] == 0) ++from;
  return from;
}

}  // namespace

void WalkStrideText(const uint8_t* image, uint32_t size, uint32_t stride, uint32_t start,
                    TextPlaceSink& sink) {
  if (stride == 0) return;
  const uint64_t imageEnd = uint64_t{size} + kImagePadding;
  // The 64-bit distance and position cannot wrap. With size 100, stride 40 and start 50, the
  // strings at 50 and 90 are placed; 130 is past the padded end, 104, and stops the walk.
  for (uint64_t d = 0; d < size; d += stride) {
    const uint64_t position = start + d;
    if (position >= imageEnd) break;
    sink.Place(position, reinterpret_cast<const char*>(image + position));
  }
}

void WalkRangeText(const uint8_t* image, uint32_t size, uint32_t start, uint32_t length,
                   TextPlaceSink& sink) {
  const uint64_t imageEnd = uint64_t{size} + kImagePadding;
  const uint64_t rangeEnd = uint64_t{start} + length;
  const uint64_t end = rangeEnd < imageEnd ? rangeEnd : imageEnd;
  uint64_t position = start;
  while (position < end) {
    if (image[position] == 0) {
      position = SkipZeros(image, position, end);
      continue;
    }
    // Every string ends inside the image: its last 4 bytes are zero.
    const auto* text = image + position;
    const auto* zero = static_cast<const uint8_t*>(std::memchr(text, 0, imageEnd - position));
    sink.Place(position, reinterpret_cast<const char*>(text));
    // Steps over the string and its zero. For the bytes A B 0 0 C D 0 walked from 0, position
    // becomes 3, SkipZeros moves it to 4, and CD is placed there.
    position += static_cast<uint64_t>(zero - text) + 1;
  }
}

void CollectStrideText(const uint8_t* image, uint32_t size, uint32_t stride, uint32_t start,
                       const char* remark, HMRStringDict& dict) {
  DictPlaceSink sink(dict, remark);
  WalkStrideText(image, size, stride, start, sink);
}

void CollectRangeText(const uint8_t* image, uint32_t size, uint32_t start, uint32_t length,
                      HMRStringDict& dict) {
  class OffsetRemarks final : public TextPlaceSink {
   public:
    explicit OffsetRemarks(HMRStringDict& dict) : dict_(dict) {}
    void Place(uint64_t offset, const char* text) override {
      char remark[kOffsetRemarkSize];
      // The cast loses nothing: this walk places only non-empty strings, and those begin below the
      // 32-bit size because the padding is zero.
      FormatOffsetRemark(static_cast<uint32_t>(offset), remark);
      dict_.AppendItem(HMRStringDict::kAtEnd);
      dict_.SetENG(HMRStringDict::kAtEnd, text);
      dict_.SetRemark(HMRStringDict::kAtEnd, remark);
    }

   private:
    HMRStringDict& dict_;
  };
  OffsetRemarks sink(dict);
  WalkRangeText(image, size, start, length, sink);
}

ExtractResult ExtractStrideText(const char* inputPath, uint32_t stride, uint32_t start,
                                const char* txtPath, Reporter& report) {
  if (stride == 0) return {};  // the walk would never advance
  return ExtractFileText(
      inputPath, txtPath, EntryRemark::kPath,
      [&](const FileImage& image, TextPlaceSink& sink) {
        WalkStrideText(image.data(), image.size, stride, start, sink);
      },
      report);
}

ExtractResult ExtractRangeText(const char* inputPath, uint32_t start, uint32_t length,
                               const char* txtPath, Reporter& report) {
  return ExtractFileText(
      inputPath, txtPath, EntryRemark::kOffset,
      [&](const FileImage& image, TextPlaceSink& sink) {
        WalkRangeText(image.data(), image.size, start, length, sink);
      },
      report);
}
