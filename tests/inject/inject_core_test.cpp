// The injection cores over images in memory: what a fuzz target drives, without disk or log file.

#include <algorithm>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "dict/string_dict.h"
#include "extract/record_layout.h"
#include "fileio/file_image.h"
#include "inject/offset_inject.h"
#include "inject/record_inject.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;

// A dictionary loaded from TXT text, sorted by ENG as the lookups need.
void LoadSorted(HMRStringDict& dict, std::vector<TxtEntry> entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const TxtEntry& a, const TxtEntry& b) { return a.eng < b.eng; });
  dict.LoadFromTXTString(TxtBody(entries).c_str());
}

// An image exactly as large as a loaded file's: size bytes and the 4 zero bytes.
ByteBlock ImageOf(const Bytes& content) {
  ByteBlock image = AllocZeroed<uint8_t>(content.size() + kImagePadding);
  std::memcpy(image.get(), content.data(), content.size());
  return image;
}

Bytes Content(const ByteBlock& image, size_t size) {
  return Bytes(reinterpret_cast<const char*>(image.get()), size);
}

TEST(InjectCores, ReportRefusedStringsToTheSinkTheyAreGiven) {
  HMRStringDict dict;
  LoadSorted(dict, {{"abc", "ABCDEFG", ""}, {"hi", "HI", ""}});
  const Bytes game = B("abc\0hi\0\0");

  ByteBlock packed = ImageOf(game);
  MemoryLogSink packedLog;
  PatchPackedText(packed.get(), 8, 0, 8, false, dict, packedLog);
  EXPECT_EQ(Hex(Content(packed, 8)), Hex(B("abc\0HI\0\0")));
  EXPECT_EQ(packedLog.bytes, "abc\r\n");
  EXPECT_EQ(packedLog.lines, 1u);

  ByteBlock stride = ImageOf(game);
  MemoryLogSink strideLog;
  PatchStrideText(stride.get(), 8, 4, 0, dict, strideLog);
  EXPECT_EQ(Hex(Content(stride, 8)), Hex(B("abc\0HI\0\0")));
  EXPECT_EQ(strideLog.bytes, "abc\r\n");
}

// Random images, dictionaries and arguments, extreme ones included: under the sanitizers this
// shows that no core reads or writes outside its image; it also checks the bytes a core must
// never touch.
TEST(InjectCores, StayInsideTheImageWhateverTheArguments) {
  std::mt19937 random(20260307);
  auto pick = [&random](uint32_t below) {
    return static_cast<uint32_t>(random() % std::max<uint32_t>(below, 1));
  };
  // Few distinct bytes, so that strings repeat and hit the dictionary often.
  auto bytesOf = [&](uint32_t length, bool withZeros) {
    static const char kAlphabet[] = {'a', 'b', ' ', '\0', '\0'};
    Bytes bytes(length, 'a');
    for (char& c : bytes) c = kAlphabet[pick(withZeros ? 5 : 3)];
    return bytes;
  };

  uint32_t patchedRounds = 0;
  uint32_t refusals = 0;
  for (int round = 0; round < 400; ++round) {
    const auto size = static_cast<uint32_t>(pick(3) == 0 ? pick(40) : 780 + pick(2400));
    const Bytes content = bytesOf(size, true);
    std::vector<TxtEntry> entries;
    for (uint32_t i = pick(8); i > 0; --i) {
      entries.push_back({bytesOf(pick(6), false), bytesOf(pick(80), false), ""});
    }
    HMRStringDict dict;
    LoadSorted(dict, entries);

    const uint32_t extremes[] = {0,          1,          3,          4,
                                 size - 1,   size,       size + 3,   size + 4,
                                 0x7FFFFFFF, 0xFFFFFFFC, 0xFFFFFFFF, pick(size + 8)};
    auto arg = [&]() { return extremes[pick(std::size(extremes))]; };
    const uint32_t a = arg();
    const uint32_t b = arg();
    SCOPED_TRACE(::testing::Message()
                 << "round " << round << " size " << size << " args " << a << " " << b);
    MemoryLogSink log;

    ByteBlock stride = ImageOf(content);
    PatchStrideText(stride.get(), size, a, b, dict, log);
    if (b < size) {
      EXPECT_EQ(Content(stride, b), content.substr(0, b));
    } else {
      EXPECT_EQ(Content(stride, size), content);
    }
    EXPECT_EQ(Hex(Bytes(reinterpret_cast<char*>(stride.get()) + size, 4)), "00 00 00 00");

    ByteBlock packed = ImageOf(content);
    PatchPackedText(packed.get(), size, a, b, pick(2) == 1, dict, log);
    const uint64_t from = std::min<uint64_t>(a, size);
    EXPECT_EQ(Content(packed, from), content.substr(0, from));
    EXPECT_EQ(Hex(Bytes(reinterpret_cast<char*>(packed.get()) + size, 4)), "00 00 00 00");

    ByteBlock records = ImageOf(content);
    PatchRecordText(records.get(), size, dict, log);
    const uint32_t head = std::min(size, kRecordTableHead);
    EXPECT_EQ(Content(records, head), content.substr(0, head));
    EXPECT_EQ(Hex(Bytes(reinterpret_cast<char*>(records.get()) + size, 4)), "00 00 00 00");

    patchedRounds += Content(stride, size) != content || Content(packed, size) != content ||
                     Content(records, size) != content;
    refusals += log.lines;
  }
  // The inputs must reach both the writing and the refusing paths, or the checks prove nothing.
  EXPECT_GT(patchedRounds, 50u);
  EXPECT_GT(refusals, 1000u);
}

}  // namespace
