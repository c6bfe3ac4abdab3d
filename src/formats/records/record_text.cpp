#include "formats/records/record_text.h"

#include <string>

#include "dict/string_dict.h"
#include "fileio/file_image.h"
#include "fileio/platform.h"
#include "formats/records/record_layout.h"

void WalkRecordText(const uint8_t* image, uint32_t size, TextPlaceSink& sink) {
  const uint64_t imageEnd = uint64_t{size} + kImagePadding;
  ForEachRecordField(size, [&](uint64_t offset, uint32_t) {
    sink.Place(offset, offset < imageEnd ? reinterpret_cast<const char*>(image + offset) : "");
  });
}

void CollectRecordText(const uint8_t* image, uint32_t size, const char* remark,
                       HMRStringDict& dict) {
  DictPlaceSink sink(dict, remark);
  WalkRecordText(image, size, sink);
}

ExtractResult ExtractRecordText(const char* inputPath, const char* txtPath, Reporter& report) {
  FileImage image;
  if (!LoadFileImage(inputPath, &image, report)) return {};
  // The path as typed, as the game's text (see ExtractStrideText).
  const std::string remark = plat::GameTextOfPath(inputPath);
  return StreamExtracted(
      txtPath, image.size >= kStreamOnTwoThreads,
      [&](TxtStream& stream) {
        TxtPlaceSink sink(stream, remark.c_str());
        WalkRecordText(image.data(), image.size, sink);
      },
      report);
}
