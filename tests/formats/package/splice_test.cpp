/*
 * Runs command 5 of the program in-process on small files and checks the bytes left on disk. The
 * command takes a longer file, a shorter one and an output path, and writes the shorter file
 * followed by the longer one's bytes from that length on. The tests share a fixture that supplies
 * the three paths in a temporary folder, and they write the inputs before a run.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "formats/package/package_builder.h"
#include "support/test_support.h"

namespace package_test {
namespace {

using testing_support::B;
using testing_support::FileExists;
using testing_support::Hex;
using testing_support::ReadFile;
using testing_support::RunHmrtextInProcess;
using testing_support::TempDir;
using testing_support::WriteFile;

class SpliceTest : public ::testing::Test {
 protected:
  // Must stay declared before the paths: members are initialised in declaration order, and the
  // paths are built from it.
  TempDir dir_;
  const std::string a_ = dir_ / "a.bin";
  const std::string b_ = dir_ / "b.bin";
  const std::string c_ = dir_ / "c.bin";
};

TEST_F(SpliceTest, ShorterFileIsCompletedWithTheLongerOnesTail) {
  struct Case {
    const char* what;
    Bytes a, b;
    Bytes c;  // expected
  };
  // With 6 bytes in A and 3 in B, "half" expects B's 3 bytes, then A's bytes 3 to 5. The first
  // literal is split after \0 because \05 would be read as one octal escape.
  const Case cases[] = {
      {"empty shorter file: a copy",
       B("0123\0"
         "56789"),
       "",
       B("0123\0"
         "56789")},
      {"one byte shorter", "0123456789", "abcdefghi", "abcdefghi9"},
      {"half", B("\0\x01\x02\x03\x04\x05"), "xyz", B("xyz\x03\x04\x05")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(a_, c.a);
    WriteFile(b_, c.b);
    WriteFile(c_, Bytes(64, '#'));  // a longer output is cut to A's length
    const auto run = RunHmrtextInProcess({"5", a_, b_, c_});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(Hex(run.out), "");
    EXPECT_EQ(Hex(ReadFile(c_)), Hex(c.c));
  }
}

TEST_F(SpliceTest, ShorterFileNotShorterWritesNothing) {
  // Equal length (4 and 4) counts as not shorter, just like 6 against 4.
  for (const Bytes& b : {Bytes("abcd"), Bytes("abcdef")}) {
    SCOPED_TRACE(b);
    WriteFile(a_, "ABCD");
    WriteFile(b_, b);
    // The previous round leaves "existing" here, which would defeat the check that no file is
    // created.
    std::filesystem::remove(c_);
    auto run = RunHmrtextInProcess({"5", a_, b_, c_});
    EXPECT_EQ(Hex(run.out), "");
    EXPECT_FALSE(FileExists(c_));
    WriteFile(c_, "existing");
    run = RunHmrtextInProcess({"5", a_, b_, c_});
    EXPECT_EQ(Hex(run.out), "");
    EXPECT_EQ(ReadFile(c_), "existing");
  }
}

TEST_F(SpliceTest, OutputMayNameEitherInput) {
  WriteFile(a_, "0123456789");
  WriteFile(b_, "abc");
  RunHmrtextInProcess({"5", a_, b_, a_});
  EXPECT_EQ(ReadFile(a_), "abc3456789");

  // The first run replaced A, so it is restored to keep this case independent.
  WriteFile(a_, "0123456789");
  RunHmrtextInProcess({"5", a_, b_, b_});
  EXPECT_EQ(ReadFile(b_), "abc3456789");
}

TEST_F(SpliceTest, OutputFoldersAreMade) {
  WriteFile(a_, "0123456789");
  WriteFile(b_, "abc");
  const std::string c = dir_ / "x/y/c.bin";
  RunHmrtextInProcess({"5", a_, b_, c});
  EXPECT_EQ(ReadFile(c), "abc3456789");
}

TEST_F(SpliceTest, MissingInputAsksToCheckTheFileOnce) {
  WriteFile(a_, "0123456789");
  WriteFile(b_, "abc");
  const std::string missing = dir_ / "missing.bin";
  for (const auto& [longer, shorter] :
       {std::pair{missing, b_}, std::pair{a_, missing}, std::pair{missing, missing}}) {
    const auto run = RunHmrtextInProcess({"5", longer, shorter, c_});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("cannot read '" + missing + "'"), std::string::npos) << run.err;
    // An exact match, so two missing inputs still print the line a single time.
    EXPECT_EQ(Hex(run.out), Hex(kCheckFileLine));
    EXPECT_FALSE(FileExists(c_));
  }
}

}  // namespace
}  // namespace package_test
