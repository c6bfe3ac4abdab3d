// The TXT dictionary form: the writer's bytes, the readers' marker rules, failures and paths.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "dict/dict_test_util.h"
#include "dict/string_dict.h"
#include "dict/txt_file.h"
#include "support/dict_probe.h"
#include "support/test_support.h"

namespace {

using dict_test::AsTexts;
using dict_test::Entries;
using dict_test::Fill;
using dict_test::ScopedCwd;
using dict_test::ScopedEnv;
using dict_test::Texts;
using testing_support::B;
using testing_support::Bytes;
using testing_support::Hex;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::TxtBody;
using testing_support::TxtEntry;
using testing_support::TxtFile;
using testing_support::WriteFile;

constexpr char kHeaderFixed[] =
    "Harrowmere HMRStringDict::SaveToTXTFileA Ver.0.19 2026-03-07 28:15:00\r\n\r\n\r\n";

// One complete record as the writer makes it, numbered by the caller.
Bytes Record(const std::string& number, const Bytes& eng, const Bytes& chi, const Bytes& remark) {
  return "\r\ntarnu_res_No." + number + "\r\ntarnu_res_ENG_Start\r\n" + eng +
         "\r\ntarnu_res_ENG_End\r\ntarnu_res_CHI_Start\r\n" + chi +
         "\r\ntarnu_res_CHI_End\r\ntarnu_res_Remark00_Start\r\n" + remark +
         "\r\ntarnu_res_Remark00_End\r\n";
}

class DictTxt : public ::testing::Test {
 protected:
  TempDir dir;
  ScopedEnv epoch{"SOURCE_DATE_EPOCH", testing_support::kFixedEpoch};
};

TEST_F(DictTxt, SavingEmptyDictionaryWritesHeaderAndTrailerOnly) {
  HMRStringDict d;
  const std::string path = dir / "empty.txt";
  const int32_t written = d.SaveToTXTFileA(path.c_str());
  const Bytes expected =
      B("Harrowmere HMRStringDict::SaveToTXTFileA Ver.0.19 2026-03-07 28:15:00\r\n\r\n\r\n"
        "\r\n\r\n\r\ntarnu_res_All_End\r\n");
  EXPECT_EQ(ReadFile(path), expected);
  EXPECT_EQ(written, static_cast<int32_t>(expected.size()));
  EXPECT_EQ(d.SaveToTXTFileA(nullptr), 0);
}

TEST_F(DictTxt, SavedRecordBytes) {
  HMRStringDict d;
  Fill(d, {{"Start", "", "menu"}, {"a\r\nb", "\xC4\xE3\xBA\xC3", ""}});
  const std::string path = dir / "d.txt";
  const int32_t written = d.SaveToTXTFileA(path.c_str());
  const Bytes expected =
      B("Harrowmere HMRStringDict::SaveToTXTFileA Ver.0.19 2026-03-07 28:15:00\r\n\r\n\r\n"
        "\r\n"
        "tarnu_res_No.00000000\r\n"
        "tarnu_res_ENG_Start\r\n"
        "Start\r\n"
        "tarnu_res_ENG_End\r\n"
        "tarnu_res_CHI_Start\r\n"
        "\r\n"
        "tarnu_res_CHI_End\r\n"
        "tarnu_res_Remark00_Start\r\n"
        "menu\r\n"
        "tarnu_res_Remark00_End\r\n"
        "\r\n"
        "tarnu_res_No.00000001\r\n"
        "tarnu_res_ENG_Start\r\n"
        "a\r\nb\r\n"
        "tarnu_res_ENG_End\r\n"
        "tarnu_res_CHI_Start\r\n"
        "\xC4\xE3\xBA\xC3\r\n"
        "tarnu_res_CHI_End\r\n"
        "tarnu_res_Remark00_Start\r\n"
        "\r\n"
        "tarnu_res_Remark00_End\r\n"
        "\r\n\r\n\r\ntarnu_res_All_End\r\n");
  EXPECT_EQ(ReadFile(path), expected) << Hex(ReadFile(path));
  EXPECT_EQ(written, static_cast<int32_t>(expected.size()));
  // 161 bytes of markers and number per record, plus its texts.
  EXPECT_EQ(expected.size(), std::string(kHeaderFixed).size() + 161 + 9 + 161 + 8 + 25);
}

TEST_F(DictTxt, LengthFieldsDecideWhatIsWritten) {
  HMRStringDict d;
  Fill(d, {{"abcdef", "", ""}});
  d.SetENG(0, "xy");  // in place: "xy\0def" with length 2
  const std::string path = dir / "d.txt";
  d.SaveToTXTFileA(path.c_str());
  EXPECT_EQ(ReadFile(path), TxtFile({{"xy", "", ""}}, testing_support::kFixedHeaderTime));
}

TEST_F(DictTxt, HeaderTimeFromSourceDateEpoch) {
  struct Case {
    const char* epoch;
    const char* shown;
  };
  const Case cases[] = {
      {"1772914500", "2026-03-07 28:15:00"},  // 20:15 UTC shows as 28:15, date stays
      {"0", "1970-01-01 08:00:00"},
      {"1772927999", "2026-03-07 31:59:59"},
      {"1772928000", "2026-03-08 08:00:00"},
  };
  for (const Case& c : cases) {
    ScopedEnv env("SOURCE_DATE_EPOCH", c.epoch);
    const std::string path = dir / (std::string(c.epoch) + ".txt");
    HMRStringDict().SaveToTXTFileA(path.c_str());
    EXPECT_EQ(
        ReadFile(path).substr(sizeof "Harrowmere HMRStringDict::SaveToTXTFileA Ver.0.19 " - 1, 19),
        c.shown)
        << c.epoch;
  }
}

TEST_F(DictTxt, HeaderTimeFromClockWithoutUsableEpoch) {
  const std::regex shape(
      "Harrowmere HMRStringDict::SaveToTXTFileA Ver\\.0\\.19 "
      "\\d{4}-\\d\\d-\\d\\d (\\d\\d):\\d\\d:\\d\\d\r\n\r\n\r\n\r\n\r\n\r\ntarnu_res_All_End\r\n");
  for (const char* value : {static_cast<const char*>(nullptr), "", "12x", "-5", "99999999999999"}) {
    ScopedEnv env("SOURCE_DATE_EPOCH", value);
    const std::string path = dir / "clock.txt";
    std::filesystem::remove(path);
    HMRStringDict().SaveToTXTFileA(path.c_str());
    const Bytes file = ReadFile(path);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(file, m, shape)) << (value ? value : "(unset)") << ": " << file;
    const int hour = std::stoi(m[1]);
    EXPECT_GE(hour, 8);
    EXPECT_LE(hour, 31);
    EXPECT_EQ(file.find("2026-03-07 28:15:00"), Bytes::npos);
  }
}

TEST_F(DictTxt, RoundTripKeepsEveryByte) {
  const std::vector<TxtEntry> entries = {
      {"Start", "", "menu"},
      {"line one\r\nline two", "\xB5\xDA\xD2\xBB\xD0\xD0\r\n\xB5\xDA\xB6\xFE\xD0\xD0",
       "crlf inside"},
      {"ends with crlf\r\n", "\r\n", "\r\n\r\n"},
      {"\r\nstarts with crlf", "  blanks  ", "\t tab"},
      {"", "", ""},
      {"tarnu_res_No.", "tarnu_res_CHI_Star", "\xFF\x80\x81"},
  };
  HMRStringDict d;
  Fill(d, entries);
  const std::string path = dir / "round.txt";
  d.SaveToTXTFileA(path.c_str());
  EXPECT_EQ(ReadFile(path), TxtFile(entries, testing_support::kFixedHeaderTime));

  HMRStringDict loaded;
  EXPECT_EQ(loaded.LoadFromTXTFileA(path.c_str()), entries.size());
  EXPECT_EQ(Entries(loaded), AsTexts(entries));
  for (uint32_t i = 0; i < loaded.ItemCount(); ++i) {
    const DictItem& item = loaded.Item(i);
    EXPECT_EQ(item.eng[item.engLength], '\0');
    EXPECT_EQ(item.chi[item.chiLength], '\0');
    EXPECT_EQ(item.remark[item.remarkLength], '\0');
  }
  const uint32_t size = static_cast<uint32_t>(ReadFile(path).size());
  EXPECT_EQ(loaded.GetTextSize(), size);
  EXPECT_EQ(DictProbe::ArenaCapacity(loaded), size);
  EXPECT_EQ(DictProbe::ArenaUsed(loaded), size);
  // The ENG text "tarnu_res_No." follows its start marker's CR LF: one record mark more is counted
  // than there are records, and the table keeps a spare slot.
  EXPECT_EQ(DictProbe::ItemCapacity(loaded), entries.size() + 1);

  // Saving the loaded dictionary again gives the same body.
  const std::string again = dir / "again.txt";
  loaded.SaveToTXTFileA(again.c_str());
  EXPECT_EQ(ReadFile(again), ReadFile(path));
}

// The body is written a piece of 2 MiB at a time: records around and across piece boundaries,
// and a record larger than a piece, must come out as one body would.
TEST_F(DictTxt, LargeBodyIsWrittenWhole) {
  std::vector<TxtEntry> entries;
  for (size_t i = 0; i < 30000; ++i) {
    entries.push_back({"eng " + std::to_string(i), Bytes(i % 97, 'c'), "r"});
  }
  entries.push_back({"huge", Bytes(5 << 20, 'h'), "after"});
  entries.push_back({"last", "L", ""});
  HMRStringDict d;
  Fill(d, entries);
  const std::string path = dir / "large.txt";
  const Bytes expected = TxtFile(entries, testing_support::kFixedHeaderTime);
  EXPECT_EQ(d.SaveToTXTFileA(path.c_str()), static_cast<int32_t>(expected.size()));
  EXPECT_TRUE(ReadFile(path) == expected);
}

TEST_F(DictTxt, TwoSavesInOneFileLoadOneAfterTheOther) {
  const std::vector<TxtEntry> first = {{"a", "1", "x"}, {"b", "2", "y"}};
  const std::vector<TxtEntry> second = {{"c", "3", "z"}};
  HMRStringDict one, two;
  Fill(one, first);
  Fill(two, second);
  const std::string path = dir / "twice.txt";
  one.SaveToTXTFileA(path.c_str());
  two.SaveToTXTFileA(path.c_str());
  EXPECT_EQ(ReadFile(path), TxtFile(first, testing_support::kFixedHeaderTime) +
                                TxtFile(second, testing_support::kFixedHeaderTime));

  HMRStringDict loaded;
  EXPECT_EQ(loaded.LoadFromTXTFileA(path.c_str()), 3u);
  EXPECT_EQ(Entries(loaded), AsTexts({first[0], first[1], second[0]}));
}

// The readers' rules, on texts handed to LoadFromTXTString.
TEST(DictTxtReader, MarkerRules) {
  struct Case {
    const char* name;
    Bytes text;
    uint32_t result;
    uint32_t itemCount;
    std::vector<TxtEntry> entries;
  };
  const Bytes r0 = Record("00000000", "a", "A", "ra");
  const Bytes r1 = Record("00000001", "b", "B", "rb");
  const Bytes r2 = Record("00000002", "c", "C", "rc");
  const std::vector<Case> cases = {
      {"bare records, no header or trailer", r0 + r1, 2, 2, {{"a", "A", "ra"}, {"b", "B", "rb"}}},
      {"last line without CR LF",
       r0 + B("\r\ntarnu_res_No.1\r\ntarnu_res_ENG_Start\r\nb\r\ntarnu_res_ENG_End\r\n"
              "tarnu_res_CHI_Start\r\n\r\ntarnu_res_CHI_End\r\n"
              "tarnu_res_Remark00_Start\r\nlast\r\ntarnu_res_Remark00_End"),
       2,
       2,
       {{"a", "A", "ra"}, {"b", "", "last"}}},
      {"end marker right after its start marker",
       B("\r\ntarnu_res_No.0\r\ntarnu_res_ENG_Start\r\ntarnu_res_ENG_End\r\n"
         "tarnu_res_CHI_Start\r\ntarnu_res_CHI_End\r\n"
         "tarnu_res_Remark00_Start\r\ntarnu_res_Remark00_End\r\n"),
       1,
       1,
       {{"", "", ""}}},
      {"one byte right before its end marker reads as empty",
       B("\r\ntarnu_res_No.0\r\ntarnu_res_ENG_Start\r\nXtarnu_res_ENG_End\r\n"
         "tarnu_res_CHI_Start\r\nYZtarnu_res_CHI_End\r\n"
         "tarnu_res_Remark00_Start\r\nok\r\ntarnu_res_Remark00_End\r\n"),
       1,
       1,
       {{"", "", "ok"}}},
      {"a text holding its own end marker is cut there",
       Record("00000000", "a\r\ntarnu_res_ENG_End\r\nb", "A", "ra"),
       1,
       1,
       {{"a", "A", "ra"}}},
      {"record mark inside a CHI text",
       Record("00000000", "a", "x\r\ntarnu_res_No.y", "ra") + r1,
       2,
       2,
       {{"a", "x\r\ntarnu_res_No.y", "ra"}, {"b", "B", "rb"}}},
      {"numbers out of order or repeated",
       Record("00000007", "a", "A", "ra") + Record("00000007", "b", "B", "rb") +
           Record("00000001", "c", "C", "rc"),
       3,
       3,
       {{"a", "A", "ra"}, {"b", "B", "rb"}, {"c", "C", "rc"}}},
      {"bytes between records are not read",
       B("header junk tarnu_res_ENG_Start") + r0 + B("junk\r\n") + r1,
       2,
       2,
       {{"a", "A", "ra"}, {"b", "B", "rb"}}},
      {"a record without ENG start takes the next record's sections",
       B("\r\ntarnu_res_No.00000000\r\n") + r1 + r2,
       2,
       2,
       {{"b", "B", "rb"}, {"c", "C", "rc"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HMRStringDict d;
    EXPECT_EQ(d.LoadFromTXTString(c.text.c_str()), c.result);
    EXPECT_EQ(d.ItemCount(), c.itemCount);
    EXPECT_EQ(Entries(d), AsTexts(c.entries));
  }
}

TEST(DictTxtReader, RecordMarkInsideTextLeavesZeroedSpareSlot) {
  HMRStringDict d;
  const Bytes text = Record("0", "a", "\r\ntarnu_res_No.", "r") + Record("1", "b", "", "");
  EXPECT_EQ(d.LoadFromTXTString(text.c_str()), 2u);
  EXPECT_EQ(DictProbe::ItemCapacity(d), 3u) << "three marks counted";
  EXPECT_EQ(d.ItemTable()[2].eng, nullptr);
}

TEST(DictTxtReader, NoRecordMarkGivesNothing) {
  HMRStringDict d;
  dict_test::Fill(d, {{"old", "", ""}});
  EXPECT_EQ(d.LoadFromTXTString("tarnu_res_ENG_Start\r\nx\r\ntarnu_res_ENG_End\r\n"), 0u);
  EXPECT_EQ(d.ItemCount(), 0u);
  EXPECT_EQ(d.ItemTable(), nullptr);
}

TEST(DictTxtReader, IncompleteRecordStopsTheLoad) {
  // The third record lacks its CHI end marker; a fourth, truncated one follows.
  const Bytes text = Record("0", "a", "A", "ra") + Record("1", "b", "B", "rb") +
                     B("\r\ntarnu_res_No.2\r\ntarnu_res_ENG_Start\r\nc\r\ntarnu_res_ENG_End\r\n"
                       "tarnu_res_CHI_Start\r\nC\r\n"
                       "tarnu_res_Remark00_Start\r\nrc\r\ntarnu_res_Remark00_End\r\n"
                       "\r\ntarnu_res_No.3\r\ntarnu_res_ENG_Start\r\nd\r\n");
  HMRStringDict d;
  EXPECT_EQ(d.LoadFromTXTString(text.c_str()), 0u);
  ASSERT_EQ(d.ItemCount(), 4u) << "the number of record marks";
  EXPECT_EQ(Entries(d),
            (std::vector<Texts>{{"a", "A", "ra"}, {"b", "B", "rb"}, {"c", "", ""}, {"", "", ""}}));
  // Unread texts are proper empty texts: lookups and saving work on them.
  EXPECT_STREQ(d.Item(3).eng, "");
  EXPECT_STREQ(d.Item(2).remark, "");
}

TEST(DictTxtReader, IncompleteFirstSectionKeepsNothing) {
  HMRStringDict d;
  const Bytes text = B("\r\ntarnu_res_No.0\r\ntarnu_res_ENG_Start\r\nno end");
  EXPECT_EQ(d.LoadFromTXTString(text.c_str()), 0u);
  ASSERT_EQ(d.ItemCount(), 1u);
  EXPECT_EQ(Entries(d), (std::vector<Texts>{{"", "", ""}}));
}

TEST(DictTxtReader, StringFailuresAndFilePath) {
  TempDir dir;
  WriteFile(dir / "d.txt", Record("0", "a", "A", "ra"));
  HMRStringDict d;
  ASSERT_EQ(d.LoadFromTXTFileA((dir / "d.txt").c_str()), 1u);
  ASSERT_STRNE(DictProbe::FilePath(d), "");

  EXPECT_EQ(d.LoadFromTXTString(nullptr), 0u);
  EXPECT_STRNE(DictProbe::FilePath(d), "") << "a null text changes nothing";
  EXPECT_EQ(d.LoadFromTXTString(""), 0u);
  EXPECT_STREQ(DictProbe::FilePath(d), "");
  EXPECT_EQ(Entries(d), (std::vector<Texts>{{"a", "A", "ra"}}));

  ASSERT_EQ(d.LoadFromTXTFileA((dir / "d.txt").c_str()), 1u);
  EXPECT_EQ(d.LoadFromTXTString(Record("0", "z", "", "").c_str()), 1u);
  EXPECT_STREQ(DictProbe::FilePath(d), "");
  EXPECT_EQ(Entries(d), (std::vector<Texts>{{"z", "", ""}}));
}

TEST(DictTxtReader, StringSizeLimit) {
  // The file test below shows that 200000000 bytes are taken; a text one byte longer is not.
  HMRStringDict d;
  dict_test::Fill(d, {{"kept", "", ""}});
  Bytes text = Record("0", "a", "", "");
  text.resize(kDictFileLimit + 1, ' ');
  EXPECT_EQ(d.LoadFromTXTString(text.c_str()), 0u);
  EXPECT_EQ(Entries(d), (std::vector<Texts>{{"kept", "", ""}}));
}

TEST_F(DictTxt, ZeroByteInsideFileEndsTheSearches) {
  const std::string path = dir / "zero.txt";
  // Records behind a stray zero byte are neither counted nor read.
  WriteFile(path, Record("0", "a", "A", "ra") + B("\0") + Record("1", "b", "B", "rb"));
  HMRStringDict d;
  EXPECT_EQ(d.LoadFromTXTFileA(path.c_str()), 1u);
  EXPECT_EQ(DictProbe::ItemCapacity(d), 1u);
  EXPECT_EQ(Entries(d), (std::vector<Texts>{{"a", "A", "ra"}}));

  // A zero byte inside a text hides its end marker: the record is incomplete.
  WriteFile(path, Record("0", "a", B("A\0A"), "ra"));
  EXPECT_EQ(d.LoadFromTXTFileA(path.c_str()), 0u);
  EXPECT_EQ(Entries(d), (std::vector<Texts>{{"a", "", ""}}));
}

// A file is read in pieces of 512 KiB and its record marks are counted piece by piece: a mark
// or a stray zero byte on either side of, or across, a piece boundary must count as in one pass.
TEST_F(DictTxt, MarksAndZeroBytesAtPieceBoundariesCountAsInOnePass) {
  const std::string path = dir / "pieces.txt";
  constexpr size_t kPiece = 512 * 1024;
  const size_t recordBase = Record("0", "", "", "").size();
  HMRStringDict d;
  for (size_t at = kPiece - 32; at <= kPiece + 2; ++at) {
    SCOPED_TRACE(at);
    // The second record's mark starts at this offset.
    const Bytes first = Record("0", Bytes(at - recordBase, 'e'), "", "");
    WriteFile(path, first + Record("1", "b", "B", "") + Record("2", "c", "C", ""));
    EXPECT_EQ(d.LoadFromTXTFileA(path.c_str()), 3u);
    EXPECT_EQ(DictProbe::ItemCapacity(d), 3u);
    EXPECT_EQ(Bytes(d.Item(1).eng), "b");

    // A zero byte at this offset: only the first record is counted and read.
    WriteFile(path, first + B("\0") + Record("1", "b", "B", ""));
    EXPECT_EQ(d.LoadFromTXTFileA(path.c_str()), 1u);
    EXPECT_EQ(DictProbe::ItemCapacity(d), 1u);
  }
}

// The counting pass also finds the first marker line that ends in LF alone (an editor's doing),
// wherever it lies against the pass's 16-byte steps; an LF inside a text is no such line.
TEST(DictTxtReader, FindsTheFirstMarkerLineEndingInLfAlone) {
  // Lines: 1 the prefix, 2-11 record 0, 12 empty, 13-23 record 1 (its ENG text takes lines 15
  // and 16), 24 empty, 25 the trailer.
  const Bytes text =
      Record("0", "a", "A", "ra") + Record("1", "b\nc", "B", "rb") + "\r\ntarnu_res_All_End\r\n";
  // The "\r\n" to turn into "\n": the first after the marker line's text, from the given place.
  const struct {
    const char* name;
    const char* line;  // the text of the line whose CR goes, or null
    size_t from;       // where to look for it
    uint32_t expected;
  } cases[] = {
      {"as written", nullptr, 0, 0},
      {"a record mark's line", "tarnu_res_No.0", 0, 2},
      {"a CHI end marker", "tarnu_res_CHI_End", text.find("tarnu_res_No.1"), 20},
      {"the trailer, the last line", "tarnu_res_All_End", 0, 25},
  };
  for (const auto& c : cases) {
    Bytes changed = text;
    if (c.line != nullptr) changed.erase(changed.find(c.line, c.from) + std::strlen(c.line), 1);
    for (size_t shift = 0; shift < 32; ++shift) {
      SCOPED_TRACE(std::string(c.name) + ", shifted by " + std::to_string(shift));
      HMRStringDict d;
      d.LoadFromTXTString((Bytes(shift + 1, 'h') + changed).c_str());
      EXPECT_EQ(d.LfOnlyMarkerLine(), c.expected);
    }
  }
  // An empty line after the trailer ends in LF alone, but is no marker line.
  HMRStringDict d;
  EXPECT_EQ(d.LoadFromTXTString((text + "\n").c_str()), 2u);
  EXPECT_EQ(d.LfOnlyMarkerLine(), 0u);
}

TEST_F(DictTxt, RefusedFilesLeaveTheDictionaryAsItWas) {
  HMRStringDict d;
  Fill(d, {{"kept", "k", "r"}});
  WriteFile(dir / "empty.txt", "");
  std::filesystem::create_directory(dir / "folder.txt");
  for (const std::string name : {"missing.txt", "empty.txt", "folder.txt"}) {
    const std::string path = dir / name;
    EXPECT_EQ(d.LoadFromTXTFileA(path.c_str()), 0u) << name;
    EXPECT_EQ(DictProbe::FilePath(d), path) << "the new path is kept";
    EXPECT_EQ(Entries(d), (std::vector<Texts>{{"kept", "k", "r"}})) << name;
  }
  EXPECT_EQ(d.LoadFromTXTFileA(nullptr), 0u);
}

TEST_F(DictTxt, FileSizeLimit) {
  // Sparse files: one record, then zero pages up to the size (the zero bytes end the search).
  const std::string path = dir / "big.txt";
  WriteFile(path, Record("0", "a", "A", "ra"));
  ASSERT_EQ(::truncate(path.c_str(), kDictFileLimit), 0);
  HMRStringDict d;
  Fill(d, {{"kept", "", ""}});
  EXPECT_EQ(d.LoadFromTXTFileA(path.c_str()), 1u) << "200000000 bytes are read";
  EXPECT_EQ(d.GetTextSize(), kDictFileLimit);
  EXPECT_EQ(Entries(d), (std::vector<Texts>{{"a", "A", "ra"}}));

  ASSERT_EQ(::truncate(path.c_str(), off_t{kDictFileLimit} + 1), 0);
  EXPECT_EQ(d.LoadFromTXTFileA(path.c_str()), 0u) << "one byte more is refused";
  EXPECT_EQ(Entries(d), (std::vector<Texts>{{"a", "A", "ra"}}));
}

TEST_F(DictTxt, PathRules) {
  const std::string cwd = std::filesystem::canonical(dir.path()).string();
  WriteFile(dir / "d.txt", Record("0", "top", "", ""));
  WriteFile(dir / "sub/d.txt", Record("0", "sub", "", ""));
  ScopedCwd inDir(cwd);
  struct Case {
    std::string name;
    std::string filePath;
    std::string eng;
  };
  const std::vector<Case> cases = {
      {"d.txt", cwd + "\\d.txt", "top"},                // joined to the current directory
      {"sub/d.txt", cwd + "\\sub/d.txt", "sub"},        // '/' is no backslash: joined too
      {"sub\\d.txt", "sub\\d.txt", "sub"},              // a backslash: used unchanged
      {cwd + "/sub/d.txt", cwd + "/sub/d.txt", "sub"},  // absolute: used unchanged
      {".\\d.txt", ".\\d.txt", "top"},
  };
  for (const Case& c : cases) {
    HMRStringDict d;
    EXPECT_EQ(d.LoadFromTXTFileA(c.name.c_str()), 1u) << c.name;
    EXPECT_EQ(DictProbe::FilePath(d), c.filePath);
    if (d.ItemCount() == 1) {
      EXPECT_EQ(Entries(d)[0][0], c.eng);
    }
  }
}

TEST(DictTxtPaths, RootDirectoryGivesNoDoubledSeparator) {
  ScopedCwd inRoot("/");
  HMRStringDict d;
  EXPECT_EQ(d.LoadFromTXTFileA("hmr-no-such-dictionary.txt"), 0u);
#ifdef _WIN32  // the root of the current drive, "C:\\"
  const std::string root = std::filesystem::current_path().string().substr(0, 2);
#else
  const std::string root;
#endif
  EXPECT_EQ(DictProbe::FilePath(d), root + "\\hmr-no-such-dictionary.txt");
}

TEST_F(DictTxt, LongPathsAreKeptWhole) {
  std::string folder = dir.path();
  while (folder.size() < 600)
    folder += "/a-rather-long-folder-name-" + std::to_string(folder.size());
  const std::string path = folder + "/dictionary.txt";
  WriteFile(path, Record("0", "deep", "", ""));
  HMRStringDict d;
  EXPECT_EQ(d.LoadFromTXTFileA(path.c_str()), 1u);
  EXPECT_EQ(DictProbe::FilePath(d), path);
#ifndef _WIN32  // a current directory there is at most MAX_PATH long
  ScopedCwd inFolder(folder);
  HMRStringDict relative;
  EXPECT_EQ(relative.LoadFromTXTFileA("dictionary.txt"), 1u);
  EXPECT_EQ(DictProbe::FilePath(relative),
            std::filesystem::canonical(folder).string() + "\\dictionary.txt");
#endif
}

TEST_F(DictTxt, ReloadReadsTheFileAgain) {
  const std::string path = dir / "d.txt";
  WriteFile(path, Record("0", "one", "", ""));
  HMRStringDict d;
  ASSERT_EQ(d.LoadFromTXTFileA(path.c_str()), 1u);
  WriteFile(path, Record("0", "two", "", "") + Record("1", "three", "", ""));
  EXPECT_EQ(d.ReloadTXTFile(), 2u);
  EXPECT_EQ(DictProbe::FilePath(d), path);
  EXPECT_EQ(Entries(d)[1][0], "three");

  std::filesystem::remove(path);
  EXPECT_EQ(d.ReloadTXTFile(), 0u);
  EXPECT_EQ(d.ItemCount(), 0u) << "a failed reload leaves the dictionary empty";
  EXPECT_EQ(d.ItemTable(), nullptr);

  ASSERT_EQ(d.LoadFromTXTString(Record("0", "s", "", "").c_str()), 1u);
  EXPECT_EQ(d.ReloadTXTFile(), 0u);
  EXPECT_EQ(d.ItemCount(), 0u);
}

TEST_F(DictTxt, TextsSetAfterALoadGoBehindTheImage) {
  const std::string path = dir / "d.txt";
  WriteFile(path, Record("0", "a", "", "") + Record("1", "b", "", ""));
  HMRStringDict d;
  ASSERT_EQ(d.LoadFromTXTFileA(path.c_str()), 2u);
  const uint32_t size = d.GetTextSize();
  d.SetCHI(1, "translated");
  EXPECT_EQ(DictProbe::ArenaCapacity(d), size + 10 + 1048580);
  EXPECT_EQ(d.GetTextSize(), size + 10 + 4);
  EXPECT_EQ(Entries(d), (std::vector<Texts>{{"a", "", ""}, {"b", "translated", ""}}));
  d.AppendItem(HMRStringDict::kAtEnd);
  EXPECT_EQ(DictProbe::ItemCapacity(d), 10002u);
}

// The loader marks each entry whose texts hold a marker line as it cuts them out; the mark must
// be what looking at the texts finds, in records as the writer makes them and in records that
// took in markers (deleted or mistyped ones, texts that hold marker-like bytes anywhere).
TEST(DictTxtMarks, LoaderMarksEntriesAsTheirTextsRead) {
  const Bytes pieces[] = {"a",
                          "tarnu_res_",
                          "\r\n",
                          "\n",
                          "x\ntarnu_res_",
                          "tarnu_res_ENG_End\r\n",
                          "\r\ntarnu_res_CHI_End\r\n",
                          "tarnu_res_Remark00_Start\r\n",
                          "say tarnu_res_ here",
                          "tarnu_res",
                          "\r\ntarnu_res_No.00000009\r\n"};
  std::mt19937 rng(1214);
  auto text = [&] {
    Bytes t;
    for (int n = static_cast<int>(rng() % 4); n > 0; --n) t += pieces[rng() % std::size(pieces)];
    return t;
  };
  const Bytes markers[] = {"tarnu_res_ENG_End\r\n", "tarnu_res_CHI_Start\r\n",
                           "tarnu_res_CHI_End\r\n", "tarnu_res_Remark00_End\r\n"};
  for (int round = 0; round < 300; ++round) {
    std::vector<TxtEntry> entries;
    for (int e = static_cast<int>(rng() % 6) + 1; e > 0; --e) {
      entries.push_back({text(), text(), text()});
    }
    Bytes body = TxtBody(entries);
    // A marker deleted or mistyped here and there.
    for (int cut = static_cast<int>(rng() % 3); cut > 0; --cut) {
      const Bytes& marker = markers[rng() % std::size(markers)];
      const size_t at = body.find(marker, rng() % body.size());
      if (at == Bytes::npos) continue;
      if (rng() % 2 == 0) {
        body.erase(at, marker.size());
      } else {
        body[at + 11] = 'X';
      }
    }
    HMRStringDict d;
    const uint32_t count = d.LoadFromTXTString(body.c_str());
    SCOPED_TRACE(Hex(body));
    for (uint32_t i = 0; i < count; ++i) {
      const DictItem& item = d.Item(i);
      ASSERT_NE(item.markerLines, kMarkerLinesUnknown) << i;
      EXPECT_EQ(item.markerLines == kHoldsMarkerLine, TextsHoldMarkerLine(item)) << i;
    }
  }
}

// A text set later is looked at again: the mark of its entry no longer stands.
TEST(DictTxtMarks, ChangedEntriesAreLookedAtAgain) {
  HMRStringDict d;
  ASSERT_EQ(d.LoadFromTXTString(TxtBody({{"a", "b\ntarnu_res_x", ""}, {"c", "d", ""}}).c_str()),
            2u);
  EXPECT_TRUE(EntryHoldsMarkerLine(d.Item(0)));
  EXPECT_FALSE(EntryHoldsMarkerLine(d.Item(1)));
  d.SetCHI(0, "b");
  d.SetRemark(1, "tarnu_res_y");
  EXPECT_FALSE(EntryHoldsMarkerLine(d.Item(0)));
  EXPECT_TRUE(EntryHoldsMarkerLine(d.Item(1)));
  d.InsertSorted("b", "tarnu_res_z", "");
  ASSERT_EQ(d.ItemCount(), 3u);
  EXPECT_TRUE(EntryHoldsMarkerLine(d.Item(1)));
  EXPECT_TRUE(EntryHoldsMarkerLine(d.Item(2)));
}

}  // namespace
