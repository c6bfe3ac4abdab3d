// Names of a whole game's files where people read them (the fit report, the remarks of the
// dictionary) and where the project names them: control bytes never break a line or a record,
// and a member's GBK name reads as its characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dict/string_dict.h"
#include "fixtures/package_writer.h"
#include "game/game_files.h"
#include "game/game_test_helpers.h"
#include "game/scan.h"
#include "game/text_judge.h"
#include "game/whole_game.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;
using namespace game_testing;

// 系统 in GBK: bytes that as UTF-8 would read ϵͳ.
const Bytes kSystemGbk = "\xCF\xB5\xCD\xB3";
const std::string kSystemUtf8 = "\xE7\xB3\xBB\xE7\xBB\x9F";

const char kSlots[] =
    "[[files]]\nkind = \"slots\"\npackage = \"data.pak\"\npath = \"*\"\n"
    "stride = 8\nstart = 0\n";

// A package of one-slot members, each "abc", under the names given.
Bytes SlotPackage(const std::vector<Bytes>& names) {
  std::vector<fixtures::PackageMember> members;
  for (const Bytes& name : names)
    members.push_back(fixtures::Stored(name, Bytes("abc\0\0\0\0\0", 8)));
  return fixtures::BuildPackage(members);
}

// Every field of a row is one field of one line: a tab, a line break, an escape sequence and a
// backslash of a name or a text are escapes, each told from the others.
TEST(GameNames, FitReportFieldsHoldNoControlByteAndTellABackslashFromAnEscape) {
  Game game;
  game.Put("data.pak", SlotPackage({"tab\tname", "crlf\r\nname", "esc\x1B[31mred"}));
  game.Put("texts.bin", B("a\\tb\0\0\0\0a\tb\0\0\0\0\0e\x1B[m\0\0\0\0\\x{41}\0\0"));
  game.Put("dict.txt", Dictionary({{"abc", "ABCDEFGHIJ", ""},
                                   {"a\\tb", "12345678", ""},
                                   {"a\tb", "12345678", ""},
                                   {"e\x1B[m", "12345678", ""},
                                   {"\\x{41}",
                                    "1\\2\x01"
                                    "45678",
                                    ""}}));
  ASSERT_TRUE(
      game.Load(std::string(kSlots) +
                "[[files]]\nkind = \"slots\"\npath = \"texts.bin\"\nstride = 8\nstart = 0\n"))
      << game.refusal;
  Listener listener;
  EXPECT_EQ(game.Inject("", listener).fitReport,
            std::string(kFitReportHeader) +
                "data.pak/crlf\\r\\nname\t0x0\t7\t10\tabc\tABCDEFGHIJ\n"
                "data.pak/esc\\x1B[31mred\t0x0\t7\t10\tabc\tABCDEFGHIJ\n"
                "data.pak/tab\\tname\t0x0\t7\t10\tabc\tABCDEFGHIJ\n"
                "texts.bin\t0x0\t7\t8\ta\\\\tb\t12345678\n"
                "texts.bin\t0x8\t7\t8\ta\\tb\t12345678\n"
                "texts.bin\t0x10\t7\t8\te\\x1B[m\t12345678\n"
                "texts.bin\t0x18\t7\t9\t\\x{5C}x{41}\t1\\\\2\\x0145678\n");
}

// The field escape byte for byte: only the bridge's own \x{HH} (upper-case digits) is kept.
TEST(GameNames, AFitReportFieldEscapesEachControlByteAndBackslash) {
  const struct {
    std::string text;
    std::string field;
  } cases[] = {
      {"a\tb\r\n", "a\\tb\\r\\n"},
      {"a\\tb", "a\\\\tb"},
      {"\x1B[m\x01\x7F", "\\x1B[m\\x01\\x7F"},
      {"\\x{FF}\\x{5C}x{", "\\x{FF}\\x{5C}x{"},
      {"\\x{\n}", "\\\\x{\\n}"},
      {"\\x{ff}", "\\\\x{ff}"},
      {"\\", "\\\\"},
  };
  for (const auto& c : cases) {
    std::string field;
    AppendFitReportField(&field, c.text);
    EXPECT_EQ(field, c.field) << c.text;
  }
}

// A member named with CR LF and a marker line of the dictionary: its remark keeps to one line, so
// every record reads back whole, with its own remark.
TEST(GameNames, ExtractAllRemarksHoldNoLineBreak) {
  Game game;
  const Bytes marker = "x\r\ntarnu_res_Remark00_End\r\ntarnu_res_All_End\r\ny";
  game.Put("data.pak", SlotPackage({marker, "esc\x1B"}));
  ASSERT_TRUE(game.Load(kSlots)) << game.refusal;
  const std::string txt = game.dir / "all.txt";
  Listener listener;
  ASSERT_TRUE(ExtractAll(game.run, txt.c_str(), game.report, listener).written);
  HMRStringDict dict;
  ASSERT_EQ(dict.LoadFromTXTFileA(txt.c_str()), 2U);
  std::vector<std::string> remarks;
  for (uint32_t i = 0; i < dict.ItemCount(); ++i) remarks.push_back(dict.Item(i).remark);
  EXPECT_EQ(remarks,
            (std::vector<std::string>{"data.pak/esc\\x1B:0x0",
                                      "data.pak/x\\x0D\\x0Atarnu_res_Remark00_End\\x0D\\x0A"
                                      "tarnu_res_All_End\\x0D\\x0Ay:0x0"}));
}

// A GBK member name shows as its characters in the report and is written into remarks as the
// game's bytes; a UTF-8 project file names it by its characters.
TEST(GameNames, AGbkMemberNameReadsAsItsCharactersAndAPatternNamesIt) {
  Game game;
  game.Put("data.pak", SlotPackage({kSystemGbk + "\\a", "other"}));
  game.Put("dict.txt", Dictionary({{"abc", "ABCDEFGHIJ", ""}}));
  ASSERT_TRUE(game.Load("[[files]]\nkind = \"slots\"\npackage = \"data.pak\"\npath = \"" +
                        kSystemUtf8 + "/?\"\nstride = 8\nstart = 0\n"))
      << game.refusal;
  ASSERT_EQ(game.files.size(), 1U);
  Listener listener;
  EXPECT_EQ(game.Inject("", listener).fitReport, std::string(kFitReportHeader) + "data.pak/" +
                                                     kSystemUtf8 +
                                                     "/a\t0x0\t7\t10\tabc\tABCDEFGHIJ\n");
  EXPECT_EQ(listener.shown, (std::vector<std::string>{"data.pak/" + kSystemUtf8 + "/a"}));
  EXPECT_EQ(PlaceRemark(game.files[0], 0x10), "data.pak/" + kSystemGbk + "/a:0x10");
}

// A name of the system's own (UTF-8) is never read in the game encoding: 脚本 as GBK would be
// three characters, and "???.bin" would take it.
TEST(GameNames, AUtf8FileNameIsNotMatchedAsGbk) {
  Game game;
  game.Put("\xE8\x84\x9A\xE6\x9C\xAC.bin", Bytes("abc\0\0\0\0\0", 8));
  ASSERT_TRUE(
      game.Load("[[files]]\nkind = \"slots\"\npath = \"???.bin\"\nstride = 8\nstart = 0\n"));
  EXPECT_TRUE(game.files.empty());
  ASSERT_EQ(game.report.problems.size(), 1U);
  EXPECT_NE(game.report.problems[0].reason.find("matches no file"), std::string::npos);
}

#ifndef _WIN32
// Here a file name is its bytes: a folder unpacked from the game holds GBK names, which the UTF-8
// project file names by their characters, both in the fixed part of a path and under a
// pattern; a UTF-8 name of the system stays as it is where people read it and is written into
// remarks in the game encoding, as on Windows.
TEST(GameNames, GbkFileNamesHereAreNamedByTheirCharacters) {
  Game game;
  game.Put(kSystemGbk + "/" + kSystemGbk + ".bin", Bytes("abc\0\0\0\0\0", 8));
  game.Put(kSystemUtf8 + "/u.bin", Bytes("abc\0\0\0\0\0", 8));
  game.Put("dict.txt", Dictionary({{"abc", "ABCDEFGHIJ", ""}}));
  ASSERT_TRUE(game.Load("[[files]]\nkind = \"slots\"\npath = \"" + kSystemUtf8 + "/" + kSystemUtf8 +
                        ".bin\"\nstride = 8\nstart = 0\n"
                        "[[files]]\nkind = \"slots\"\npath = \"" +
                        kSystemUtf8 + "/?.bin\"\nstride = 8\nstart = 0\n"))
      << game.refusal;
  Listener listener;
  EXPECT_EQ(game.Inject("", listener).fitReport,
            std::string(kFitReportHeader) + kSystemUtf8 + "/" + kSystemUtf8 +
                ".bin\t0x0\t7\t10\tabc\tABCDEFGHIJ\n" + kSystemUtf8 +
                "/u.bin\t0x0\t7\t10\tabc\tABCDEFGHIJ\n");
  ASSERT_EQ(game.files.size(), 2U);
  EXPECT_EQ(game.files[0].path, kSystemGbk + "/" + kSystemGbk + ".bin");  // as stored
  EXPECT_EQ(PlaceRemark(game.files[1], 0), kSystemGbk + "/u.bin:0x0");
}

// The scan's comments name such a file by its characters too.
TEST(GameNames, ScanCommentsNameAGbkFileByItsCharacters) {
  TempDir dir;
  WriteFile(dir / (kSystemGbk + ".bin"), Bytes(16, '\0'));
  const auto judge = EncodingJudge::Open("936");
  const auto encoding = GameEncoding::Open("936");
  ScanRequest request;
  request.inputs = {dir.path()};
  request.judge = judge.get();
  request.encoding = encoding.get();
  std::string project;
  CollectingReporter report;
  ScanInputs(request, &project, report, nullptr);
  EXPECT_NE(project.find("# " + kSystemUtf8 + ".bin: "), std::string::npos) << project;
}
#endif

}  // namespace
