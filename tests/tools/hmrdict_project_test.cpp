// hmrdict with a game project: check of a translator's PO or CSV file against the rooms of the
// game (the report on standard output, by line and row, and the exit code), and merge giving
// its units their rooms. The findings' cores are tested in tests/exchange.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace {

using namespace testing_support;

// A slot table of three strings in slots of 8 bytes (rooms of 7): "abc", "Nm: " with a blank
// behind it, and a printf format.
struct Game {
  TempDir dir;
  Game() { WriteSlotGame(dir, B("abc\0\0\0\0\0Nm: \0\0\0\0%d pt\0\0\0")); }
};

const char kPo[] =
    "msgid \"abc\"\nmsgstr \"ABCDEFGH\"\n"                          // 1: 8 bytes
    "\nmsgid \"Nm: \"\nmsgstr \"N\"\n"                              // 4: found without its blank
    "\n#, c-format\nmsgid \"%d pt\"\nmsgstr \"%s \xE5\x88\x86\"\n"  // 7
    "\nmsgid \"Old\"\nmsgstr \"O\"\n"                               // 11: in no file
    "\nmsgid \"  \"\nmsgstr \"B\"\n"                                // 14: blanks alone
    "\nmsgid \"Nm:\"\nmsgstr \"M\"\n"                               // 17: folds into line 4
    "\nmsgid \"Open\"\nmsgstr \"\"\n";

TEST(HmrdictProject, CheckNamesEachTranslationByItsLine) {
  Game game;
  WriteFile(game.dir / "t.po", kPo);
  RunResult r = RunHmrdict({"check", "--project", "game/game.toml", "t.po"}, game.dir.path());
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string printfProblem =
      "Problem: 1 translation takes other printf arguments than its c-format game text; import "
      "leaves it out (a wrong conversion can crash the game):\n"
      "  t.po:7: \"%d pt\": argument 1 is %s in the translation and %d in the game text\n"
      "Problem: 1 translation is not taken: the injection looks its game text up as an earlier "
      "unit's, which has another translation:\n"
      "  t.po:17: \"Nm:\": the injection looks this game text up without its outer blanks, as "
      "that of line 4, which has another translation; the one of line 4 is taken\n";
  EXPECT_EQ(r.out, Lines("t.po: 7 units, 6 translated.\n"
                         "Problem: 1 translation is longer than the smallest room of its game "
                         "text (bytes in CP936); the injection refuses it:\n"
                         "  t.po:1: \"abc\": 8 bytes in a room of 7\n" +
                         printfProblem +
                         "Problem: 2 translations are never found by the injection:\n"
                         "  t.po:11: \"Old\": no file of the project holds the game text\n"
                         "  t.po:14: \"  \": never found: the game text is blanks alone, and "
                         "the injection looks a string up without its outer blanks\n"
                         "4 problems found (1 too long, 1 printf error, 1 conflict, 2 never "
                         "found).\n"));

  // Without a project, what needs no game: the rooms and the texts of the files aside.
  r = RunHmrdict({"check", "t.po"}, game.dir.path());
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out, Lines("t.po: 7 units, 6 translated.\n" + printfProblem +
                         "Problem: 1 translation is never found by the injection:\n"
                         "  t.po:14: \"  \": never found: the game text is blanks alone, and "
                         "the injection looks a string up without its outer blanks\n"
                         "3 problems found (1 printf error, 1 conflict, 1 never found).\n"));
}

TEST(HmrdictProject, CheckOfACsvByRowAndOfAFileThatFits) {
  Game game;
  // Two-byte characters: the room counts the game's bytes, not the characters.
  WriteFile(game.dir / "t.csv",
            "source,translation\r\n"
            "abc,\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89\r\n"                     // 6 bytes in CP936
            "\"Nm: \",\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89\xE5\x9B\x9B\r\n");  // 8
  RunResult r = RunHmrdict({"check", "--project", "game/game.toml", "t.csv"}, game.dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, Lines("t.csv: 2 units, 2 translated.\n"
                         "Problem: 1 translation is longer than the smallest room of its game "
                         "text (bytes in CP936); the injection refuses it:\n"
                         "  t.csv, row 3: \"Nm: \": 8 bytes in a room of 7\n"
                         "1 problem found (1 too long).\n"));

  WriteFile(game.dir / "fits.po", "msgid \"abc\"\nmsgstr \"ABCDEFG\"\n");
  r = RunHmrdict({"check", "--project", "game/game.toml", "fits.po"}, game.dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out, Lines("fits.po: 1 unit, 1 translated.\n"
                         "No problems found: every translation can be imported, is found by the "
                         "injection and fits its room.\n"));

  // A unit import refuses is named on standard error and counted.
  WriteFile(game.dir / "bad.po", "msgid \"abc\"\nmsgstr \"\xF0\x9F\x99\x82\"\n");
  r = RunHmrdict({"check", "bad.po"}, game.dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.find("bad.po:1: \"abc\": the translation holds") != std::string::npos) << r.err;
  EXPECT_TRUE(r.out.find("1 problem found (1 not importable).") != std::string::npos) << r.out;
}

TEST(HmrdictProject, MergeGivesUnitsTheirRooms) {
  Game game;
  WriteFile(game.dir / "old.txt", TxtBody({{"abc", "\xB0\xA1", ""}}));
  WriteFile(game.dir / "new.txt", TxtBody({{"abc", "", ""}, {"Nm: ", "", ""}}));
  RunResult r = RunHmrdict({"merge", "--project", "game/game.toml", "old.txt", "new.txt", "m.csv"},
                           game.dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFile(game.dir / "m.csv"),
            "\xEF\xBB\xBFsource,translation,locations,bytes,fuzzy,other translations,check,room\r\n"
            "\"abc\",\"\xE5\x95\x8A\",\"\",3,,\"\",#352441C2,7\r\n"
            "\"Nm: \",\"\",\"\",4,,\"\",#044756D0,7\r\n");
  r = RunHmrdict({"merge", "--project", "game/game.toml", "old.txt", "new.txt", "m.po"},
                 game.dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(ReadFile(game.dir / "m.po").find("#. 4 bytes in the game\n#. room: 7 bytes\n"),
            std::string::npos);

  // A TXT output has no room for rooms: a wrong command line, nothing written.
  r = RunHmrdict({"merge", "--project", "game/game.toml", "old.txt", "new.txt", "m.txt"},
                 game.dir.path());
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_FALSE(FileExists(game.dir / "m.txt"));
  r = RunHmrdict({"merge", "--project", "missing.toml", "old.txt", "new.txt", "m2.po"},
                 game.dir.path());
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_FALSE(FileExists(game.dir / "m2.po"));
}

// A merge into TXT and ready write each text as the injection looks it up, so that a game
// string with outer blanks gets its translation; texts that then have two translations are
// named as conflicts.
TEST(HmrdictProject, MergeAndReadyWriteTextsAsTheyAreLookedUp) {
  TempDir dir;
  WriteFile(dir / "old.txt", TxtBody({{"Name:", "\xB0\xA1", ""}, {" Title", "\xB0\xA2", ""}}));
  WriteFile(dir / "new.txt",
            TxtBody({{"Name: ", "", "a"}, {"Title", "", "b"}, {"Title ", "\xB0\xA3", "c"}}));
  RunResult r = RunHmrdict({"merge", "old.txt", "new.txt", "m.txt"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, Lines("Carried over: 3. New (untranslated): 0. Gone: 0.\n"
                         "Conflict: \"Title\" has 2 translations; the first is taken: \"阿\"\n"
                         "  also: \"埃\"\n"));
  EXPECT_EQ(
      ReadFile(dir / "m.txt"),
      TxtFile({{"Name:", "\xB0\xA1", "a"}, {"Title", "\xB0\xA2", "b"}, {"Title", "\xB0\xA3", "c"}},
              kFixedHeaderTime));
  r = RunHmrdict({"ready", "new.txt", "r.txt"}, dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "r.txt"), TxtFile({{"Title", "\xB0\xA3", "b"}}, kFixedHeaderTime));
}

// A PO (CSV, XLIFF) as OLD keeps the translations of texts with outer blanks: its units are read
// as the import reads them, each text as the injection looks it up, and so are they found again.
TEST(HmrdictProject, MergeFromAPoCarriesTextsWithOuterBlanks) {
  TempDir dir;
  WriteFile(dir / "old.po",
            "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
            "msgid \"Name: \"\nmsgstr \"名字：\"\n\n"
            "msgid \"  Padded  \"\nmsgstr \"  填  \"\n\n"
            "msgid \"Go\"\nmsgstr \"走\"\n");
  WriteFile(dir / "new.txt",
            TxtBody({{"Name: ", "", "a"}, {"  Padded  ", "", "b"}, {"Go", "", "c"}}));
  for (const std::string out : {"m.txt", "m.po"}) {
    SCOPED_TRACE(out);
    const RunResult r = RunHmrdict({"merge", "old.po", "new.txt", out}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, Lines("Carried over: 3. New (untranslated): 0. Gone: 0.\n"));
  }
  EXPECT_EQ(ReadFile(dir / "m.txt"), TxtFile({{"Name:", "\xC3\xFB\xD7\xD6\xA3\xBA", "a"},
                                              {"Padded", "  \xCC\xEE  ", "b"},
                                              {"Go", "\xD7\xDF", "c"}},
                                             kFixedHeaderTime));
  const std::string po = ReadFile(dir / "m.po");
  EXPECT_NE(po.find("msgid \"Name: \"\nmsgstr \"名字：\"\n"), std::string::npos) << po;
  EXPECT_NE(po.find("msgid \"  Padded  \"\nmsgstr \"  填  \"\n"), std::string::npos) << po;
}

}  // namespace
