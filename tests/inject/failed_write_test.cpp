// A disk that fills up while commands 6, 8 and 11 write their output over their own input: the
// input stays as it was and no temporary file is left. The handlers run in this process, so the
// write fault reaches them.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fileio/write_fault.h"
#include "formats/offsets/offset_inject.h"
#include "formats/records/record_inject.h"
#include "formats/records/record_layout.h"
#include "inject_test_helpers.h"

namespace {

using namespace testing_support;
using namespace inject_test;

// Runs three inject handlers with the game file as both input and output, under a WriteFault that
// lets only a set number of bytes through. Each case first goes through budgets too small for the
// output, where the handler must report one write problem and leave the folder as it was. A last
// run with exactly enough room must then succeed, which ties the earlier failures to the budget
// alone.
struct InjectCase {
  const char* name;
  Bytes game;
  Bytes patched;  // what a run with room to write gives
  // output = game
  std::function<InjectResult(const char* game, const char* dict, Reporter& report)> run;
};

// One record behind a filled head, with firstField at the record's start and zeros after it.
// firstField must not be longer than kRecordSize, or the subtraction wraps.
Bytes RecordTable(const Bytes& firstField) {
  return Bytes(kRecordTableHead, '\x01') + firstField +
         Bytes(kRecordSize - firstField.size(), '\0');
}

TEST(FailedInjectWrite, OutputOverItsOwnInputStaysAsItWas) {
  const InjectCase cases[] = {
      {"command 6", B("Sword\0\0\0Shield\0\0"), B("Blade\0\0\0Shield\0\0"),
       [](const char* game, const char* dict, Reporter& report) {
         return InjectStrideText(game, 8, 0, dict, game, report);
       }},
      {"command 8", B("xxSword\0Shield\0"), B("xxBlade\0Shield\0"),
       [](const char* game, const char* dict, Reporter& report) {
         // The walk starts behind the two x bytes and covers 0xd = 13 bytes, 6 for Sword and 7 for
         // Shield with their zeros.
         return InjectPackedText(game, 2, 0xd, dict, game, false, report);
       }},
      {"command 11", RecordTable("Sword"), RecordTable("Blade"),
       [](const char* game, const char* dict, Reporter& report) {
         return InjectRecordText(game, dict, game, report);
       }},
  };
  for (const InjectCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string game = dir / "game.bin";
    const std::string dict = dir / "dict.txt";
    WriteFile(game, c.game);
    WriteFile(dict, SortedTxt({{"Sword", "Blade"}}));
    const std::vector<std::string> files = {"dict.txt", "game.bin"};
    const uint64_t size = c.game.size();
    // For a 16-byte game the budgets are 0, 1, 8 and 15, so the last one fails on the final byte.
    for (const uint64_t budget : {uint64_t{0}, uint64_t{1}, size / 2, size - 1}) {
      SCOPED_TRACE(budget);
      WriteFault fault(budget);
      CollectingReporter report;
      EXPECT_FALSE(c.run(game.c_str(), dict.c_str(), report).written);
      // ASSERT ends the test here, since the next lines index the first problem.
      ASSERT_EQ(report.problems.size(), 1u);
      EXPECT_EQ(report.problems[0].kind, Problem::Kind::kWrite);
      EXPECT_EQ(report.problems[0].path, game);
      EXPECT_EQ(report.problems[0].reason, SystemText(SystemError::kDiskFull));
      // The next budget also relies on this, as it reuses the same file without writing it anew.
      EXPECT_EQ(Hex(ReadFile(game)), Hex(c.game));
      EXPECT_EQ(ListFilesRecursive(dir.path()), files);
    }
    {
      // This run must come last because it replaces the input.
      WriteFault fault(size);  // just enough
      CollectingReporter report;
      EXPECT_TRUE(c.run(game.c_str(), dict.c_str(), report).written);
      EXPECT_EQ(report.Failures(), 0u);
    }
    EXPECT_EQ(Hex(ReadFile(game)), Hex(c.patched));
    EXPECT_EQ(ListFilesRecursive(dir.path()), files);
  }
}

}  // namespace
