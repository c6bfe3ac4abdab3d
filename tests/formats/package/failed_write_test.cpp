// A disk that fills up in the middle of commands 4, 5 and 9: every output they would have
// replaced stays as it was, no temporary file is left, the console says what it always says, and
// every output not written is reported. The handlers run in this process, so the write fault
// reaches them.

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/command_line.h"
#include "app/console.h"
#include "fileio/write_fault.h"
#include "formats/package/package_builder.h"
#include "formats/package/package_rebuild.h"
#include "formats/package/package_splice.h"
#include "formats/package/package_unpack.h"
#include "support/test_support.h"

namespace package_test {
namespace {

using testing_support::Hex;
using testing_support::ListFilesRecursive;
using testing_support::ReadFile;
using testing_support::SystemError;
using testing_support::SystemText;
using testing_support::TempDir;
using testing_support::WriteFault;
using testing_support::WriteFile;

// Runs a handler with the console going to a file; gives what it printed.
template <typename Run>
Bytes Console(Run run) {
  std::FILE* sink = std::tmpfile();
  SetConsoleStream(sink);
  SetPauseEnabled(false);
  run();
  // The settings go back before the stream is closed, so the console does not keep a pointer to a
  // closed file.
  SetPauseEnabled(true);
  SetConsoleStream(nullptr);
  // Holds up to 4096 bytes, and the resize below cuts it to what was read; longer output would be
  // cut off.
  Bytes printed(4096, '\0');
  // A stream just written to has to be repositioned before it may be read.
  std::rewind(sink);
  printed.resize(std::fread(printed.data(), 1, printed.size(), sink));
  std::fclose(sink);
  return printed;
}

// Drops the member lines in the direct calls, where the counts and the reporter hold what is
// checked.
class NoLines final : public UnpackListener {
 public:
  void Member(const UnpackedMember&) override {}
};

class FailedWriteTest : public ::testing::Test {
 protected:
  // Declared first because pkg_ and rep_ are built from it, and members are initialised in the
  // order of declaration.
  TempDir dir_;
  const std::string pkg_ = dir_ / "game.pak";
  const std::string rep_ = dir_ / "rep";
};

TEST_F(FailedWriteTest, RebuildOntoItsOwnSourceOrAnOldOutputLeavesBothAsTheyWere) {
  const Bytes package =
      BuildPackage({Stored("a.txt", "alpha"), Deflated("sub\\b.txt", "beta beta beta beta"),
                    Stored("c.bin", "gamma")});
  WriteFile(rep_ + "/sub/b.txt", "new b");
  WriteFile(pkg_, package);
  CollectingReporter report;
  // A run without a fault gives the bytes to compare with and the size the budgets are worked out
  // from. Its file is removed again below, or the listings would not match.
  ASSERT_TRUE(
      RebuildPackage(pkg_.c_str(), rep_.c_str(), (dir_ / "expected.pak").c_str(), report).written);
  const Bytes rebuilt = ReadFile(dir_ / "expected.pak");
  ASSERT_GT(rebuilt.size(), 16u);
  std::remove((dir_ / "expected.pak").c_str());
  const std::vector<std::string> files = {"game.pak", "old.pak", "rep/sub/b.txt"};
  WriteFile(dir_ / "old.pak", "an earlier output");

  // Every byte of the package goes out once, then the 4 bytes of TableOffset once more.
  const uint64_t written = rebuilt.size() + 4;
  // From a disk with no room at all to one that lacks a single byte: written - 1 lets out the
  // whole package and 3 of the 4 bytes that go out again.
  for (const uint64_t budget : {uint64_t{0}, uint64_t{1}, uint64_t{16}, written / 2, written - 1}) {
    SCOPED_TRACE(budget);
    for (const std::string& output : {pkg_, dir_ / "old.pak"}) {
      // A new fault for each output starts the count afresh; one shared by both would leave the
      // second with what the first had not used up.
      WriteFault fault(budget);
      CollectingReporter failed;
      const RebuildResult result =
          RebuildPackage(pkg_.c_str(), rep_.c_str(), output.c_str(), failed);
      EXPECT_FALSE(result.written);
      EXPECT_FALSE(result.askToCheck) << "the console asks to check a file only for an input";
      ASSERT_EQ(failed.problems.size(), 1u);
      EXPECT_EQ(failed.problems[0].kind, Problem::Kind::kWrite);
      // The problem names the file asked for, not a temporary one.
      EXPECT_EQ(failed.problems[0].path, output);
    }
    EXPECT_EQ(Hex(ReadFile(pkg_)), Hex(package));
    EXPECT_EQ(ReadFile(dir_ / "old.pak"), "an earlier output");
    EXPECT_EQ(ListFilesRecursive(dir_.path()), files);
  }

  {
    WriteFault fault(written);  // just enough
    // Success with exactly this budget shows that the sum above is right, so written - 1 did fail
    // at the last byte.
    EXPECT_TRUE(RebuildPackage(pkg_.c_str(), rep_.c_str(), pkg_.c_str(), report).written);
  }
  EXPECT_EQ(Hex(ReadFile(pkg_)), Hex(rebuilt));
  EXPECT_EQ(ListFilesRecursive(dir_.path()), files);
}

TEST_F(FailedWriteTest, UnpackKeepsEveryOldMemberFileAndReportsEachOne) {
  const std::string out = dir_ / "out";
  WriteFile(pkg_, BuildPackage({Stored("a.txt", "hello"), Deflated("sub\\b.txt", "bbbbbbbbbb"),
                                Stored("sub\\c.txt", "c")}));
  // Old files for two of the three members: the run has to keep these and must not leave a new
  // c.txt.
  WriteFile(out + "/a.txt", "old a");
  WriteFile(out + "/sub/b.txt", "old b");
  {
    // Too little for the 5 bytes of a.txt. The count is not renewed for the next file or for the
    // second run below, so even the single byte of c.txt fails.
    WriteFault fault(3);
    // The inflated member keeps its console line; every failed write is reported.
    int code = -1;
    const char* argv[] = {"hmrtext", "9", pkg_.c_str(), out.c_str()};
    std::FILE* errors = std::tmpfile();
    SetErrorStream(errors);
    EXPECT_EQ(Hex(Console([&] { code = RunCommandLine(4, argv); })),
              Hex(Bytes(kMsgUnpackOk) + "\n"));  // a stream of the test's own: no CR
    SetErrorStream(nullptr);
    std::fclose(errors);
    EXPECT_EQ(code, 1);
    CollectingReporter report;
    NoLines lines;
    const UnpackResult result = UnpackPackage(pkg_.c_str(), out.c_str(), report, lines);
    EXPECT_EQ(result.written, 0u);
    EXPECT_EQ(result.failed, 3u);
    std::vector<std::string> failed;
    for (const Problem& problem : report.problems) {
      EXPECT_EQ(problem.kind, Problem::Kind::kWrite);
      EXPECT_EQ(problem.reason, SystemText(SystemError::kDiskFull));
      failed.push_back(problem.member + " -> " + problem.path);
    }
    EXPECT_EQ(failed, (std::vector<std::string>{"a.txt -> " + out + "\\a.txt",
                                                "sub\\b.txt -> " + out + "\\sub\\b.txt",
                                                "sub\\c.txt -> " + out + "\\sub\\c.txt"}));
  }
  EXPECT_EQ(ReadFile(out + "/a.txt"), "old a");
  EXPECT_EQ(ReadFile(out + "/sub/b.txt"), "old b");
  EXPECT_EQ(ListFilesRecursive(out), (std::vector<std::string>{"a.txt", "sub/b.txt"}));

  {
    // The budget counts bytes written out, so b.txt costs its 10 inflated ones, not its packed
    // size.
    WriteFault fault(5 + 10);  // a.txt and b.txt, and nothing for c.txt
    CollectingReporter report;
    NoLines lines;
    UnpackPackage(pkg_.c_str(), out.c_str(), report, lines);
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_EQ(report.problems[0].member, "sub\\c.txt");
  }
  // Members finished before the disk was full stay replaced; a later failure does not take them
  // back.
  EXPECT_EQ(ReadFile(out + "/a.txt"), "hello");
  EXPECT_EQ(ReadFile(out + "/sub/b.txt"), "bbbbbbbbbb");
  EXPECT_EQ(ListFilesRecursive(out), (std::vector<std::string>{"a.txt", "sub/b.txt"}));
}

TEST_F(FailedWriteTest, SpliceOntoItsLongerInputLeavesItAsItWas) {
  const std::string a = dir_ / "a.bin";
  const std::string b = dir_ / "b.bin";
  WriteFile(a, "0123456789");
  WriteFile(b, "abc");
  // The output is longer than 9 bytes, so each of these budgets runs out before it is complete.
  for (const uint64_t budget : {uint64_t{0}, uint64_t{5}, uint64_t{9}}) {
    SCOPED_TRACE(budget);
    WriteFault fault(budget);
    CollectingReporter report;
    const SpliceResult result = SpliceTail(a.c_str(), b.c_str(), a.c_str(), report);
    EXPECT_FALSE(result.written);
    EXPECT_FALSE(result.inputFailed) << "the console asks to check a file only for an input";
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_EQ(report.problems[0].kind, Problem::Kind::kWrite);
    EXPECT_EQ(report.problems[0].path, a);
    // As input and output at once, the file must also be intact for the next budget to test the
    // same thing.
    EXPECT_EQ(ReadFile(a), "0123456789");
    EXPECT_EQ(ListFilesRecursive(dir_.path()), (std::vector<std::string>{"a.bin", "b.bin"}));
  }
}

}  // namespace
}  // namespace package_test
