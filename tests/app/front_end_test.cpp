/*
 * Checks how hmrtext reads its command line and what it prints, at two levels. The argument
 * parsers, the console printers and the problem formatter are called directly, with printed text
 * caught by swapping the console stream for a temporary file; that stream is shared state, so each
 * capture sets it back before it reads. Everything that depends on dispatch, exit codes or the
 * choice of output stream runs the program itself in a temporary folder. The pause needs a real
 * terminal, so its test starts the program on a pseudo-terminal and plays the user, which is what
 * the POSIX headers below are for.
 */
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/arguments.h"
#include "app/console.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;

// Leading blanks and a sign are skipped and reading stops at the first character that is no
// decimal digit: "3x" gives 3, while "0x3" stops at the x and gives 0. Text without a number gives
// 0 too, so 0 cannot serve as a command number.
TEST(Arguments, CommandNumberReadsLikeAtol) {
  const struct {
    const char* text;
    int64_t expected;
  } cases[] = {{"3", 3}, {" 3", 3},  {"+3", 3},  {"03", 3},  {"3x", 3},    {"0x3", 0},
               {"", 0},  {"abc", 0}, {"-3", -3}, {"12", 12}, {"\t\n 7", 7}};
  for (const auto& c : cases) {
    EXPECT_EQ(ParseCommandNumber(c.text), c.expected) << '"' << c.text << '"';
  }
  EXPECT_EQ(ParseCommandNumber(nullptr), 0);
  // Only a value above 11 is asked for, not an exact one. A result that wrapped round to a small
  // number could select a real command.
  EXPECT_GT(ParseCommandNumber("99999999999999999999999"), 11) << "saturates out of range";
}

// The value is clamped to the signed 32-bit range and then returned as unsigned bits. So
// "80000000" (2147483648) is one too large and becomes 0x7FFFFFFF, "-1" becomes 0xFFFFFFFF, and
// "-80000001" is held at the minimum, whose bits are 0x80000000.
TEST(Arguments, HexReadsLikeStrtolClampedTo32Bits) {
  const struct {
    const char* text;
    uint32_t expected;
  } cases[] = {
      {"10", 0x10},
      {"0x10", 0x10},
      {" 10", 0x10},
      {"0X10", 0x10},
      {"1a", 0x1A},
      {"1A", 0x1A},
      {"zz", 0},
      {"", 0},
      {"7FFFFFFF", 0x7FFFFFFF},
      {"80000000", 0x7FFFFFFF},
      {"FFFFFFFF", 0x7FFFFFFF},
      {"123456789abc", 0x7FFFFFFF},
      {"-1", 0xFFFFFFFF},
      {"-80000000", 0x80000000},
      {"-80000001", 0x80000000},
      {"+1f", 0x1F},
      {"0x", 0},
      {"10g", 0x10},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseHexArgument(c.text), c.expected) << '"' << c.text << '"';
  }
  EXPECT_EQ(ParseHexArgument(nullptr), 0u);
}

// Returns what the given function prints to the console stream. The parameter is a plain function
// pointer, so a lambda passed here must capture nothing.
std::string Captured(void (*print)()) {
  std::FILE* sink = std::tmpfile();
  SetConsoleStream(sink);
  print();
  // Done before the sink is read and closed, so that no later console output goes to a closed
  // file.
  SetConsoleStream(nullptr);
  std::rewind(sink);
  std::string text;
  // The character stays an int until it has been compared with EOF; as a char, a byte of 0xFF in
  // the output could pass for the end of the file.
  for (int c; (c = std::fgetc(sink)) != EOF;) text += static_cast<char>(c);
  std::fclose(sink);
  return text;
}

// 3082 is 12 * 256 + 10, hence "c0a": no leading zeros, no 0x prefix, and one line for each call.
TEST(Console, HexLinesAreLowerCaseWithoutPadding) {
  EXPECT_EQ(Captured([] {
              PrintHexLine(0);
              PrintHexLine(3082);
              PrintHexLine(0xFFFFFFFF);
              PrintHexLine(0xABCD);
            }),
            "0\nc0a\nffffffff\nabcd\n");
}

TEST(Console, MessagesAreGbkBytes) {
  EXPECT_EQ(Hex(kMsgCheckFile), "C7 EB BC EC B2 E9 CE C4 BC FE");
  EXPECT_EQ(Hex(kMsgUnpackOk), "BD E2 D1 B9 B3 C9 B9 A6");
  EXPECT_EQ(Hex(kMsgUnpackFailed), "BD E2 D1 B9 CA A7 B0 DC");
  EXPECT_EQ(Captured([] { PrintLine(kMsgCheckFile); }), std::string(kMsgCheckFile) + "\n");
}

TEST(Console, PauseReturnsAtOnceWithoutATerminal) {
  // The test runner's standard input may be anything; what matters is that a non-terminal never
  // blocks and prints nothing. Run it through the executable, whose stdin is /dev/null.
  TempDir dir;
  WriteFile(dir / "s", B("STCMCODE_START_\0\0\0\0\0\0\0\0\0"));
  const RunResult r = RunHmrtext({"3", dir / "s", dir / "t.txt"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.find("Press"), std::string::npos);
}

// A listing that cannot open its package asks to check the file and pauses, but only for
// someone at a terminal who sees the prompt: with standard output in a file, or with
// HMRTEXT_NO_PAUSE set (empty too), the run goes on at once, as scripts need.
TEST(Console, PausesOnlyWithBothStreamsOnATerminalAndNoVariable) {
#ifdef _WIN32
  SKIP_ON_WINDOWS("needs a pseudo-terminal; a real console is needed for the pause there");
#else
  TempDir dir;
  const std::string exe = HmrtextExe();
  const struct {
    const char* name;
    bool outputToFile;
    const char* noPause;  // the variable's value, or null for unset
    bool pauses;
  } cases[] = {
      {"both on the terminal", false, nullptr, true},
      {"output in a file", true, nullptr, false},
      {"variable set", false, "1", false},
      {"variable set empty", false, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string outPath = dir / "out.bin";
    int terminal = -1;
    // The child gets the pseudo-terminal as its standard input, output and error; the parent keeps
    // the other end in terminal.
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Only standard output moves to the file. Standard input stays on the terminal, so this case
      // shows that one stream off the terminal is enough to prevent the pause.
      if (c.outputToFile) {
        const int fd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // 126 here, and 127 after a failed exec, differ from the status 1 expected below, so a
        // child that never became hmrtext fails the test.
        if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) ::_exit(126);
      }
      // Set or removed explicitly, since the child inherits the test runner's environment and a
      // value there would change the outcome.
      if (c.noPause != nullptr) {
        ::setenv("HMRTEXT_NO_PAUSE", c.noPause, 1);
      } else {
        ::unsetenv("HMRTEXT_NO_PAUSE");
      }
      const std::string missing = dir / "missing.pak";
      ::execl(exe.c_str(), exe.c_str(), "13", missing.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // What the terminal shows until the child ends, or until it waits for the key (it is then
    // given one).
    Bytes shown;
    bool prompted = false;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      if (::waitpid(pid, &status, WNOHANG) == pid) break;
      // A program that waits for a key without showing the prompt would hang the test. The killed
      // child did not exit normally, so WIFEXITED is false below and the case fails.
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        break;
      }
      // The wait is limited to 50 ms so that the loop returns to waitpid and the deadline; a bare
      // read could block for as long as the child stays silent.
      pollfd fd{terminal, POLLIN, 0};
      if (::poll(&fd, 1, 50) <= 0) continue;
      char buf[256];
      const ssize_t n = ::read(terminal, buf, sizeof buf);
      // Once the child's side is closed, poll can report the terminal ready while read returns an
      // error, so n may be negative here.
      if (n > 0) shown.append(buf, static_cast<size_t>(n));
      // The search covers everything gathered so far, because the prompt may arrive split over two
      // reads. The flag keeps the key from being sent again on later rounds.
      if (!prompted && shown.find("Press any key to continue") != Bytes::npos) {
        prompted = true;
        EXPECT_EQ(::write(terminal, "k", 1), 1);
      }
    }
    ::close(terminal);
    EXPECT_EQ(prompted, c.pauses) << shown;
    // The exit status is 1 for the missing package whether or not the run paused.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << shown;
    const Bytes printed = c.outputToFile ? ReadFile(outPath) : shown;
    EXPECT_NE(printed.find(kMsgCheckFile), Bytes::npos) << printed;
  }
#endif
}

// Stricter than ParseHexArgument, which reads "10g" as 0x10 and "zz" as 0: here at least one digit
// is required and nothing may follow the digits, not even a blank. Size does not matter;
// "123456789abc" passes although parsing clamps it.
TEST(Arguments, HexArgumentsMustBeReadWhole) {
  for (const char* text :
       {"10", "0x1A", "0X1a", " 1a", "\t-1", "+1f", "FFFFFFFF", "123456789abc"}) {
    EXPECT_TRUE(IsHexArgument(text)) << '"' << text << '"';
  }
  for (const char* text : {"", " ", "zz", "0x", "10g", "1a ", "-", "0xg", "1 2", "--1"}) {
    EXPECT_FALSE(IsHexArgument(text)) << '"' << text << '"';
  }
}

// The kind picks the wording. An empty member and an offset of -1 are left out of the text, and
// the severity does not show in it: the warning reads like the failures.
TEST(Console, ProblemsNameTheFileMemberOffsetAndLine) {
  const Problem cases[] = {
      {Problem::Kind::kRead, Problem::Severity::kFailure, "missing.stcm", "", -1,
       "No such file or directory"},
      {Problem::Kind::kWrite, Problem::Severity::kFailure, "out/a.bin", "a.bin", -1, "Disk full"},
      {Problem::Kind::kInvalid, Problem::Severity::kFailure, "s.bin", "", 0x1C, "damaged"},
      {Problem::Kind::kInvalid, Problem::Severity::kWarning, "t.csv", "", -1, "odd", 3, true},
  };
  const char* expected[] = {
      "cannot read 'missing.stcm': No such file or directory",
      "cannot write 'out/a.bin' member 'a.bin': Disk full",
      "'s.bin' at offset 0x1C: damaged",
      "'t.csv' at row 3: odd",
  };
  // The two arrays are paired by index, so a new case needs its expected line at the same
  // position.
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(DescribeProblem(cases[i]), expected[i]);
}

// Wrong command lines: exit code 2, the usage (or the command's own line) on standard error,
// nothing on standard output, no file touched.
TEST(Dispatch, WrongCommandLinesAreRefusedWithExitCode2) {
  const struct {
    std::vector<std::string> args;
    const char* err;  // a line standard error must hold
  } cases[] = {
      {{}, "usage: hmrtext COMMAND"},
      {{"0", "a", "b"}, "hmrtext: unknown command '0'\n"},
      {{"99", "a", "b"}, "hmrtext: unknown command '99'\n"},
      {{"-3"}, "unknown command '-3'"},
      {{"abc"}, "unknown command 'abc'"},
      {{""}, "unknown command ''"},
      {{"0x3", "a", "b"}, "unknown command '0x3'"},
      {{"8", "g", "0", "10", "d.txt", "out"},
       "hmrtext: command 8 takes 6 arguments, 5 given\nusage: hmrtext 8 FILE START LENGTH TXT "
       "OUT ALIGN\n"},
      // A numbered command takes no option, and no word that begins with '-' for a file; a
      // hexadecimal argument may ("-1").
      {{"10", "--dry-run", "t.dat", "x.txt"},
       "hmrtext: unknown option '--dry-run'; command 10 takes none (for a file of that name, put "
       "-- before it)\nusage: hmrtext 10 TABLE TXT\n"},
      {{"6", "in.bin", "18", "10", "d.txt", "--dry-run"}, "unknown option '--dry-run'; command 6"},
      {{"11", "in.bin", "d.txt", "-o"}, "unknown option '-o'; command 11"},
      {{"7", "in.bin", "-1", "10"}, "command 7 takes 4 arguments, 3 given"},
      {{"7", "in.bin", "--1", "10", "s.txt"}, "START '--1' is not a hexadecimal number"},
      {{"10", "in.bin", "--"}, "command 10 takes 2 arguments, 1 given"},
      {{"1", "script"}, "usage: hmrtext 1 SCRIPT TXT\n"},
      {{"7", "in.bin", "zz", "3D", "s.txt"}, "hmrtext: START 'zz' is not a hexadecimal number\n"},
      {{"7", "in.bin", "0", "10g", "s.txt"}, "LENGTH '10g' is not a hexadecimal number"},
      {{"8", "in.bin", "0", "4", "d.txt", "o.bin", "x"}, "ALIGN 'x' is not a hexadecimal number"},
      {{"2", "in.bin", "0", "0", "x.txt"}, "STRIDE must not be 0"},
      {{"6", "in.bin", "0x0", "0", "d.txt", "o.bin"}, "STRIDE must not be 0"},
      // An unknown option beside a form's word, wherever it stands.
      {{"inject-all", "g.toml", "d.txt", "--dry-run", "--bogus"},
       "hmrtext: unknown option '--bogus' (for a file of that name, put -- before it)\n"
       "usage: hmrtext inject-all --dry-run [--report FILE] [--list-untranslated] GAME.toml TXT\n"},
  };
  for (const auto& c : cases) {
    // The first case has no arguments at all, so args[0] may not be touched there.
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0]);
    TempDir dir;
    // The one file in the folder; the listing at the end must show it alone, which proves that a
    // refused command created no output.
    WriteFile(dir / "in.bin", "ab\0cd");
    const RunResult r = RunHmrtext(c.args, dir.path());
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(Lines(c.err)), std::string::npos) << r.err;
    EXPECT_EQ(ListFilesRecursive(dir.path()), std::vector<std::string>{"in.bin"});
  }
}

TEST(Dispatch, AfterTwoDashesAWordThatBeginsWithADashIsAFile) {
  TempDir dir;
  // A table of one record: 780 bytes come first, then a record of 1136 bytes whose first field
  // holds "Ranger".
  Bytes table(780, '\0');
  table += "Ranger";
  table.resize(780 + 1136, '\0');
  WriteFile(dir / "-t.bin", table);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"10", "--", "-t.bin", "-a.txt"},
        {"10", "-t.bin", "--", "-a.txt"},
        {"10", "--", "-t.bin", "--"}}) {
    SCOPED_TRACE(args[1] + " " + args[2] + " " + args[3]);
    const RunResult r = RunHmrtext(args, dir.path());
    // Only the first "--" ends the options, and it does not count as an argument. In the second
    // run "-t.bin" stands before it and is still taken for an option, hence status 2.
    EXPECT_EQ(r.exitCode, args[1] == "--" ? 0 : 2) << r.err;
  }
  // The first run wrote -a.txt, the third a file named "--"; the second refused "-t.bin".
  EXPECT_EQ(ListFilesRecursive(dir.path()), (std::vector<std::string>{"--", "-a.txt", "-t.bin"}));
  EXPECT_NE(ReadFile(dir / "-a.txt").find("\r\nRanger\r\n"), Bytes::npos);
}

TEST(Dispatch, HelpAndVersionGoToStandardOutput) {
  for (const char* option : {"--help", "-h", "help"}) {
    const RunResult r = RunHmrtext({option});
    EXPECT_EQ(r.exitCode, 0) << option;
    EXPECT_EQ(r.err, "") << option;
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(r.out.rfind("usage: hmrtext COMMAND", 0), 0u) << option;
    for (int n = 1; n <= 11; ++n) {
      std::string needle("hmrtext ");  // built stepwise: GCC 12 warns falsely on a + chain here
      needle += std::to_string(n);
      // The trailing space keeps "hmrtext 1" from being found in the lines of commands 10 and 11.
      needle += ' ';
      EXPECT_NE(r.out.find(needle), std::string::npos) << n;
    }
  }
  const RunResult version = RunHmrtext({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("hmrtext ", 0), 0u);
}

TEST(Dispatch, CommandNumberSpellingsSelectTheCommand) {
  // Command 5 with a missing input prints the check-file message: a cheap way to see it ran.
  TempDir dir;
  // Each spelling reads as 5, including "5abc", whose tail is ignored. Status 1 tells a command
  // that ran and failed from a refused command line, which gives 2.
  for (const char* number : {"5", " 5", "+5", "005", "5abc"}) {
    const RunResult r = RunHmrtext({number, "missing-a", "missing-b", "c"}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, Lines(std::string(kMsgCheckFile) + "\n")) << '"' << number << '"';
    EXPECT_EQ(r.err, Printed("hmrtext: cannot read 'missing-a': No such file or directory\n"));
  }
}

}  // namespace
