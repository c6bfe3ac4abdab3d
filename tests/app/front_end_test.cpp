#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "app/arguments.h"
#include "app/console.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;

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
  EXPECT_GT(ParseCommandNumber("99999999999999999999999"), 11) << "saturates out of range";
}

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

std::string Captured(void (*print)()) {
  std::FILE* sink = std::tmpfile();
  SetConsoleStream(sink);
  print();
  SetConsoleStream(nullptr);
  std::rewind(sink);
  std::string text;
  for (int c; (c = std::fgetc(sink)) != EOF;) text += static_cast<char>(c);
  std::fclose(sink);
  return text;
}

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

TEST(Dispatch, NumbersOutsideTheTableDoNothing) {
  TempDir dir;
  for (const char* number : {"0", "12", "-3", "abc", "", "0x3"}) {
    const RunResult r = RunHmrtext({number, "a", "b", "c", "d", "e", "f"}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << number;
    EXPECT_EQ(r.out, "") << number;
    EXPECT_EQ(r.err, "") << number;
  }
  EXPECT_TRUE(ListFilesRecursive(dir.path()).empty());
}

TEST(Dispatch, TooFewArgumentsPrintUsageAndTouchNothing) {
  TempDir dir;
  const RunResult none = RunHmrtext({}, dir.path());
  EXPECT_EQ(none.exitCode, 0);
  EXPECT_NE(none.out.find("usage:"), std::string::npos);
  for (int n = 1; n <= 11; ++n) {
    std::string needle(" ");  // built stepwise: GCC 12 warns falsely on a + chain here
    needle += std::to_string(n);
    needle += ' ';
    EXPECT_NE(none.out.find(needle), std::string::npos) << n;
  }
  // Command 8 without its alignment flag is one argument short.
  const RunResult eight = RunHmrtext({"8", "g", "0", "10", "d.txt", "out"}, dir.path());
  EXPECT_EQ(eight.exitCode, 0);
  EXPECT_NE(eight.out.find(" 8 FILE START LENGTH TXT OUT ALIGN"), std::string::npos) << eight.out;
  EXPECT_EQ(eight.out.find(" 7 "), std::string::npos) << "only the command's own line";
  const RunResult one = RunHmrtext({"1", "script"}, dir.path());
  EXPECT_NE(one.out.find(" 1 SCRIPT TXT"), std::string::npos);
  EXPECT_TRUE(ListFilesRecursive(dir.path()).empty());
}

TEST(Dispatch, CommandNumberSpellingsSelectTheCommand) {
  // Command 5 with a missing input prints the check-file message: a cheap way to see it ran.
  TempDir dir;
  for (const char* number : {"5", " 5", "+5", "005", "5abc"}) {
    const RunResult r = RunHmrtext({number, "missing-a", "missing-b", "c"}, dir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, std::string(kMsgCheckFile) + "\n") << '"' << number << '"';
  }
}

}  // namespace
