// Command 8: translations written into a run of packed zero-terminated strings.

#include <gtest/gtest.h>

#include "inject/inject_test_helpers.h"

namespace {

using namespace testing_support;
using namespace inject_test;

// 19 bytes; a range of length 14 (hex) covers all of them.
const Bytes kRun = B("hello\0world\0\0\0abcd\0");

// One run of command 8. Without alignment a string of length L has room for L bytes: "HEY" over
// "hello" brings its own zero, "HELLO" fills the room and leaves the old zero in place, and
// "HELLO!" is refused and logged.
struct PackedCase {
  const char* name;
  Bytes game;
  const char* start;
  // Hexadecimal, and it limits where a string may begin, not where it ends: with start 0 in kRun,
  // "world" at byte 6 is left alone for length 6 and taken whole for length 7.
  const char* length;
  // Anything but 0 rounds the room up to a multiple of 4 and makes the walk go on behind it. For
  // "hello" at 0 the room is 8, so 7 bytes and a zero fit; the next look is at byte 8, and a "z"
  // at byte 6 is passed over. A string of length 8 gains no room: 8 new bytes fit and keep the old
  // zero, while 9 are logged.
  const char* align;
  // Pairs of the text to find and its replacement. A game string is looked up without the blanks
  // around it, so " hi  " is found under "hi", and an entry " hi" is found by nothing.
  std::vector<Translation> dict;
  // The complete file, so that a byte changed outside the patched string shows up too.
  Bytes output;
  Bytes log;  // the whole of log.log; empty: no file
};

// Each case: name; game file, start, length, alignment flag; dictionary; output; log.log.
// clang-format off
const PackedCase kPackedCases[] = {
    {"no entry matches: identical copy",
     kRun, "0", "14", "0", {{"hell", "X"}, {"worlds", "X"}, {"", "X"}},
     kRun, ""},
    {"range length 0 patches nothing",
     kRun, "0", "0", "0", {{"hello", "HELLO"}},
     kRun, ""},
    {"empty CHI: one zero, the rest of the old string stays",
     kRun, "0", "14", "0", {{"hello", ""}},
     B("\0ello\0world\0\0\0abcd\0"), ""},
    {"CHI of equal length",
     kRun, "0", "14", "0", {{"hello", "HELLO"}, {"abcd", "ABCD"}},
     B("HELLO\0world\0\0\0ABCD\0"), ""},
    {"shorter CHI: its zero, then the old bytes",
     kRun, "0", "14", "0", {{"hello", "HEY"}},
     B("HEY\0o\0world\0\0\0abcd\0"), ""},
    {"length 5 unaligned: 6 bytes are logged",
     kRun, "0", "14", "0", {{"hello", "HELLO!"}},
     kRun, "hello\r\n"},
    {"one line per refused string, the same string twice too",
     B("abc\0abc\0xyz\0"), "0", "c", "0", {{"abc", "ABCD"}, {"xyz", "XYZW"}},
     B("abc\0abc\0xyz\0"), "abc\r\nabc\r\nxyz\r\n"},
    {"blanks around a game string: found without them, the rest stays",
     B(" hi  \0"), "0", "6", "0", {{"hi", "yo"}},
     B("yo\0  \0"), ""},
    {"an ENG text with a blank is found by no game string",
     B(" hi\0hi\0"), "0", "7", "0", {{" hi", "yo"}},
     B(" hi\0hi\0"), ""},
    {"range starting inside a string takes its tail",
     kRun, "2", "1", "0", {{"llo", "LL"}, {"hello", "X"}},
     B("heLL\0\0world\0\0\0abcd\0"), ""},
    {"string straddling the end of the range is taken whole",
     kRun, "0", "7", "0", {{"world", "WORLD"}, {"abcd", "ABCD"}},
     B("hello\0WORLD\0\0\0abcd\0"), ""},
    {"nothing that begins at the end of the range",
     kRun, "0", "6", "0", {{"hello", "HELLO"}, {"world", "WORLD"}},
     B("HELLO\0world\0\0\0abcd\0"), ""},
    {"range past the end of the file stops there",
     kRun, "6", "7FFFFFFF", "0", {{"world", "W"}, {"abcd", "A"}},
     B("hello\0W\0rld\0\0\0A\0cd\0"), ""},
    {"start + length wrapping 4 GiB still reaches the end of the file",
     kRun, "6", "-1", "0", {{"abcd", "A"}},
     B("hello\0world\0\0\0A\0cd\0"), ""},
    {"start past the file patches nothing",
     kRun, "14", "10", "0", {{"", "E"}},
     kRun, ""},
    {"string running to the end of the file: equal length written without a zero",
     B("xx\0hello"), "0", "8", "0", {{"hello", "HELLO"}},
     B("xx\0HELLO"), ""},

    // Alignment: the room of a string of length L is L rounded up to a multiple of 4.
    {"aligned length 5: 7 bytes and the zero fill the room",
     B("hello\0\0\0next\0\0\0\0"), "0", "10", "1", {{"hello", "ABCDEFG"}},
     B("ABCDEFG\0next\0\0\0\0"), ""},
    {"aligned length 5: 8 bytes leave no byte for the zero",
     B("hello\0\0\0next\0\0\0\0"), "0", "10", "1", {{"hello", "ABCDEFGH"}},
     B("hello\0\0\0next\0\0\0\0"), "hello\r\n"},
    {"aligned length 5: 9 bytes are logged",
     B("hello\0\0\0next\0\0\0\0"), "0", "10", "1", {{"hello", "ABCDEFGHI"}},
     B("hello\0\0\0next\0\0\0\0"), "hello\r\n"},
    {"aligned walk jumps over the rest of the room",
     B("hello\0z\0next\0\0\0\0"), "0", "10", "1", {{"z", "Z"}, {"next", "NEXT"}},
     B("hello\0z\0NEXT\0\0\0\0"), ""},
    {"unaligned walk looks at the same bytes",
     B("hello\0z\0next\0\0\0\0"), "0", "10", "0", {{"z", "Z"}, {"next", "NEXT"}},
     B("hello\0Z\0NEXT\0\0\0\0"), ""},
    {"aligned walk may land inside a string",
     B("hello\0zznext\0\0\0"), "0", "10", "1", {{"next", "NEXT"}, {"zznext", "X"}},
     B("hello\0zzNEXT\0\0\0"), ""},
    {"aligned length 8: 8 bytes written, the walk goes on from the terminator",
     B("abcdefgh\0\0\0\0next\0\0\0\0"), "0", "14", "1", {{"abcdefgh", "ABCDEFGH"}, {"next", "N"}},
     B("ABCDEFGH\0\0\0\0N\0xt\0\0\0\0"), ""},
    {"aligned length 8: 9 bytes are logged",
     B("abcdefgh\0\0\0\0"), "0", "c", "1", {{"abcdefgh", "ABCDEFGHI"}},
     B("abcdefgh\0\0\0\0"), "abcdefgh\r\n"},
    {"any flag other than 0 aligns",
     B("hello\0\0\0"), "0", "8", "0x10", {{"hello", "ABCDEFG"}},
     B("ABCDEFG\0"), ""},
    {"aligned room cut by the end of the file: the zero must stay inside",
     B("xyhello\0"), "2", "6", "1", {{"hello", "HELLO!"}},
     B("xyhello\0"), "hello\r\n"},
    {"aligned string running to the end of the file: longer CHI logged",
     B("xxx\0hello"), "0", "9", "1", {{"hello", "HELLO!"}},
     B("xxx\0hello"), "hello\r\n"},
};
// clang-format on

TEST(PackedInjectCommand, PatchesEachStringOrLogsIt) {
  for (const PackedCase& c : kPackedCases) {
    SCOPED_TRACE(c.name);
    // game.bin and dict.txt are the names RunInject gives to the files of the case; the alignment
    // flag comes last on the command line.
    const Outcome got = RunInject(
        {"8", "game.bin", c.start, c.length, "dict.txt", "out.bin", c.align}, c.game, c.dict);
    // A refused string does not fail the command: the output is written with that string
    // unchanged, and the log names it.
    ExpectOutcome(got, c.output, c.log);
  }
}

TEST(PackedInjectCommand, AppendsToAnExistingLog) {
  const Bytes oldLog = "earlier\r\n";
  // Four bytes cannot go over the three of "abc", so exactly one refusal is logged behind the old
  // line.
  const Outcome got = RunInject({"8", "game.bin", "0", "4", "dict.txt", "out.bin", "0"}, B("abc\0"),
                                {{"abc", "ABCD"}}, &oldLog);
  ExpectOutcome(got, B("abc\0"), "earlier\r\nabc\r\n");
}

TEST(PackedInjectCommand, MissingInputOrDictionaryWritesNothing) {
  // The dictionary would have "abc" refused, so a log would show that the walk ran in spite of the
  // missing file.
  const Outcome missing = RunInject({"8", "nothere.bin", "0", "4", "dict.txt", "out.bin", "0"},
                                    B("abc\0"), {{"abc", "ABCD"}});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_FALSE(missing.outputWritten);
  EXPECT_FALSE(missing.logWritten);

  // Here the game file is there and the dictionary is absent; no output may be made, not even a
  // plain copy.
  const Outcome noDict =
      RunInject({"8", "game.bin", "0", "14", "nodict.txt", "out.bin", "1"}, kRun, {});
  EXPECT_EQ(noDict.exitCode, 1);
  EXPECT_FALSE(noDict.outputWritten);
}

}  // namespace
