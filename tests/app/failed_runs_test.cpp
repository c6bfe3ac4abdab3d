// Runs that cannot do their job, end to end over the built executable: each gives exit code 1, one
// line on standard error that names the file and says why, and leaves every file as it was.
// Successful runs add one summary line on standard error and nothing on standard output.

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "inject/inject_test_helpers.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;

// The folder every case starts from.
const std::map<std::string, Bytes>& StartingFiles() {
  // Built on the first call and then shared: the tests write these files out and some compare
  // against them afterwards. The cases rely on exact sizes: plain.bin has 5 bytes and game.bin 15,
  // with Sword at offset 2, Shield at 8 and the last zero byte at 14. The script's literal is
  // split after \x04 because a hex escape takes in all hex digits that follow it, and a, b and c
  // are hex digits.
  static const std::map<std::string, Bytes> files = {
      {"script.stcm", B("STCM\0\0\0\x01\0\0\0\x04"
                        "abc\0")},
      {"plain.bin", "hello"},
      {"game.bin", B("xxSword\0Shield\0")},
      {"dict.txt", inject_test::SortedTxt({{"Sword", "Blade"}})},
      {"blanks.txt", inject_test::SortedTxt({{"Sword", "Blade"}, {"Shield", ""}})},
      {"lf.txt", "\n\n\n"},
      {"lfmarker.txt",  // an editor left one marker line without its CR
       [] {
         Bytes txt = inject_test::SortedTxt({{"Sword", "Blade"}});
         // The marker is 17 characters long, so this position is the CR right behind it, and
         // erasing one byte leaves the LF alone. The marker must occur in what SortedTxt returns:
         // after a failed search, npos + 17 wraps round to 16 and points at some other byte.
         return txt.erase(txt.find("tarnu_res_CHI_End") + 17, 1);
       }()},
      {"empty.txt", ""},
      {"folder/keep", "kept"},
      {"out.bin", "the last good output"},
      {"old.txt", "old\r\n"},
  };
  return files;
}

// Every case runs in a fresh copy of the folder, so no run sees what an earlier one left. The run
// is checked twice for side effects: the list of names shows an added or removed file, and the
// contents show one that was overwritten in place.
TEST(FailedRuns, ExitWith1NameTheFileAndLeaveEveryFileAsItWas) {
  // The outputs old.txt and out.bin exist beforehand, so a run that emptied its output before
  // finding the problem would be caught. In the case where command 8 writes to a folder, the
  // lookups are done before the write fails: d is 13 bytes from offset 2, which covers Sword and
  // Shield, hence 2 looked up, 1 translated and a second line with the counts.
  const struct {
    std::vector<std::string> args;
    const char* err;  // the whole of standard error
  } cases[] = {
      {{"1", "missing.stcm", "old.txt"},
       "hmrtext: cannot read 'missing.stcm': No such file or directory\n"},
      {{"1", "folder", "old.txt"}, "hmrtext: cannot read 'folder': Is a directory\n"},
      {{"1", "plain.bin", "old.txt"},
       "hmrtext: 'plain.bin': not an STCM script (it does not begin with \"STCM\")\n"},
      {{"1", "script.stcm", "folder"}, "hmrtext: cannot write 'folder': Is a directory\n"},
      {{"2", "missing.bin", "4", "0", "old.txt"},
       "hmrtext: cannot read 'missing.bin': No such file or directory\n"},
      {{"3", "plain.bin", "old.txt"},
       "hmrtext: 'plain.bin': not an STCM script (it does not begin with \"STCM\")\n"},
      {{"3", "script.stcm", "old.txt"},
       "hmrtext: 'script.stcm': no code table (no \"CODE_START_\" mark)\n"},
      {{"7", "folder", "0", "10", "old.txt"}, "hmrtext: cannot read 'folder': Is a directory\n"},
      {{"10", "missing.bin", "old.txt"},
       "hmrtext: cannot read 'missing.bin': No such file or directory\n"},
      // Injection: nothing is written over the last good output.
      {{"6", "missing.bin", "8", "0", "dict.txt", "out.bin"},
       "hmrtext: cannot read 'missing.bin': No such file or directory\n"},
      {{"6", "game.bin", "8", "0", "nodict.txt", "out.bin"},
       "hmrtext: cannot read 'nodict.txt': No such file or directory\n"},
      {{"8", "game.bin", "2", "d", "lf.txt", "out.bin", "0"},
       "hmrtext: 'lf.txt': no dictionary record in it (empty, or not a TXT dictionary)\n"},
      {{"11", "game.bin", "lfmarker.txt", "out.bin"},
       "hmrtext: 'lfmarker.txt': line 11 is a marker line that ends in LF alone, not CR LF (an "
       "editor changed the line breaks), so records around it are not read; run \"hmrdict "
       "check\" on it, and save it with CR LF line breaks\n"},
      {{"8", "game.bin", "2", "d", "empty.txt", "out.bin", "0"},
       "hmrtext: 'empty.txt': no dictionary record in it (empty, or not a TXT dictionary)\n"},
      {{"11", "game.bin", "folder", "out.bin"}, "hmrtext: cannot read 'folder': Is a directory\n"},
      {{"8", "game.bin", "2", "d", "dict.txt", "folder", "0"},
       "hmrtext: cannot write 'folder': Is a directory\n"
       "hmrtext: 'folder': 2 strings looked up, 1 translated, 0 blanked (empty translation), 1 not "
       "in the "
       "dictionary, 0 refused "
       "as too long; nothing written\n"},
      // Splice.
      {{"5", "game.bin", "plain.bin", "folder"},
       "hmrtext: cannot write 'folder': Is a directory\n"},
      {{"5", "plain.bin", "game.bin", "out.bin"},
       "hmrtext: 'plain.bin': not longer than 'game.bin': no tail to add, 'out.bin' not written\n"},
  };
  for (const auto& c : cases) {
    // Uses the first three arguments, so a case in this table needs a command number and at least
    // two more.
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
    TempDir dir;
    for (const auto& [name, content] : StartingFiles()) WriteFile(dir / name, content);
    // Has to be taken before the run, as it is what the folder is compared with afterwards.
    const std::vector<std::string> before = ListFilesRecursive(dir.path());
    const RunResult r = RunHmrtext(c.args, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    // Compared whole, so an extra line fails the case as surely as a wrong one.
    EXPECT_EQ(r.err, Printed(c.err));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ListFilesRecursive(dir.path()), before);
    // The same names could still hide a truncated or appended file, so each one is read back,
    // inputs included.
    for (const auto& [name, content] : StartingFiles()) EXPECT_EQ(ReadFile(dir / name), content);
  }
}

// The outputs new.txt and new.bin are not among the starting files, so these runs also show that a
// missing output is created.
TEST(SuccessfulRuns, SayWhatTheyDidOnStandardError) {
  // The counts follow from the layout of game.bin. Command 6 steps by 6 from offset 2 and so looks
  // at 2, 8 and 14: Sword is translated, Shield has an empty translation, and the empty string at
  // 14 is not in the dictionary. Command 5 writes the 5 bytes of plain.bin and then game.bin from
  // offset 5 on, which is 15 - 5 = 10 bytes.
  const struct {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"1", "script.stcm", "new.txt"}, "hmrtext: 1 entry from 'script.stcm' added to 'new.txt'\n"},
      {{"7", "game.bin", "0", "10", "new.txt"},
       "hmrtext: 2 entries from 'game.bin' added to 'new.txt'\n"},
      {{"8", "game.bin", "2", "d", "dict.txt", "out.bin", "0"},
       "hmrtext: 'out.bin': 2 strings looked up, 1 translated, 0 blanked (empty translation), 1 "
       "not in the "
       "dictionary, 0 refused "
       "as too long\n"},
      // An empty translation blanks its string: counted apart from the translated ones.
      {{"6", "game.bin", "6", "2", "blanks.txt", "out.bin"},
       "hmrtext: 'out.bin': 3 strings looked up, 1 translated, 1 blanked (empty translation), 1 "
       "not in the dictionary, 0 refused as too long\n"},
      {{"5", "game.bin", "plain.bin", "new.bin"},
       "hmrtext: 'new.bin': 5 bytes of 'plain.bin', then 10 bytes of 'game.bin'\n"},
  };
  for (const auto& c : cases) {
    // The command number is enough to tell the cases apart, as no command occurs twice in this
    // table.
    SCOPED_TRACE(c.args[0]);
    TempDir dir;
    for (const auto& [name, content] : StartingFiles()) WriteFile(dir / name, content);
    const RunResult r = RunHmrtext(c.args, dir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, Printed(c.err));
    EXPECT_EQ(r.out, "");
  }
}

TEST(SuccessfulRuns, AnInjectionSaysWhenItAddedLinesToTheLog) {
  TempDir dir;
  // Three strings in 4 + 6 + 3 = 13 bytes, the length d given below. They take one path each: abc
  // has no entry, Sword is replaced by a translation of equal length, and hi has a translation of
  // 13 characters that does not fit.
  WriteFile(dir / "game.bin", B("abc\0Sword\0hi\0"));
  WriteFile(dir / "dict.txt",
            inject_test::SortedTxt({{"Sword", "Blade"}, {"hi", "much too long"}}));
  // An existing line in the log shows whether the run appends to it or starts it anew.
  WriteFile(dir / "log.log", "earlier\r\n");
  const RunResult r =
      RunHmrtext({"8", "game.bin", "0", "d", "dict.txt", "out.bin", "0"}, dir.path());
  EXPECT_EQ(r.exitCode, 0) << "a translation that does not fit is logged, not a failure";
  EXPECT_EQ(
      r.err,
      Lines("hmrtext: 'out.bin': 3 strings looked up, 1 translated, 0 blanked (empty "
            "translation), 1 not in the dictionary, 1 refused as too long (added to log.log)\n"));
  // The log receives the string from the game file, not the translation that was refused, and its
  // line ends in CR LF on every platform.
  EXPECT_EQ(ReadFile(dir / "log.log"), "earlier\r\nhi\r\n");
}

// The log is secondary to the output: when it cannot be written the exit code is 1, yet the output
// file is still produced. Commands 8 and 12 word their summaries differently, so both are covered.
TEST(FailedRuns, ALogThatCannotBeWrittenFailsTheRunButNotTheOutput) {
  struct Case {
    Bytes game;
    std::vector<std::string> args;
    // The last line of standard error without the program's name, which is put in front when
    // comparing.
    std::string summary;
  };
  const Case cases[] = {
      {B("hi\0"),
       {"8", "game.bin", "0", "3", "dict.txt", "out.bin", "0"},
       "'out.bin': 1 string looked up, 0 translated, 0 blanked (empty translation), 0 not "
       "in the dictionary, 1 refused as too long (not all added to log.log)"},
      {B("STCM\0\0\0\x01\0\0\0\x04"
         "hi\0\0"),
       {"12", "game.bin", "dict.txt", "out.bin"},
       "'out.bin': 1 text looked up, 0 translated, 0 left as they were (empty "
       "translation), 0 not in the dictionary, 1 refused as too long (not all added to log.log)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    TempDir dir;
    WriteFile(dir / "game.bin", c.game);
    WriteFile(dir / "dict.txt", inject_test::SortedTxt({{"hi", "much too long"}}));
    // Writing a file below log.log makes log.log itself a folder, so opening it as a file fails.
    WriteFile(dir / "log.log/keep", "a folder where the log would go");
    const RunResult r = RunHmrtext(c.args, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, Printed("hmrtext: cannot write 'log.log': Is a directory\n"
                             "hmrtext: " +
                             c.summary + "\n"));
    // The only string was refused, so a complete output is identical to the input. This shows that
    // the file was written although the run failed.
    EXPECT_EQ(ReadFile(dir / "out.bin"), c.game);
  }
}

// Another program has the output open and lets no one replace it (as a running game, an editor
// or a virus scanner may): the run fails and says so, and the file keeps its content. A POSIX
// system lets a file be replaced whoever has it open.
TEST(FailedRuns, AnOutputHeldOpenByAnotherProgramIsNamedAndKept) {
#ifndef _WIN32
  GTEST_SKIP() << "a file held open by another program can be replaced here";
#else
  TempDir dir;
  for (const auto& [name, content] : StartingFiles()) WriteFile(dir / name, content);
  // Listed before the run so that a temporary file left by the failed replacement would show up as
  // a difference.
  const std::vector<std::string> before = ListFilesRecursive(dir.path());
  const std::wstring held = PathOf(dir / "out.bin").wstring();
  // Sharing is granted for reading alone. Without FILE_SHARE_WRITE and FILE_SHARE_DELETE, Windows
  // refuses to let others write, delete or rename over the file while this handle is open, so the
  // handle must outlive the run.
  const HANDLE holder = ::CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Without the handle nothing would block the run, and the checks below would fail for a
  // misleading reason.
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const RunResult r = RunHmrtext({"5", "game.bin", "plain.bin", "out.bin"}, dir.path());
  ::CloseHandle(holder);
  EXPECT_EQ(r.exitCode, 1);
  // Only the beginning is compared, since the reason after it is the system's own text.
  EXPECT_EQ(r.err.rfind("hmrtext: cannot write 'out.bin': ", 0), 0u) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadFile(dir / "out.bin"), "the last good output");
  EXPECT_EQ(ListFilesRecursive(dir.path()), before) << "no temporary file is left behind";
#endif
}

// Redirected to a file, every line of both streams ends once, in the platform's line end: the
// fixed messages, the listings, the usage and the problem lines.
TEST(SuccessfulRuns, RedirectedLinesEndOnceInThePlatformsLineEnd) {
  TempDir dir;
  for (const auto& [name, content] : StartingFiles()) WriteFile(dir / name, content);
  // A mix of runs that succeed and runs that fail, so that both kinds of message are seen; the
  // exit code is deliberately not looked at.
  const std::vector<std::vector<std::string>> runs = {
      {"--help"},
      {"13", std::string(HMR_SAMPLES_DIR) + "/game.pak"},
      {"9", "missing.pak", "out"},
      {"3", "script.stcm", "new.txt"},
      {"8", "game.bin", "2", "d", "dict.txt", "out.bin", "0"},
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(args[0]);
    const RunResult r = RunHmrtext(args, dir.path());
    for (const Bytes& text : {r.out, r.err}) {
      Bytes plain = text;  // with "\n" alone
      // Each pass removes the CR of one CR LF pair and searches again from the start, so even CR
      // CR LF shrinks to a plain LF. What remains is the text as it was before any conversion.
      for (size_t at; (at = plain.find("\r\n")) != Bytes::npos;) plain.erase(at, 1);
      EXPECT_EQ(plain.find('\r'), Bytes::npos) << Hex(text);
      // Catches what the check above lets through: a CR doubled by two conversions vanished from
      // plain, but it is still in text and so differs from a single conversion.
      EXPECT_EQ(text, Lines(plain)) << Hex(text);
    }
    // Two empty streams would pass the checks above without testing anything.
    EXPECT_NE((r.out + r.err).find('\n'), Bytes::npos) << "a line at least";
  }
}

}  // namespace
