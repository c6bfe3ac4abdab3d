// Command 1: STCM text entries into a TXT dictionary.

#include "extract/stcm_text.h"

#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "extract_test_helpers.h"

namespace {

using namespace testing_support;
using namespace extract_test;

// One script and the texts expected from it, in file order. The cases below turn on the length L:
// it must be exactly the smallest multiple of 4 that holds the text and a terminating zero, so
// "abc" is accepted with 4 and refused with 8, although it would fit there too.
struct ScanCase {
  const char* name;
  Bytes script;
  std::vector<Bytes> texts;
};

// Each script is the whole file; entries read: marker 00 00 00 01, big-endian L, text area.
const ScanCase kScanCases[] = {
    {"magic only", B("STCM"), {}},
    {"three-byte text, L 4",
     B("STCM"
       "\0\0\0\x01"
       "\0\0\0\x04"
       "abc\0"),
     {"abc"}},
    {"three-byte text, L 8",
     B("STCM"
       "\0\0\0\x01"
       "\0\0\0\x08"
       "abc\0\0\0\0\0"),
     {}},
    {"four-byte text, L 8",
     B("STCM"
       "\0\0\0\x01"
       "\0\0\0\x08"
       "abcd\0\0\0\0"),
     {"abcd"}},
    {"four-byte text, L 4",
     B("STCM"
       "\0\0\0\x01"
       "\0\0\0\x04"
       "abcd\0\0\0\0"),
     {}},
    {"eight-byte text, L 12",
     B("STCM"
       "\0\0\0\x01"
       "\0\0\0\x0C"
       "abcdefgh\0\0\0\0"),
     {"abcdefgh"}},
    {"empty text, L 4",
     B("STCM"
       "\0\0\0\x01"
       "\0\0\0\x04"
       "\0\0\0\0"),
     {}},
    {"empty text, L 0",
     B("STCM"
       "\0\0\0\x01"
       "\0\0\0\0"
       "\0\0\0\0"),
     {}},
    {"no alignment needed",
     B("STCM"
       "z"
       "\0\0\0\x01"
       "\0\0\0\x04"
       "abc\0"),
     {"abc"}},
    {"bytes after the terminator not looked at",
     B("STCM"
       "\0\0\0\x01"
       "\0\0\0\x04"
       "ab\0X"),
     {"ab"}},
    {"bytes copied as they are",
     B("STCM"
       "\0\0\0\x01"
       "\0\0\0\x08"
       "\xC4\xE3\r\n \x01\0\0"),
     {B("\xC4\xE3\r\n \x01")}},
    {"equal texts stay separate",
     B("STCM"
       "\0\0\0\x01"
       "\0\0\0\x04"
       "hi\0\0"
       "data"
       "\0\0\0\x01"
       "\0\0\0\x04"
       "hi\0\0"),
     {"hi", "hi"}},
    {"adjacent entries both found",
     B("STCM"
       "\0\0\0\x01"
       "\0\0\0\x04"
       "hi\0\0"
       "\0\0\0\x01"
       "\0\0\0\x04"
       "yo\0\0"),
     {"hi", "yo"}},
    {"entry inside a rejected candidate (L 1)",
     B("STCM"
       "\0\0\0\x01"
       "\0\0\0\x01"
       "\0\0\0\x04"
       "ok\0\0"),
     {"ok"}},
    {"marker in the last four bytes",
     B("STCM"
       "xx"
       "\0\0\0\x01"),
     {}},
    {"text area would begin at the end",
     B("STCM"
       "\0\0\0\x01"
       "\0\0\0\x04"),
     {}},
    {"text to the last byte, L 4",
     B("STCM"
       "\0\0\0\x01"
       "\0\0\0\x04"
       "xyz"),
     {"xyz"}},
    {"text to the last byte, L past the end",
     B("STCM"
       "\0\0\0\x01"
       "\0\0\0\x08"
       "wxyz"),
     {"wxyz"}},
    {"huge L",
     B("STCM"
       "\0\0\0\x01"
       "\xFF\xFF\xFF\xFC"
       "abc\0"),
     {}},
};

TEST(StcmTextCommand, WritesOneEntryPerAcceptedTextAndPrintsNothing) {
  for (const ScanCase& c : kScanCases) {
    SCOPED_TRACE(c.name);
    // Each case gets a folder of its own, because command 1 appends to a dictionary that already
    // exists.
    TempDir dir;
    WriteFile(dir / "script.bin", c.script);
    const RunResult run = RunHmrtext({"1", "script.bin", "out.txt"}, dir.path());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "");
    // A script without accepted texts is no failure: the run exits with 0 and still writes a
    // dictionary with no entries.
    EXPECT_EQ(ReadFile(dir / "out.txt"), Txt(WithRemark(c.texts, "")));
  }
}

TEST(StcmTextCommand, WritesNothingForAnInputThatIsNoScript) {
  const struct {
    const char* name;
    const char* content;  // null: no file at all
  } cases[] = {
      {"missing file", nullptr},
      {"empty file", ""},
      {"shorter than the magic", "STC"},
      {"other magic",
       "STCX\0\0\0\x01\0\0\0\x04"
       "abc"},
      {"lower-case magic", "stcm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Null leaves the file out altogether, while "" creates an empty one; the two are separate
    // cases.
    if (c.content != nullptr) WriteFile(dir / "script.bin", c.content);
    const RunResult run = RunHmrtext({"1", "script.bin", "out.txt"}, dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("'script.bin'"), Bytes::npos) << run.err;
    EXPECT_EQ(run.out, "");
    // The listing shows that a refused input leaves no out.txt behind, not even an empty one.
    EXPECT_EQ(ListFilesRecursive(dir.path()), c.content != nullptr
                                                  ? std::vector<std::string>{"script.bin"}
                                                  : std::vector<std::string>{});
  }
}

TEST(StcmTextCommand, AppendsToAnExistingDictionaryAndMakesItsFolders) {
  TempDir dir;
  WriteFile(dir / "script.bin", B("STCM"
                                  "\0\0\0\x01"
                                  "\0\0\0\x04"
                                  "abc\0"));
  const Bytes old = Txt({{"earlier", "content", ""}});
  WriteFile(dir / "old.txt", old);
  RunHmrtext({"1", "script.bin", "old.txt"}, dir.path());
  RunHmrtext({"1", "script.bin", "new/sub/out.txt"}, dir.path());
  // The new entry is not merged into the old dictionary; a second one, with its own header line,
  // follows the untouched first.
  EXPECT_EQ(ReadFile(dir / "old.txt"), old + Txt({{"abc", "", ""}}));
  EXPECT_EQ(ReadFile(dir / "new/sub/out.txt"), Txt({{"abc", "", ""}}));
}

// The scan word for word as the rules state it: every position in turn, the text measured to
// its end, resuming behind an accepted entry's text area.
std::vector<Bytes> ReferenceScan(const Bytes& file) {
  std::vector<Bytes> texts;
  if (file.size() < 4 || file.compare(0, 4, "STCM") != 0) return texts;
  // The four zero bytes behind the data end the strlen below even when a text runs to the last
  // byte of the file.
  const Bytes image = Image(file);
  const uint64_t n = file.size();
  const auto* b = Data(image);
  uint64_t p = 0;
  while (p < n) {
    // At least one byte of the text area must lie inside the file. With the marker at 4 in a file
    // of 12 bytes, 4 + 8 is not below 12, so the candidate is passed over. The same test keeps the
    // eight bytes of marker and length within the data.
    if (p + 8 < n && b[p] == 0 && b[p + 1] == 0 && b[p + 2] == 0 && b[p + 3] == 1) {
      // Big-endian. The bytes are widened before the shift, since a byte shifted by 24 as a signed
      // int could overflow.
      const uint32_t length =
          uint32_t{b[p + 4]} << 24 | uint32_t{b[p + 5]} << 16 | uint32_t{b[p + 6]} << 8 | b[p + 7];
      const uint64_t t = std::strlen(image.c_str() + p + 8);
      // A text of 3 bytes needs length 4, one of 4 bytes needs 8, and one of 8 needs 12. An empty
      // text would give 4 as well, so it has to be ruled out by t > 0.
      if (t > 0 && length == (t & ~uint64_t{3}) + 4) {
        texts.emplace_back(image.c_str() + p + 8, t);
        // May jump past the end: "wxyz" with length 8 in a file of 16 bytes takes p from 4 to 20,
        // which simply ends the loop. With 64 bits p cannot wrap, even for a huge length.
        p += 8 + length;
        continue;
      }
    }
    // After a rejected candidate the scan moves on by one byte, because an entry may begin inside
    // it. In the "L 1" case the length field 00 00 00 01 is itself the marker of the entry that
    // holds "ok".
    ++p;
  }
  return texts;
}

TEST(StcmTextScan, AgreesWithTheByteByByteScanOnNoisyScripts) {
  // A constant seed, so that a failing round comes back on the next run.
  std::mt19937 random(20260307);
  // Gives 0 to below - 1. It must not be called with 0, as below - 1 would wrap to the largest
  // value.
  auto pick = [&random](uint32_t below) {
    return std::uniform_int_distribution<uint32_t>(0, below - 1)(random);
  };
  for (int round = 0; round < 3000; ++round) {
    Bytes script = "STCM";
    const uint32_t pieces = pick(40);
    for (uint32_t i = 0; i < pieces; ++i) {
      switch (pick(6)) {
        case 0: {  // a genuine entry
          // Texts of 1 to 9 bytes cover every remainder of 4. A text of 4 gets length 8 and four
          // zeros, one of 9 gets length 12 and three.
          const Bytes text(1 + pick(9), static_cast<char>('a' + pick(26)));
          const uint32_t length = (static_cast<uint32_t>(text.size()) & ~3u) + 4;
          script += Be32(1) + Be32(length) + text;
          script += Bytes(length - text.size(), '\0');
          break;
        }
        case 1:  // a candidate with a length that may or may not fit
          // Now and then these parts form a real entry, such as length 4 with "qqq" and one zero,
          // so the reference scan has to decide and not the generator.
          script += Be32(1) + Be32(pick(16)) + Bytes(pick(8), 'q') + Bytes(pick(3), '\0');
          break;
        case 2:
          script += Bytes(pick(5), '\0');
          break;
        default:  // noise rich in the marker's bytes
          for (uint32_t k = pick(6); k > 0; --k) {
            // Four in ten bytes are 0 and two in ten are 1, so markers and parts of them turn up
            // by chance. Two in ten are 'g' or 'h', and the rest can be any byte.
            const uint32_t r = pick(10);
            script += static_cast<char>(r < 4 ? 0 : r < 6 ? 1 : r < 8 ? 'a' + r : pick(256));
          }
      }
    }
    // Cut some scripts anywhere, so entries run to the end of the data.
    if (pick(3) == 0) script.resize(4 + pick(static_cast<uint32_t>(script.size()) - 3));
    // A cut script keeps at least the four bytes of the magic, so the scan must accept every one
    // of them.
    const Bytes image = Image(script);
    HMRStringDict dict;
    // The size passed leaves out the four zero bytes that Image adds; they are there to be read,
    // not to be scanned as script.
    ASSERT_TRUE(ScanStcmText(Data(image), static_cast<uint32_t>(script.size()), dict));
    // Both sides are compared in escaped form, which makes control bytes visible. ASSERT stops at
    // the first differing script instead of going through the remaining rounds.
    ASSERT_EQ(Describe(EntriesOf(dict)), Describe(WithRemark(ReferenceScan(script), "")))
        << Hex(script);
  }
}

TEST(StcmTextScan, RefusesAnImageWithoutTheMagic) {
  // Holds a well-formed entry behind the wrong magic, so nothing but the magic can be the cause of
  // the refusal.
  const Bytes image =
      Image(B("STCX"
              "\0\0\0\x01"
              "\0\0\0\x04"
              "abc\0"));
  HMRStringDict dict;
  EXPECT_FALSE(ScanStcmText(Data(image), static_cast<uint32_t>(image.size() - 4), dict));
  // Three bytes are too few to hold the magic.
  EXPECT_FALSE(ScanStcmText(Data(image), 3, dict));
  EXPECT_EQ(dict.ItemCount(), 0u);
}

}  // namespace
