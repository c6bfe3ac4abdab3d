// Command 1: STCM text entries into a TXT dictionary.

#include "formats/stcm/stcm_text.h"

#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "extract/extract_test_helpers.h"
#include "fileio/file_window.h"
#include "formats/stcm/stcm_inject.h"

namespace {

using namespace testing_support;
using namespace extract_test;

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
    TempDir dir;
    WriteFile(dir / "script.bin", c.script);
    const RunResult run = RunHmrtextInProcess({"1", "script.bin", "out.txt"}, dir.path());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "");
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
    if (c.content != nullptr) WriteFile(dir / "script.bin", c.content);
    const RunResult run = RunHmrtextInProcess({"1", "script.bin", "out.txt"}, dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("'script.bin'"), Bytes::npos) << run.err;
    EXPECT_EQ(run.out, "");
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
  RunHmrtextInProcess({"1", "script.bin", "old.txt"}, dir.path());
  RunHmrtextInProcess({"1", "script.bin", "new/sub/out.txt"}, dir.path());
  EXPECT_EQ(ReadFile(dir / "old.txt"), old + Txt({{"abc", "", ""}}));
  EXPECT_EQ(ReadFile(dir / "new/sub/out.txt"), Txt({{"abc", "", ""}}));
}

// The scan word for word as the rules state it: every position in turn, the text measured to
// its end, resuming behind an accepted entry's text area.
std::vector<Bytes> ReferenceScan(const Bytes& file) {
  std::vector<Bytes> texts;
  if (file.size() < 4 || file.compare(0, 4, "STCM") != 0) return texts;
  const Bytes image = Image(file);
  const uint64_t n = file.size();
  const auto* b = Data(image);
  uint64_t p = 0;
  while (p < n) {
    if (p + 8 < n && b[p] == 0 && b[p + 1] == 0 && b[p + 2] == 0 && b[p + 3] == 1) {
      const uint32_t length =
          uint32_t{b[p + 4]} << 24 | uint32_t{b[p + 5]} << 16 | uint32_t{b[p + 6]} << 8 | b[p + 7];
      const uint64_t t = std::strlen(image.c_str() + p + 8);
      if (t > 0 && length == (t & ~uint64_t{3}) + 4) {
        texts.emplace_back(image.c_str() + p + 8, t);
        p += 8 + length;
        continue;
      }
    }
    ++p;
  }
  return texts;
}

// A script of entries, candidates that may or may not fit, zeros and noise rich in the marker's
// bytes; some cut anywhere, so that entries run to the end of the data.
Bytes NoisyScript(std::mt19937& random) {
  auto pick = [&random](uint32_t below) {
    return std::uniform_int_distribution<uint32_t>(0, below - 1)(random);
  };
  Bytes script = "STCM";
  const uint32_t pieces = pick(40);
  for (uint32_t i = 0; i < pieces; ++i) {
    switch (pick(6)) {
      case 0: {  // a genuine entry
        const Bytes text(1 + pick(9), static_cast<char>('a' + pick(26)));
        const uint32_t length = (static_cast<uint32_t>(text.size()) & ~3u) + 4;
        script += Be32(1) + Be32(length) + text;
        script += Bytes(length - text.size(), '\0');
        break;
      }
      case 1:  // a candidate with a length that may or may not fit
        script += Be32(1) + Be32(pick(16)) + Bytes(pick(8), 'q') + Bytes(pick(3), '\0');
        break;
      case 2:
        script += Bytes(pick(5), '\0');
        break;
      default:  // noise rich in the marker's bytes
        for (uint32_t k = pick(6); k > 0; --k) {
          const uint32_t r = pick(10);
          script += static_cast<char>(r < 4 ? 0 : r < 6 ? 1 : r < 8 ? 'a' + r : pick(256));
        }
    }
  }
  if (pick(3) == 0) script.resize(4 + pick(static_cast<uint32_t>(script.size()) - 3));
  return script;
}

TEST(StcmTextScan, AgreesWithTheByteByByteScanOnNoisyScripts) {
  std::mt19937 random(20260307);
  for (int round = 0; round < 3000; ++round) {
    const Bytes script = NoisyScript(random);
    const Bytes image = Image(script);
    HMRStringDict dict;
    ASSERT_TRUE(ScanStcmText(Data(image), static_cast<uint32_t>(script.size()), dict));
    ASSERT_EQ(Describe(EntriesOf(dict)), Describe(WithRemark(ReferenceScan(script), "")))
        << Hex(script);
  }
}

class ListSink final : public StcmEntrySink {
 public:
  explicit ListSink(StcmEntryList* list) : list_(list) {}
  void Entry(const StcmTextEntry& entry) override { list_->push_back(entry); }

 private:
  StcmEntryList* list_;
};

std::string Describe(const StcmEntryList& entries) {
  std::string text;
  for (const StcmTextEntry& e : entries) {
    text += std::to_string(e.text) + "/" + std::to_string(e.textLength) + "/" +
            std::to_string(e.area) + " ";
  }
  return text;
}

// The walk in parts finds what the whole walk finds: from two starting points side by side
// (whichever byte the second starts at: inside an entry, a head, a rejected candidate), and over
// a file read through windows smaller than the entries and runs of text in it.
TEST(StcmTextScan, WalksInPiecesFindTheSameEntries) {
  std::mt19937 random(20261214);
  TempDir dir;
  const std::string path = dir / "script.stcm";
  // Where the second walk starts inside E's area, it takes the false entry F that begins in E's
  // padding, and so passes over G, which the whole walk takes: the first walk must go on
  // through G before the two agree.
  const Bytes crafted = "STCM" + Be32(1) + Be32(8) + B("abcde\0\0\0") +  // E
                        "\x01" + Be32(12) + B("qqqqqqqq\0\0\0") +        // F's L and text
                        "\x01" + Be32(8) + B("rrrrr\0\0\0") + Be32(0x20) + Be32(1);  // G
  for (int round = 0; round < 400; ++round) {
    const Bytes script = round == 0 ? crafted : NoisyScript(random);
    const auto size = static_cast<uint32_t>(script.size());
    const Bytes image = Image(script);
    StcmEntryList whole;
    ASSERT_TRUE(CollectStcmEntriesInTwo(Data(image), size, size, &whole));  // one walk
    {
      StcmEntryList check;
      ListSink sink(&check);
      ASSERT_TRUE(WalkStcmText(Data(image), size, sink));
      ASSERT_EQ(Describe(whole), Describe(check));
    }
    for (uint32_t split = 0; split <= size;
         split += round == 0 ? 1u : 1u + static_cast<uint32_t>(random() % 7)) {
      StcmEntryList parts;
      ASSERT_TRUE(CollectStcmEntriesInTwo(Data(image), size, split, &parts));
      ASSERT_EQ(Describe(parts), Describe(whole)) << "split " << split << " " << Hex(script);
    }
    WriteFile(path, script);
    for (const size_t capacity : {size_t{16}, size_t{23}, size_t{64}}) {
      FileWindow window;
      ASSERT_TRUE(window.Open(path.c_str(), capacity));
      StcmEntryList read;
      ListSink sink(&read);
      ASSERT_EQ(WalkStcm(StcmBytes::File(window), 0, UINT64_MAX, sink), uint64_t{size});
      ASSERT_EQ(Describe(read), Describe(whole)) << "window " << capacity << " " << Hex(script);
    }
  }
}

TEST(StcmTextScan, RefusesAnImageWithoutTheMagic) {
  const Bytes image =
      Image(B("STCX"
              "\0\0\0\x01"
              "\0\0\0\x04"
              "abc\0"));
  HMRStringDict dict;
  EXPECT_FALSE(ScanStcmText(Data(image), static_cast<uint32_t>(image.size() - 4), dict));
  EXPECT_FALSE(ScanStcmText(Data(image), 3, dict));
  EXPECT_EQ(dict.ItemCount(), 0u);
}

}  // namespace
