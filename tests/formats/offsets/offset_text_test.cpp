// Commands 2 and 7: strings at a stride, and packed strings in a byte range.

#include "formats/offsets/offset_text.h"

#include <cstdio>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "extract/extract_test_helpers.h"

namespace {

using namespace testing_support;
using namespace extract_test;

// The input sits in a sub-folder so that the remark shows the name exactly as typed.
constexpr char kInput[] = "data/in.bin";

// One run of command 2. The numbers stay as typed text because reading them is part of the test:
// they are hexadecimal with or without 0x, so start "C" means byte 12.
struct StrideCase {
  const char* name;
  Bytes file;
  const char* stride;
  const char* start;
  std::vector<Bytes> texts;
};

// The slot count is the file size divided by the stride, rounded up: 8 bytes at stride 4 give
// slots 0 and 4, and 9 bytes add slot 8. A string is read to its zero even across slot borders, so
// "abcdef" at stride 2 comes out again as "cdef" and "ef".
const StrideCase kStrideCases[] = {
    {"empty file", "", "4", "0", {}},
    {"stride dividing the size", B("ab\0\0cd\0\0"), "4", "0", {"ab", "cd"}},
    {"one byte more: last slot ends in the padding",
     B("ab\0\0cd\0\0e"),
     "4",
     "0",
     {"ab", "cd", "e"}},
    {"one byte more: empty last slot", B("ab\0\0cd\0\0\0"), "4", "0", {"ab", "cd", ""}},
    {"empty slots give empty entries", B("\0\0\0\0cd\0\0"), "4", "0", {"", "cd"}},
    {"strings longer than the stride", B("abcdef\0\0"), "2", "0", {"abcdef", "cdef", "ef", ""}},
    {"stride past the file", "abc", "100", "0", {"abc"}},
    {"hex arguments", B("ab\0\0\0\0\0\0\0\0cd\0"), "0xA", "0", {"ab", "cd"}},
    {"stride -1", B("ab\0c"), "-1", "0", {"ab"}},
    // Start above 0: the count stays that of the file size while positions enter the padding.
    {"start above 0", B("xxxxab\0\0"), "4", "4", {"ab", ""}},
    {"start above 0, string ending in the padding", "xxxxxxab", "4", "6", {"ab", ""}},
    {"a position beyond the image ends the walk", "abcdefgh", "4", "9", {""}},
    {"first position beyond the image", "abcdefgh", "4", "C", {}},
    {"start -1 does not wrap round", "abcdefgh", "4", "-1", {}},
};

TEST(StrideTextCommand, MakesOneEntryPerSlotWithTheInputNameAsRemark) {
  for (const StrideCase& c : kStrideCases) {
    SCOPED_TRACE(c.name);
    // A folder per case is needed because a run adds to an out.txt that is already there; a shared
    // one would collect the entries of earlier cases.
    TempDir dir;
    WriteFile(dir / kInput, c.file);
    const RunResult run =
        RunHmrtextInProcess({"2", kInput, c.stride, c.start, "out.txt"}, dir.path());
    // Finding no entry is still a success: the empty file and the starts beyond the image also
    // exit with 0.
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ReadFile(dir / "out.txt"), Txt(WithRemark(c.texts, kInput)));
  }
}

TEST(StrideTextCommand, WritesNothingForAZeroStrideOrAMissingInput) {
  const struct {
    const char* name;
    bool exists;
    const char* stride;
    // 2 for a stride that cannot be used, 1 for an input that cannot be read.
    int exitCode;
  } cases[] = {
      {"stride 0", true, "0", 2},
      {"stride that is no number", true, "zz", 2},
      {"missing input", false, "4", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.exists) WriteFile(dir / "in.bin", B("ab\0\0cd\0\0"));
    const RunResult run =
        RunHmrtextInProcess({"2", "in.bin", c.stride, "0", "out.txt"}, dir.path());
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(FileExists(dir / "out.txt"));
  }
}

// One run of command 7, with start and length typed in hexadecimal: "D" covers the 13 bytes of the
// first case.
struct RangeCase {
  const char* name;
  Bytes file;
  const char* start;
  const char* length;
  // The third field is the position in the file as eight hex digits and h: behind 37 zero bytes,
  // "x" sits at 00000025h.
  std::vector<TxtEntry> entries;
};

// A string belongs to the range if its first byte does: with length 5, "cdef" at 3 is taken whole
// although it runs on to byte 6, and "gh" at 8 is not. The sum of start and length needs more than
// 32 bits: 3 + FFFFFFFFh would wrap to 2, in front of the start, and "cd" would be lost.
const RangeCase kRangeCases[] = {
    {"zero runs between strings",
     B("\0\0\0ab\0\0\0\0\0cd\0"),
     "0",
     "D",
     {{"ab", "", "00000003h"}, {"cd", "", "0000000Ah"}}},
    {"long zero runs",
     Bytes(37, '\0') + "x" + Bytes(20, '\0') + "y",
     "1",
     "100",
     {{"x", "", "00000025h"}, {"y", "", "0000003Ah"}}},
    {"string straddling the end of the range",
     B("ab\0cdef\0gh\0"),
     "0",
     "5",
     {{"ab", "", "00000000h"}, {"cdef", "", "00000003h"}}},
    {"range starting inside a string", B("ab\0cdef\0gh\0"), "4", "3", {{"def", "", "00000004h"}}},
    {"remark is the file offset",
     Bytes(0x1A, '\0') + "xyz",
     "10",
     "20",
     {{"xyz", "", "0000001Ah"}}},
    {"last string without terminator",
     B("ab\0cd"),
     "0",
     "5",
     {{"ab", "", "00000000h"}, {"cd", "", "00000003h"}}},
    {"equal strings", B("hi\0hi\0"), "0", "6", {{"hi", "", "00000000h"}, {"hi", "", "00000003h"}}},
    {"zero bytes only", Bytes(8, '\0'), "0", "8", {}},
    {"length 0", B("ab\0"), "0", "0", {}},
    {"range past the image", B("ab\0cd"), "3", "100", {{"cd", "", "00000003h"}}},
    {"start + length wrapping 32 bits", B("ab\0cd"), "3", "-1", {{"cd", "", "00000003h"}}},
    {"start in the padding", B("ab\0cd"), "5", "10", {}},
    {"start beyond the image", B("ab\0cd"), "9", "10", {}},
};

TEST(RangeTextCommand, MakesOneEntryPerStringWithItsFileOffset) {
  for (const RangeCase& c : kRangeCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "in.bin", c.file);
    const RunResult run =
        RunHmrtextInProcess({"7", "in.bin", c.start, c.length, "out.txt"}, dir.path());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ReadFile(dir / "out.txt"), Txt(c.entries));
  }
}

TEST(RangeTextCommand, WritesNothingForAMissingInput) {
  TempDir dir;
  const RunResult run = RunHmrtextInProcess({"7", "in.bin", "0", "10", "out.txt"}, dir.path());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(ListFilesRecursive(dir.path()), std::vector<std::string>{});
}

TEST(OffsetTextCommands, SecondRunLandsBehindTheFirstInOneDictionary) {
  TempDir dir;
  WriteFile(dir / "in.bin", B("ab\0\0cd\0\0"));
  RunHmrtextInProcess({"2", "in.bin", "4", "0", "out.txt"}, dir.path());
  RunHmrtextInProcess({"7", "in.bin", "0", "8", "out.txt"}, dir.path());
  // The second run appends its entries as they are: "ab" and "cd" stand twice, told apart by the
  // remark.
  EXPECT_EQ(ReadFile(dir / "out.txt"), Txt({{"ab", "", "in.bin"}, {"cd", "", "in.bin"}}) +
                                           Txt({{"ab", "", "00000000h"}, {"cd", "", "00000004h"}}));
}

// The walk as the rules state it, one byte at a time through zero runs.
std::vector<TxtEntry> ReferenceRange(const Bytes& file, uint32_t start, uint32_t length) {
  std::vector<TxtEntry> entries;
  const Bytes image = Image(file);
  for (uint64_t p = 0; p < length; ++p) {
    // Added in 64 bits, so a start near 4 GiB ends the walk at the next line instead of wrapping
    // to the front of the file.
    const uint64_t at = uint64_t{start} + p;
    if (at >= image.size()) break;
    if (image[at] == '\0') continue;
    // Reads to the next zero, even beyond the range.
    const Bytes text(image.c_str() + at);
    char remark[16];
    std::snprintf(remark, sizeof remark, "%08Xh", static_cast<unsigned>(at));
    entries.push_back({text, "", remark});
    // Moves onto the terminator, and the ++p of the loop steps over it: "ab" at 0 leaves p at 2,
    // and the next look is at 3.
    p += text.size();
  }
  return entries;
}

TEST(RangeTextWalk, AgreesWithTheByteByByteWalk) {
  std::mt19937 random(7);
  // Gives 0 to below - 1, so below must be at least 1.
  auto pick = [&random](uint32_t below) {
    return std::uniform_int_distribution<uint32_t>(0, below - 1)(random);
  };
  for (int round = 0; round < 3000; ++round) {
    Bytes file;
    for (uint32_t i = pick(12); i > 0; --i) {
      file += pick(2) == 0 ? Bytes(pick(40), '\0')
                           : Bytes(1 + pick(12), static_cast<char>('a' + pick(26)));
    }
    const auto size = static_cast<uint32_t>(file.size());
    // About one start in four lies in the last 16 values of 32 bits; the others reach up to 7
    // bytes past the file.
    const uint32_t start = pick(4) == 0 ? 0xFFFFFFF0u + pick(16) : pick(size + 8);
    const uint32_t length = pick(4) == 0 ? 0xFFFFFFFFu - pick(16) : pick(size + 8);
    const Bytes image = Image(file);
    HMRStringDict dict;
    CollectRangeText(Data(image), size, start, length, dict);
    ASSERT_EQ(Describe(EntriesOf(dict)), Describe(ReferenceRange(file, start, length)))
        << Hex(file) << " start " << start << " length " << length;
  }
}

}  // namespace
