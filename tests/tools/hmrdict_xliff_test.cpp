// hmrdict with XLIFF files: check names each unit by its line and its id (CAT tools may write a
// whole file on one line), and merge with a project gives the units their rooms as maxbytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace {

using namespace testing_support;

// A slot table of two strings in slots of 8 bytes (rooms of 7).
struct Game {
  TempDir dir;
  // Each text is padded with NULs to fill its slot: "abc" and 5 NULs, then "%d pt" and 3, 8 bytes
  // each. One byte stays for the terminator, hence the room of 7 expected below.
  Game() { WriteSlotGame(dir, B("abc\0\0\0\0\0%d pt\0\0\0")); }
};

TEST(HmrdictXliff, CheckNamesUnitsByLineAndId) {
  Game game;
  WriteFile(game.dir / "t.xlf",
            "<xliff version=\"1.2\"><file><body>\n"
            "<trans-unit id=\"a\"><source>abc</source><target>ABCDEFGH</target></trans-unit>"
            "<trans-unit id=\"b\"><source>Old</source><target>O</target></trans-unit>\n"
            "<trans-unit id=\"c\"><source>%d pt</source><target>%s \xE5\x88\x86</target>"
            "</trans-unit>\n"
            "</body></file></xliff>\n");
  const RunResult r =
      RunHmrdict({"check", "--project", "game/game.toml", "t.xlf"}, game.dir.path());
  EXPECT_EQ(r.exitCode, 1) << r.err;
  // Problems in the translations belong to the report on standard output; they set the exit code
  // but leave standard error empty.
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, Lines("t.xlf: 3 units, 3 translated.\n"
                         "Problem: 1 translation is longer than the smallest room of its game "
                         "text (bytes in CP936); the injection refuses it:\n"
                         "  t.xlf:2: unit a: \"abc\": 8 bytes in a room of 7\n"
                         "Problem: 1 translation takes other printf arguments than its c-format "
                         "game text; import leaves it out (a wrong conversion can crash the "
                         "game):\n"
                         "  t.xlf:3: unit c: \"%d pt\": argument 1 is %s in the translation and "
                         "%d in the game text\n"
                         "Problem: 1 translation is never found by the injection:\n"
                         "  t.xlf:2: unit b: \"Old\": no file of the project holds the game "
                         "text\n"
                         "3 problems found (1 too long, 1 printf error, 1 never found).\n"));

  // A unit import refuses is named on standard error by its id, and counted.
  WriteFile(game.dir / "bad.xlf",
            "<xliff version=\"1.2\"><file><body><trans-unit id=\"7\"><source>abc</source>"
            "<target>a<x id=\"1\"/></target></trans-unit></body></file></xliff>");
  // No project is given here, so the one problem comes from reading the file itself, not from
  // comparing it with game text.
  const RunResult bad = RunHmrdict({"check", "bad.xlf"}, game.dir.path());
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("bad.xlf:1: unit 7 \"abc\": the translation holds the inline code <x "
                         "id=\"1\"/>"),
            std::string::npos)
      << bad.err;
  EXPECT_NE(bad.out.find("1 problem found (1 not importable)."), std::string::npos) << bad.out;
}

TEST(HmrdictXliff, MergeGivesUnitsTheirRooms) {
  Game game;
  WriteFile(game.dir / "old.txt", TxtBody({{"abc", "\xB0\xA1", ""}}));
  // Only "abc" has a translation in old.txt, so the merge yields one translated unit and one
  // untranslated.
  WriteFile(game.dir / "new.txt", TxtBody({{"abc", "", ""}, {"%d pt", "", ""}}));
  const RunResult r = RunHmrdict(
      {"merge", "--project", "game/game.toml", "old.txt", "new.txt", "m.xliff"}, game.dir.path());
  // Stop here on failure, since the checks below need the merged file.
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string merged = ReadFile(game.dir / "m.xliff");
  // The translation carried over from old.txt makes this unit approved.
  EXPECT_NE(merged.find("<trans-unit id=\"1\" xml:space=\"preserve\" approved=\"yes\" "
                        "maxbytes=\"7\">\n        <source>abc</source>"),
            std::string::npos)
      << merged;
  // Here maxbytes follows xml:space directly, so the match also proves that the untranslated unit
  // is not marked approved, yet still gets its room.
  EXPECT_NE(merged.find("<trans-unit id=\"2\" xml:space=\"preserve\" maxbytes=\"7\">\n"
                        "        <source>%d pt</source>"),
            std::string::npos)
      << merged;
}

}  // namespace
