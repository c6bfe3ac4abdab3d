/*
 * One walk hands each field's place to a sink; collecting into a dictionary and extracting a file
 * differ only in the sink they supply.
 */
#include "formats/records/record_text.h"

#include "dict/string_dict.h"
#include "fileio/file_image.h"
#include "formats/records/record_layout.h"

void WalkRecordText(const uint8_t* image, uint32_t size, TextPlaceSink& sink) {
  // Summed in 64 bits, since a size near the 32-bit limit would wrap.
  const uint64_t imageEnd = uint64_t{size} + kImagePadding;
  ForEachRecordField(size, [&](uint64_t offset, uint32_t) {
    // At size 781 the only record's second field begins at 812, past the padding, so no pointer is
    // formed there.
    sink.Place(offset, offset < imageEnd ? reinterpret_cast<const char*>(image + offset) : "");
  });
}

void CollectRecordText(const uint8_t* image, uint32_t size, const char* remark,
                       HMRStringDict& dict) {
  DictPlaceSink sink(dict, remark);
  WalkRecordText(image, size, sink);
}

ExtractResult ExtractRecordText(const char* inputPath, const char* txtPath, Reporter& report) {
  return ExtractFileText(
      inputPath, txtPath, EntryRemark::kPath,
      [](const FileImage& image, TextPlaceSink& sink) {
        WalkRecordText(image.data(), image.size, sink);
      },
      report);
}
