// Record tables: extraction of the eleven fields of every record, then injection.
//
// Input: flags (1 byte), length change of the made-up translations (1 byte, signed), then the
// table, and after the separator line "=====" a dictionary (TXT text, or ENG<tab>CHI lines).
#include <cstdint>
#include <cstring>
#include <string_view>

#include "dict/string_dict.h"
#include "fileio/file_image.h"
#include "formats/records/record_inject.h"
#include "formats/records/record_layout.h"
#include "formats/records/record_text.h"
#include "fuzz_support.h"
#include "inject/inject_log.h"
#include "inject/patch_in_parts.h"

using namespace fuzz_support;

namespace {

constexpr uint8_t kPairs = 1;
constexpr uint8_t kTranslateAll = 2;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Params params(data, size);
  const uint8_t flags = params.Byte();
  const int lengthFrom = static_cast<int8_t>(params.Byte());
  const auto [table, dictSection] = SplitAtSeparator(params.Rest());

  HMRStringDict extracted;
  {
    const Image image = MakeImage(table);
    CollectRecordText(image.data(), image.size, "table.bin", extracted);
    Check(extracted.ItemCount() == kRecordFieldCount * RecordCount(image.size), "entry count");
  }

  HMRStringDict dict;
  LoadDictionary(dictSection, (flags & kPairs) != 0, dict);
  if ((flags & kTranslateAll) != 0) AddTranslations(extracted, lengthFrom, dict);

  Image image = MakeImage(table);
  MemoryLogSink log;
  PatchRecordText(image.data(), image.size, dict, log);
  Check(image.PaddingIsZero(), "injection wrote behind the file");
  const size_t head = table.size() < kRecordTableHead ? table.size() : kRecordTableHead;
  Check(std::memcmp(image.data(), table.data(), head) == 0, "injection wrote into the head");
  Check(log.lines <= extracted.ItemCount(), "more refusals than fields");
  if (dict.ItemCount() == 0) {
    Check(std::memcmp(image.data(), table.data(), table.size()) == 0,
          "changed without a dictionary");
  }
  // Large tables are patched in parts: split anywhere, with the parts done last to first, the
  // outcome must be that of one walk.
  SetPatchPartsLastFirst(true);
  Image inTwo = MakeImage(table);
  MemoryLogSink inTwoLog;
  PatchRecordTextInParts(inTwo.data(), inTwo.size, dict, inTwoLog,
                         {(table.size() * 3) / 10, (table.size() * 7) / 10});
  SetPatchPartsLastFirst(false);
  Check(std::memcmp(inTwo.data(), image.data(), size_t{image.size} + kImagePadding) == 0 &&
            inTwoLog.bytes == log.bytes,
        "injection in parts differs from one walk");
  return 0;
}
