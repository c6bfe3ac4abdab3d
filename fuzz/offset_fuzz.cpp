// Slot tables and runs of packed strings: extraction, then injection of translations, with
// stride, start, length and alignment taken from the input.
//
// Input: flags (1 byte), length change of the made-up translations (1 byte, signed), stride,
// start and length (4 bytes each, little-endian), then the game file, and after the separator
// line "=====" a dictionary (TXT text, or ENG<tab>CHI lines).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "dict/string_dict.h"
#include "fileio/file_image.h"
#include "formats/offsets/offset_inject.h"
#include "formats/offsets/offset_text.h"
#include "fuzz_support.h"
#include "inject/inject_log.h"
#include "inject/patch_in_parts.h"
#include "inject/string_groups.h"

using namespace fuzz_support;

namespace {

constexpr uint8_t kAlign = 1;
constexpr uint8_t kRawNumbers = 2;    // else the numbers are brought into the file's range
constexpr uint8_t kPairs = 4;         // the dictionary section is ENG<tab>CHI lines
constexpr uint8_t kTranslateAll = 8;  // every extracted string gets a translation too

bool SameBytes(const Image& image, const std::string_view& original, uint64_t count) {
  return std::memcmp(image.data(), original.data(), static_cast<size_t>(count)) == 0;
}

// The bytes of the file and the padding behind it.
bool SameImages(const Image& a, const Image& b) {
  return a.size == b.size && std::memcmp(a.data(), b.data(), size_t{a.size} + kImagePadding) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Params params(data, size);
  const uint8_t flags = params.Byte();
  const int lengthFrom = static_cast<int8_t>(params.Byte());
  uint32_t stride = params.Word();
  uint32_t start = params.Word();
  uint32_t length = params.Word();
  const auto [game, dictSection] = SplitAtSeparator(params.Rest());
  if ((flags & kRawNumbers) == 0) {
    const uint32_t range = static_cast<uint32_t>(game.size()) + 16;
    stride %= range;
    start %= range;
    length %= range;
  }
  const bool align = (flags & kAlign) != 0;

  HMRStringDict slots;
  HMRStringDict packed;
  {
    const Image image = MakeImage(game);
    CollectStrideText(image.data(), image.size, stride, start, "game.bin", slots);
    CollectRangeText(image.data(), image.size, start, length, packed);
  }
  // One entry per position from start, stride apart, below size + 4 and walked below size.
  uint64_t positions = 0;
  if (stride != 0) {
    for (uint64_t d = 0; d < game.size() && uint64_t{start} + d < game.size() + 4; d += stride) {
      ++positions;
    }
  }
  Check(slots.ItemCount() == positions, "slot entry count");

  HMRStringDict dict;
  LoadDictionary(dictSection, (flags & kPairs) != 0, dict);
  if ((flags & kTranslateAll) != 0) {
    AddTranslations(slots, lengthFrom, dict);
    AddTranslations(packed, lengthFrom, dict);
  }
  const bool empty = dict.ItemCount() == 0;
  const uint64_t untouched = start < game.size() ? start : game.size();

  // Large files are patched in parts: split anywhere, with the parts done last to first, the
  // outcome must be that of one walk.
  std::vector<uint64_t> splits{(uint64_t{length} ^ stride) % (game.size() + 2),
                               (uint64_t{start} * 31 + length) % (game.size() + 2)};
  std::sort(splits.begin(), splits.end());
  SetPatchPartsLastFirst(true);
  {
    Image image = MakeImage(game);
    MemoryLogSink log;
    PatchStrideText(image.data(), image.size, stride, start, dict, log);
    Check(image.PaddingIsZero(), "slot injection wrote behind the file");
    Check(SameBytes(image, game, untouched), "slot injection wrote before the start");
    Check(log.lines <= positions, "more refusals than slots");
    if (empty) Check(SameBytes(image, game, game.size()), "slot injection without a dictionary");
    Image inTwo = MakeImage(game);
    MemoryLogSink inTwoLog;
    PatchStrideTextInParts(inTwo.data(), inTwo.size, stride, start, dict, inTwoLog, splits);
    Check(SameImages(inTwo, image) && inTwoLog.bytes == log.bytes,
          "slot injection in parts differs from one walk");
  }
  {
    Image image = MakeImage(game);
    MemoryLogSink log;
    PatchPackedText(image.data(), image.size, start, length, align, dict, log);
    Check(image.PaddingIsZero(), "packed injection wrote behind the file");
    Check(SameBytes(image, game, untouched), "packed injection wrote before the start");
    if (empty) Check(SameBytes(image, game, game.size()), "packed injection without a dictionary");
    Image inTwo = MakeImage(game);
    MemoryLogSink inTwoLog;
    PatchPackedTextInParts(inTwo.data(), inTwo.size, start, length, align, dict, inTwoLog, splits);
    Check(SameImages(inTwo, image) && inTwoLog.bytes == log.bytes,
          "packed injection in parts differs from one walk");
    // Command 8 groups its walk first.
    Image grouped = MakeImage(game);
    MemoryLogSink groupedLog;
    StringGroups walk = WalkPackedText(grouped.data(), grouped.size, start, length, align);
    PatchPackedWalk(grouped.data(), grouped.size, align, walk, dict, groupedLog, splits);
    Check(SameImages(grouped, image) && groupedLog.bytes == log.bytes,
          "grouped packed injection differs from one walk");
  }
  SetPatchPartsLastFirst(false);
  return 0;
}
