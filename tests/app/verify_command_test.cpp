// verify at the command line: its lines on standard error, the list on standard output, and the
// exit codes.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

using namespace testing_support;

// A game folder with a slot table, and the output inject-all wrote for it with a dictionary that
// translates both its strings.
struct Patched {
  TempDir dir;
  Patched() {
    // Two eight-byte slots: "abc" stands at 0 and "de" at 8, with zeros behind each. The offsets
    // handed to Spoil and the 0x8 in the expected lines rest on this layout.
    WriteSlotGame(dir, B("abc\0\0\0\0\0de\0\0\0\0\0\0"));
    WriteFile(dir / "dict.txt", TxtFile({{"abc", "A\tB", ""}, {"de", "DE", ""}}, kFixedHeaderTime));
    const RunResult run =
        RunHmrtextInProcess({"inject-all", "game/game.toml", "dict.txt", "out"}, dir.path());
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed
    // injection is recorded here and the test still goes on.
    EXPECT_EQ(run.exitCode, 0) << run.err;
  }
  RunResult Verify(const std::vector<std::string>& options = {}) const {
    std::vector<std::string> args = {"verify"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"game/game.toml", "dict.txt", "out"});
    return RunHmrtextInProcess(args, dir.path());
  }
  // Overwrites one byte of the written output on disk and keeps its length. The offset is not
  // checked, so it must lie inside the file.
  void Spoil(size_t offset, char byte) const {
    Bytes bytes = ReadFile(dir / "out/names.bin");
    bytes[offset] = byte;
    WriteFile(dir / "out/names.bin", bytes);
  }
};

const char kCleanCounts[] =
    "2 strings: 2 translated, 0 left as they were, 0 refused as too long, 0 wrong";

TEST(VerifyCommand, CleanOutputExitsZeroWithALinePerFileAndATotal) {
  const Patched patched;
  for (const bool list : {false, true}) {
    const RunResult run =
        patched.Verify(list ? std::vector<std::string>{"--list"} : std::vector<std::string>{});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Nothing wrong: the list is its header alone.
    EXPECT_EQ(run.out, list ? Lines("path\toffset\twhat\tsource\texpected\tfound\n") : "");
    EXPECT_EQ(run.err, Lines(std::string("hmrtext: 'names.bin': ") + kCleanCounts +
                             "\nhmrtext: 1 file checked: " + kCleanCounts +
                             "; all as inject-all writes them\n"));
  }
}

TEST(VerifyCommand, WhatIsWrongIsNamedAndListed) {
  struct Case {
    const char* what;
    size_t offset;
    char byte;
    Bytes fileLine;  // after "'names.bin': "
    Bytes row;       // of the list, after its header
  };
  // Offset 9 is the second byte of the string at 8, so "DE" reads "DX" and the report names the
  // string's start, 0x8. Offset 12 lies behind that string and its terminator, so both strings
  // still count as translated and the byte is reported separately.
  const Case cases[] = {
      {"a string", 9, 'X',
       "2 strings: 1 translated, 0 left as they were, 0 refused as too long, 1 wrong (the first "
       "at 0x8)",
       // A tab of the game text is escaped, as in the fit report.
       "names.bin\t0x8\tstring\tde\tDE\tDX"},
      {"a byte outside the strings", 12, '\x01',
       std::string(kCleanCounts) + "; 1 other byte differs (the first at 0xC)",
       "names.bin\t0xC\tbytes\t\t\\x{00}\t\\x{01}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, or the byte spoiled by the first would also show up in the
    // second.
    const Patched patched;
    patched.Spoil(c.offset, c.byte);
    RunResult run = patched.Verify({"--list"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, Lines("path\toffset\twhat\tsource\texpected\tfound\n" + c.row + "\n"));
    EXPECT_EQ(run.err.substr(0, run.err.find(kEol)), "hmrtext: 'names.bin': " + c.fileLine);
    EXPECT_NE(run.err.find("; 1 file is not as inject-all writes" + std::string(kEol)),
              std::string::npos)
        << run.err;
    // Without --list the exit code must still report the difference, while standard output stays
    // empty.
    run = patched.Verify();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
  }
  const Patched tab;
  // Replaces the tab inside "A\tB", so the row shows ACB as found. The tab of the expected text is
  // printed as a backslash and a t, since a raw one would read as a column break.
  tab.Spoil(1, 'C');
  EXPECT_NE(tab.Verify({"--list"}).out.find("\tabc\tA\\tB\tACB"), std::string::npos);
}

TEST(VerifyCommand, MissingInputsAndWrongCommandLines) {
  const Patched patched;
  // The file goes but its folder stays, so the first row gets as far as reading names.bin; the
  // rows after it must stop on an error of their own.
  std::filesystem::remove(PathOf(patched.dir / "out/names.bin"));
  const struct {
    std::vector<std::string> args;
    int exitCode;
    Bytes err;  // its first line
  } kCases[] = {
      {{"verify", "game/game.toml", "dict.txt", "out"},
       1,
       Printed("hmrtext: cannot read 'out/names.bin': No such file or directory")},
      {{"verify", "game/game.toml", "dict.txt", "nowhere"},
       1,
       "hmrtext: 'nowhere': not a folder; name the folder inject-all wrote"},
      {{"verify", "game/game.toml", "missing.txt", "out"},
       1,
       Printed("hmrtext: cannot read 'missing.txt': No such file or directory")},
      {{"verify", "game/game.toml", "dict.txt"}, 2, "hmrtext: verify takes 3 arguments, 2 given"},
      {{"verify", "--list", "game/game.toml", "dict.txt", "out", "x"},
       2,
       "hmrtext: verify --list takes 3 arguments, 4 given"},
      {{"verify", "missing.toml", "dict.txt", "out"},
       2,
       Printed("hmrtext: cannot read 'missing.toml': No such file or directory")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[2]);
    const RunResult run = RunHmrtextInProcess(c.args, patched.dir.path());
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.err.substr(0, run.err.find(kEol)), c.err);
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
