// Adding a dictionary to a TXT file: all or nothing under a full disk, files that are refused,
// how a file's end is judged, the cut that repairs a cut-off file, and texts that took in a
// marker line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dict/dict_test_util.h"
#include "dict/string_dict.h"
#include "dict/txt_file.h"
#include "fileio/write_fault.h"
#include "support/test_support.h"

namespace {

using dict_test::Fill;
using dict_test::ScopedEnv;
using testing_support::B;
using testing_support::Bytes;
using testing_support::ReadFile;
using testing_support::SystemError;
using testing_support::SystemText;
using testing_support::TempDir;
using testing_support::TxtEntry;
using testing_support::TxtFile;
using testing_support::WriteFault;
using testing_support::WriteFile;

const Bytes kOld =
    TxtFile({{"Start", "Begin", "menu"}, {"Quit", "", "menu"}}, "2026-03-07 28:15:00");

class TxtAppendTest : public ::testing::Test {
 protected:
  TempDir dir;
  ScopedEnv epoch{"SOURCE_DATE_EPOCH", testing_support::kFixedEpoch};
};

TEST_F(TxtAppendTest, AFailedAppendLeavesTheDictionaryByteForByte) {
  // Enough entries that the body goes out in several writes.
  HMRStringDict d;
  std::vector<TxtEntry> entries;
  for (int i = 0; i < 20000; ++i)
    entries.push_back({"String number " + std::to_string(i), "", "x"});
  Fill(d, entries);
  const uint64_t adds = d.TXTFileSize();
  ASSERT_GT(adds, uint64_t{2} << 20);
  const std::string path = dir / "d.txt";
  // In the header, in the first piece, between pieces, in the trailer, one byte short.
  for (const uint64_t budget :
       {uint64_t{0}, uint64_t{10}, uint64_t{1} << 20, uint64_t{2} << 20, adds - 5, adds - 1}) {
    SCOPED_TRACE(budget);
    WriteFile(path, kOld);
    TxtAppend result;
    {
      WriteFault fault(budget);
      result = d.AppendToTXTFile(path.c_str());
    }
    EXPECT_EQ(result.status, TxtAppend::Status::kWriteFailed);
    EXPECT_EQ(result.reason, SystemText(SystemError::kDiskFull));
    EXPECT_EQ(ReadFile(path), kOld);
    // SaveToTXTFileA is the same append.
    {
      WriteFault fault(budget);
      EXPECT_EQ(d.SaveToTXTFileA(path.c_str()), -1);
    }
    EXPECT_EQ(ReadFile(path), kOld);
  }
  // With room, every byte lands, and the size was told right.
  const TxtAppend result = d.AppendToTXTFile(path.c_str());
  EXPECT_EQ(result.status, TxtAppend::Status::kAppended);
  EXPECT_EQ(result.oldSize, kOld.size());
  EXPECT_EQ(result.newSize, kOld.size() + adds);
  EXPECT_EQ(ReadFile(path).size(), kOld.size() + adds);
}

TEST_F(TxtAppendTest, OnlyCompleteDictionariesAreAppendedTo) {
  HMRStringDict d;
  Fill(d, {{"New", "", ""}});
  const Bytes bom = B("\xEF\xBB\xBF");
  struct Case {
    const char* name;
    Bytes content;
    TxtAppend::Status status;
  };
  const Case cases[] = {
      {"empty", "", TxtAppend::Status::kAppended},
      {"complete", kOld, TxtAppend::Status::kAppended},
      {"with a byte order mark", bom + kOld, TxtAppend::Status::kAppended},
      {"blank lines after the trailer", kOld + "\r\n\r\n", TxtAppend::Status::kAppended},
      {"a game file", B("\x00\x00\x01\x00STCM2L\xFF\x10"), TxtAppend::Status::kNotADictionary},
      {"records without a header", testing_support::TxtBody({{"a", "b", "c"}}),
       TxtAppend::Status::kNotADictionary},
      {"a cut-off record", kOld + kOld.substr(0, 150), TxtAppend::Status::kCutOff},
      {"a header and nothing else", kOld.substr(0, 76), TxtAppend::Status::kCutOff},
      {"cut inside the trailer line", kOld.substr(0, kOld.size() - 5), TxtAppend::Status::kCutOff},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "d.txt";
    WriteFile(path, c.content);
    const TxtAppend result = d.AppendToTXTFile(path.c_str());
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.oldSize, c.content.size());
    if (c.status != TxtAppend::Status::kAppended) {
      EXPECT_EQ(ReadFile(path), c.content);
    } else {
      EXPECT_EQ(ReadFile(path), c.content + TxtFile({{"New", "", ""}}, "2026-03-07 28:15:00"));
    }
  }
}

TEST_F(TxtAppendTest, JudgeTellsCompleteFromCutOff) {
  struct Case {
    Bytes content;
    TxtFileState state;
  };
  const Case cases[] = {
      {"", TxtFileState::kEmpty},
      {kOld, TxtFileState::kComplete},
      {kOld.substr(0, kOld.size() - 2), TxtFileState::kComplete},  // no line break at the end
      {kOld + Bytes(5000, '\n'), TxtFileState::kComplete},         // more blanks than one read
      {kOld + "Harrowm", TxtFileState::kCutOff},
      {kOld.substr(0, kOld.size() - 19) + "xtarnu_res_All_End\r\n", TxtFileState::kCutOff},
      {"tarnu_res_All_End\r\n", TxtFileState::kHeaderless},
  };
  for (const Case& c : cases) {
    const std::string path = dir / "j.txt";
    WriteFile(path, c.content);
    TxtFileState state;
    EXPECT_TRUE(JudgeTxtFileAt(path.c_str(), &state));
    EXPECT_EQ(state, c.state) << c.content.substr(c.content.size() > 40 ? c.content.size() - 40
                                                                        : 0);
  }
  TxtFileState state;
  EXPECT_FALSE(JudgeTxtFileAt((dir / "missing.txt").c_str(), &state));
}

TEST_F(TxtAppendTest, RepairCutsBackToTheLastCompleteDictionary) {
  CollectingReporter report;
  const std::string path = dir / "d.txt";
  const Bytes tail = kOld.substr(0, 200);
  // Two complete dictionaries, the second one's last line without its line break... and then a
  // cut-off third: the cut falls behind the second.
  const Bytes two = kOld + kOld;
  WriteFile(path, two + tail);
  TxtRepair repair = RepairTxtFile(path.c_str(), report);
  EXPECT_EQ(repair.status, TxtRepair::Status::kRepaired);
  EXPECT_EQ(repair.oldSize, two.size() + tail.size());
  EXPECT_EQ(repair.newSize, two.size());
  EXPECT_EQ(repair.copyPath, path + ".cut");
  EXPECT_EQ(ReadFile(path), two);
  EXPECT_EQ(ReadFile(path + ".cut"), tail);

  // Nothing more to do; the file is not touched.
  repair = RepairTxtFile(path.c_str(), report);
  EXPECT_EQ(repair.status, TxtRepair::Status::kNothingToDo);
  EXPECT_EQ(repair.state, TxtFileState::kComplete);

  // A file whose only dictionary was cut off is cut to nothing; an existing copy is kept.
  WriteFile(path, tail);
  repair = RepairTxtFile(path.c_str(), report);
  EXPECT_EQ(repair.status, TxtRepair::Status::kRepaired);
  EXPECT_EQ(repair.copyPath, path + ".cut2");
  EXPECT_EQ(ReadFile(path), "");
  EXPECT_EQ(ReadFile(path + ".cut2"), tail);
  EXPECT_EQ(ReadFile(path + ".cut"), tail);

  // A trailer line saved without its line break, and an append cut off right behind it: the cut
  // keeps the trailer line as it stands.
  const Bytes noBreak = kOld.substr(0, kOld.size() - 2);
  WriteFile(path, noBreak + tail);
  EXPECT_EQ(RepairTxtFile(path.c_str(), report).status, TxtRepair::Status::kRepaired);
  EXPECT_EQ(ReadFile(path), noBreak);

  EXPECT_TRUE(report.problems.empty());

  // Files that are not cut off: one that is no dictionary is the one problem.
  for (const Bytes& content : {Bytes(), B("\x01\x02game")}) {
    WriteFile(path, content);
    EXPECT_EQ(RepairTxtFile(path.c_str(), report).status, TxtRepair::Status::kNothingToDo);
    EXPECT_EQ(ReadFile(path), content);
  }
  ASSERT_EQ(report.problems.size(), 1u);
  EXPECT_EQ(report.problems[0].kind, Problem::Kind::kInvalid);
  EXPECT_EQ(report.problems[0].path, path);
}

TEST(TxtMarkerLine, SectionsThatTookInAMarker) {
  const struct {
    Bytes text;
    bool holds;
  } cases[] = {
      {"T0\r\ntarnu_res_Remark00_Start\r\nItem 1", true},  // a deleted CHI end marker
      {"tarnu_res_CHI_Edn", true},                         // a mistyped one, on its own
      {"T0\ntarnu_res_", true},
      {"plain text", false},
      {"", false},
      {"say tarnu_res_ in a line", false},
      {"tarnu_res", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextHoldsMarkerLine(c.text.c_str(), static_cast<uint32_t>(c.text.size())), c.holds)
        << c.text;
  }
  char eng[] = "Start";
  char chi[] = "T0\r\ntarnu_res_No.00000001";
  char remark[] = "";
  EXPECT_TRUE(EntryHoldsMarkerLine({eng, chi, remark, 5, 25, 0, kMarkerLinesUnknown}));
  EXPECT_FALSE(EntryHoldsMarkerLine({eng, remark, remark, 5, 0, 0, kMarkerLinesUnknown}));
}

}  // namespace
