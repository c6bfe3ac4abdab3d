// Command 6: translations written into a table of fixed-size slots.

#include <gtest/gtest.h>

#include "inject/inject_test_helpers.h"

namespace {

using namespace testing_support;
using namespace inject_test;

// Three 8-byte slots; the first holds bytes behind its terminator, the last is cut to 4 bytes
// by the end of the file.
const Bytes kSlots =
    B("abc\0XYZW"
      "hello\0\0\0"
      "xy\0\0");

// One run of command 6. The slot count is the size divided by the stride, rounded up, so the 20
// bytes of kSlots at stride 8 are visited at 0, 8 and 16.
struct StrideCase {
  const char* name;
  Bytes game;
  // Also the room of a slot, unless the end of the file cuts it. A replacement longer than the old
  // string has to leave a byte for its zero: over "abc" in 8 bytes, 7 fit and 8 are logged; over
  // "xy" in the last 4 bytes, 3 fit and 4 are logged.
  const char* stride;
  // Hexadecimal, like the stride: "14" is 20, the size of kSlots. Positions need more than 32
  // bits: from -8, which is FFFFFFF8h, the second slot would otherwise come out at 0, and "abc"
  // would be patched.
  const char* start;
  // An entry with an empty first text matches slots that begin with a zero byte, and can fill
  // them.
  std::vector<Translation> dict;
  // A shorter text is followed by zeros up to the old terminator: "hi" over "hello" clears bytes 2
  // to 4, and the "Q" at byte 6 stays. Command 8 writes a single zero there instead.
  Bytes output;
  Bytes log;  // the whole of log.log; empty: no file
};

// Each case: name; game file, stride, start; dictionary; output; log.log.
// clang-format off
const StrideCase kStrideCases[] = {
    {"no entry matches: identical copy",
     kSlots, "8", "0", {{"abcd", "X"}, {"hell", "X"}},
     kSlots, ""},
    {"empty CHI clears the whole string",
     kSlots, "8", "0", {{"hello", ""}},
     B("abc\0XYZW" "\0\0\0\0\0\0\0\0" "xy\0\0"), ""},
    {"CHI of equal length keeps the old terminator",
     kSlots, "8", "0", {{"hello", "HOWDY"}},
     B("abc\0XYZW" "HOWDY\0\0\0" "xy\0\0"), ""},
    {"shorter CHI is followed by zeros up to the old terminator",
     B("hello\0Q\0"), "8", "0", {{"hello", "hi"}},
     B("hi\0\0\0\0Q\0"), ""},
    {"longer CHI that fits brings its own zero",
     kSlots, "8", "0", {{"abc", "ABCDE"}},
     B("ABCDE\0ZW" "hello\0\0\0" "xy\0\0"), ""},
    {"longer CHI filling the slot with its zero",
     kSlots, "8", "0", {{"abc", "ABCDEFG"}},
     B("ABCDEFG\0" "hello\0\0\0" "xy\0\0"), ""},
    {"CHI leaving no byte for its zero is logged",
     kSlots, "8", "0", {{"abc", "ABCDEFGH"}},
     kSlots, "abc\r\n"},
    {"slot cut by the end of the file: fits",
     kSlots, "8", "0", {{"xy", "XYZ"}},
     B("abc\0XYZW" "hello\0\0\0" "XYZ\0"), ""},
    {"slot cut by the end of the file: logged",
     kSlots, "8", "0", {{"xy", "WXYZ"}},
     kSlots, "xy\r\n"},
    {"one line per refused string, in file order",
     kSlots, "8", "0", {{"hello", "HELLO, WORLD"}, {"abc", "ABCDEFGHIJ"}, {"xy", "XY"}},
     B("abc\0XYZW" "hello\0\0\0" "XY\0\0"), "abc\r\nhello\r\n"},
    {"blanks around a game string: found without them, replaced with them",
     B("  hi \0\0\0" "hi\0\0\0\0\0\0"), "8", "0", {{"hi", "yo"}},
     B("yo\0\0\0\0\0\0" "yo\0\0\0\0\0\0"), ""},
    {"an ENG text with a blank is found by no game string",
     B(" hi\0" "hi\0\0"), "4", "0", {{" hi", "yo"}},
     B(" hi\0" "hi\0\0"), ""},
    {"refused string logged with its blanks",
     B("  hi \0\0\0"), "8", "0", {{"hi", "12345678"}},
     B("  hi \0\0\0"), "  hi \r\n"},
    {"empty slots are looked up as the empty text",
     B("ab\0\0" "\0\0\0\0" "cd\0\0"), "4", "0", {{"", "E"}},
     B("ab\0\0" "E\0\0\0" "cd\0\0"), ""},
    // d = 0, 4, 8 gives positions 2, 6 and 10; "cd" at 8 is never visited.
    {"start above 0 walks size / stride slots from there",
     B("XXab\0\0\0\0cd\0\0"), "4", "2", {{"", "E"}, {"ab", "AB"}, {"cd", "CD"}},
     B("XXAB\0\0E\0cdE\0"), ""},
    {"start past the file: identical copy",
     kSlots, "8", "14", {{"", "E"}},
     kSlots, ""},
    {"start just below 4 GiB does not wrap to the front",
     kSlots, "8", "-8", {{"abc", "ABC"}},
     kSlots, ""},
    {"stride past the file visits one slot",
     kSlots, "-1", "0", {{"abc", "ABC"}, {"xy", "XY"}},
     B("ABC\0XYZW" "hello\0\0\0" "xy\0\0"), ""},
    {"hexadecimal stride and start",
     B("0123456789abcdefhi\0\0"), "0x10", "2", {{"23456789abcdefhi", "two"}},
     B("01two") + Bytes(15, '\0'), ""},
};
// clang-format on

TEST(StrideInjectCommand, PatchesEachSlotOrLogsIt) {
  for (const StrideCase& c : kStrideCases) {
    SCOPED_TRACE(c.name);
    const Outcome got =
        RunInject({"6", "game.bin", c.stride, c.start, "dict.txt", "out.bin"}, c.game, c.dict);
    // A refusal does not stop the walk: with "abc" and "hello" refused, "xy" in the last slot
    // still becomes "XY".
    ExpectOutcome(got, c.output, c.log);
  }
}

TEST(StrideInjectCommand, AppendsToAnExistingLogOneLinePerRefusal) {
  const Bytes oldLog = "earlier\r\n";
  // Three slots of 4 bytes, each refused because a 4-byte text leaves none for its zero. The empty
  // slot logs its empty text, which gives the bare line end at the close.
  const Outcome got = RunInject({"6", "game.bin", "4", "0", "dict.txt", "out.bin"},
                                B("ab\0\0ab\0\0\0\0\0\0"), {{"ab", "ABCD"}, {"", "----"}}, &oldLog);
  ExpectOutcome(got, B("ab\0\0ab\0\0\0\0\0\0"), "earlier\r\nab\r\nab\r\n\r\n");
}

TEST(StrideInjectCommand, WritesNothingForAZeroStrideOrAMissingInput) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    // 2 for a stride without a usable value, 1 for a file that is missing.
    int exitCode;
  } kRefused[] = {
      {"stride 0", {"6", "game.bin", "0", "0", "dict.txt", "out.bin"}, 2},
      {"stride without digits", {"6", "game.bin", "zz", "0", "dict.txt", "out.bin"}, 2},
      {"missing game file", {"6", "nothere.bin", "4", "0", "dict.txt", "out.bin"}, 1},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.name);
    // The dictionary would log the first slot if the walk ran.
    const Outcome got = RunInject(c.args, B("ab\0\0"), {{"ab", "ABCDEFGH"}});
    EXPECT_EQ(got.exitCode, c.exitCode);
    EXPECT_FALSE(got.outputWritten);
    EXPECT_FALSE(got.logWritten);
  }
}

TEST(StrideInjectCommand, AnEmptyFileGivesAnEmptyOutput) {
  TempDir dir;
  WriteFile(dir / "empty.bin", "");
  WriteFile(dir / "dict.txt", SortedTxt({{"ab", "X"}}));
  RunHmrtextInProcess({"6", "empty.bin", "8", "0", "dict.txt", "empty_out.bin"}, dir.path());
  // Checked apart from the content: with no slot to visit, the command still has to make the file.
  EXPECT_TRUE(FileExists(dir / "empty_out.bin"));
  EXPECT_EQ(ReadFile(dir / "empty_out.bin"), "");
  EXPECT_FALSE(FileExists(dir / "log.log"));
}

TEST(StrideInjectCommand, ReplacesAnOldOutputAndCreatesItsFolder) {
  TempDir dir;
  WriteFile(dir / "game.bin", B("ab\0\0"));
  WriteFile(dir / "dict.txt", SortedTxt({{"ab", "X"}}));
  // Longer than the 4 bytes to come, so a leftover tail would show if the old file were written
  // over without being cut.
  WriteFile(dir / "old.bin", "a much longer old content");
  RunHmrtextInProcess({"6", "game.bin", "4", "0", "dict.txt", "old.bin"}, dir.path());
  // Neither new nor new/sub exists yet, so two levels of folders have to be made.
  RunHmrtextInProcess({"6", "game.bin", "4", "0", "dict.txt", "new/sub/out.bin"}, dir.path());
  EXPECT_EQ(Hex(ReadFile(dir / "old.bin")), Hex(B("X\0\0\0")));
  EXPECT_EQ(Hex(ReadFile(dir / "new/sub/out.bin")), Hex(B("X\0\0\0")));
}

}  // namespace
