// A whole game in one run: the project file, its patterns, and extract-all and inject-all
// against the numbered commands they stand for.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <unordered_map>

#include <gtest/gtest.h>

#include "dict/string_dict.h"
#include "exchange/text_codec.h"
#include "fileio/write_fault.h"
#include "fixtures/deflate.h"
#include "fixtures/package_writer.h"
#include "formats/offsets/offset_inject.h"
#include "formats/package/package_rebuild.h"
#include "formats/records/record_inject.h"
#include "formats/records/record_layout.h"
#include "formats/stcm/stcm_inject.h"
#include "game/game_files.h"
#include "game/game_test_helpers.h"
#include "game/project.h"
#include "game/whole_game.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;
using namespace game_testing;

// A script text entry: marker, big-endian area size, the text and zeros to the area's end.
Bytes ScriptEntry(const Bytes& text, uint32_t area) {
  // An area smaller than the text is raised to the text's length, so the text is not cut.
  // "Farewell" with area 12 gives 8 + 12 = 20 bytes: the eight of the head, the eight of the text
  // and four zeros.
  Bytes entry = Be32(1) + Be32(area) + text;
  entry.resize(8 + std::max<size_t>(area, text.size()), '\0');
  return entry;
}

// A record table of one record: the head, then the fields' texts at their places.
Bytes RecordTable(const std::vector<Bytes>& fields) {
  // The table starts as zeros, so fields that are not given read as empty and a shorter text has
  // its terminator behind it. There may be no more texts than kRecordFields has places.
  Bytes table(kRecordTableHead + kRecordSize, '\0');
  for (size_t f = 0; f < fields.size(); ++f) {
    // As many bytes are replaced as are put in, which keeps the table's size and the places of
    // later fields.
    table.replace(kRecordTableHead + kRecordFields[f].offset, fields[f].size(), fields[f]);
  }
  return table;
}

// Fills up with zeros to the given size; bytes beyond that size would be cut off.
Bytes Padded(Bytes bytes, size_t size) {
  bytes.resize(size, '\0');
  return bytes;
}

// Every kind, loose and inside a package, with translations that fit, that do not, and texts
// the dictionary lacks.
const Bytes kScriptA =
    "STCM" + ScriptEntry("Good morning", 16) + Be32(0x20) + Be32(1) + ScriptEntry("Farewell", 12);
// The magic takes 4 bytes and the first entry 8 + 12, so the second entry begins at 0x18 and its
// text at 0x20. The dictionary has no "unknown", so that text stays as it is.
const Bytes kScriptB = "STCM" + ScriptEntry("Farewell", 12) + ScriptEntry("unknown", 8);
// The first entry takes 8 + 20 bytes behind the magic, which puts "The end" at 4 + 28 + 8 = 0x28.
const Bytes kStory = "STCM" + ScriptEntry("Once upon a time", 20) + ScriptEntry("The end", 8);
const Bytes kTable = RecordTable({"Ranger", "Keeps the northern woods."});
const Bytes kMemberTable = RecordTable({"Smith", "Makes swords."});
// Four slots of 8 bytes: "abc" at 0x0, "de" at 0x8, "abc" again at 0x10 and an empty slot at 0x18.
// The repeated text shows that places are counted, not distinct texts.
const Bytes kNames = Padded(B("abc\0\0\0\0\0de\0\0\0\0\0\0abc"), 0x20);
// The project starts reading at 4, behind "HEAD", so the texts lie at 0x4, 0xC and 0x14. The file
// has 28 bytes, and the project's length of 0x40 reaches past its end.
const Bytes kStrings = B("HEAD") + B("hello\0\0\0world\0\0\0abcd\0\0\0\0");

const char kProject[] = R"(encoding = "936"
[[files]]
kind = "records"
path = "data/*.tbl"

[[files]]
kind = "slots"
path = 'data\names.bin'
stride = 0x8
start = 0

[[files]]
kind = "packed"
path = "exe/strings.bin"
start = 4
length = 0x18
align = true

[[files]]
kind = "script"
path = "scripts/**/*.stcm"

[[files]]
kind = "script"
package = "data.pak"
path = "scenario/*.stcm"

[[files]]
kind = "records"
package = "data.pak"
path = "tables/smith.tbl"
)";

// Some translations fill their room to the last byte: "HELLO!!" has 7 of 7 and "Guten Morgen!!!"
// 15 of 15. "unknown" and "The end" are left out on purpose, as texts of the game without a
// translation.
const std::vector<TxtEntry> kTranslations = {
    {"Ranger", "Waldlaeufer", ""},
    {"Keeps the northern woods.", "Huetet die Waelder.", ""},
    {"abc", "ABCDEFGHIJ", ""},  // a slot of 8: 7 bytes of room
    {"de", "DEF", ""},
    {"hello", "HELLO!!", ""},   // 5 bytes, aligned to 8: 7 of room
    {"world", "WORLD!!!", ""},  // one too many
    {"abcd", "ABCDE", ""},      // a multiple of 4: its own 4
    {"Good morning", "Guten Morgen!!!", ""},
    {"Farewell", "Lebewohl und gute Reise", ""},  // area 12: 11 of room
    {"Once upon a time", "Es war einmal", ""},
    {"Smith", "Schmied", ""},
    {"Makes swords.", "Schmiedet Schwerter.", ""},
};

// The package mixes a deflated member, whose name is spelled with '\', with stored ones, and holds
// a readme.txt that no project entry lists. Tests that need another package or dictionary put
// theirs over these before Load.
void PutGame(Game& game) {
  game.Put("data/hero.tbl", kTable);
  game.Put("data/names.bin", kNames);
  game.Put("exe/strings.bin", kStrings);
  game.Put("scripts/a.stcm", kScriptA);
  game.Put("scripts/sub/b.stcm", kScriptB);
  game.Put("data.pak",
           fixtures::BuildPackage({fixtures::Stored("readme.txt", "not listed"),
                                   fixtures::Deflated("scenario\\story.stcm", kStory),
                                   fixtures::Stored("tables/smith.tbl", kMemberTable)}));
  game.Put("dict.txt", Dictionary(kTranslations));
}

// The numbered commands run in a folder of their own, where their log.log goes.
class InFolder {
 public:
  // The old folder is saved before the change. The current folder belongs to the whole process, so
  // relative names resolve in the new one until the object is destroyed.
  explicit InFolder(const std::string& folder) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(PathOf(folder));
  }
  // Objects of this class are declared after the TempDir they enter, so the folder is left before
  // it is deleted; Windows does not delete a process's current folder.
  ~InFolder() { std::filesystem::current_path(saved_); }

 private:
  std::filesystem::path saved_;
};

TEST(WholeGame, InjectAllWritesFileByFileWhatTheNumberedCommandsWrite) {
  Game game;
  PutGame(game);
  ASSERT_TRUE(game.Load(kProject)) << game.refusal;
  const std::string out = game.dir / "out";
  Listener listener;
  const GameRunTotals totals = game.Inject(out, listener);
  EXPECT_TRUE(game.report.problems.empty()) << game.report.problems[0].reason;
  EXPECT_EQ(listener.shown, (std::vector<std::string>{
                                "data/hero.tbl", "data/names.bin", "exe/strings.bin",
                                "scripts/a.stcm", "scripts/sub/b.stcm",
                                "data.pak/scenario/story.stcm", "data.pak/tables/smith.tbl"}));

  // The numbered commands, file by file, with the same parameters and dictionary.
  const std::string dict = game.dir / "game/dict.txt";
  TempDir numbered;
  InFolder here(numbered.path());
  CollectingReporter report;
  auto in = [&](const std::string& relative) { return game.dir / ("game/" + relative); };
  InjectRecordText(in("data/hero.tbl").c_str(), dict.c_str(), "hero.tbl", report);
  InjectStrideText(in("data/names.bin").c_str(), 8, 0, dict.c_str(), "names.bin", report);
  InjectPackedText(in("exe/strings.bin").c_str(), 4, 0x18, dict.c_str(), "strings.bin", true,
                   report);
  InjectStcmText(in("scripts/a.stcm").c_str(), dict.c_str(), "a.stcm", report);
  InjectStcmText(in("scripts/sub/b.stcm").c_str(), dict.c_str(), "b.stcm", report);
  // The members as command 9 unpacks them, patched, and the package rebuilt from them.
  WriteFile("story.stcm", kStory);
  WriteFile("smith.tbl", kMemberTable);
  std::filesystem::create_directories("members/scenario");
  std::filesystem::create_directories("members/tables");
  InjectStcmText("story.stcm", dict.c_str(), "members/scenario/story.stcm", report);
  InjectRecordText("smith.tbl", dict.c_str(), "members/tables/smith.tbl", report);
  RebuildPackage(in("data.pak").c_str(), "members", "data.pak", report);
  ASSERT_TRUE(report.problems.empty()) << report.problems[0].reason;

  const std::pair<const char*, const char*> pairs[] = {
      {"data/hero.tbl", "hero.tbl"},      {"data/names.bin", "names.bin"},
      {"exe/strings.bin", "strings.bin"}, {"scripts/a.stcm", "a.stcm"},
      {"scripts/sub/b.stcm", "b.stcm"},   {"data.pak", "data.pak"},
  };
  for (const auto& [whole, single] : pairs) {
    SCOPED_TRACE(whole);
    ASSERT_TRUE(FileExists(out + "/" + whole));
    EXPECT_EQ(Hex(ReadFile(out + "/" + whole)), Hex(ReadFile(single)));
  }
  // Something was translated in each, and nothing else was written: no log, no extra files (the
  // members waited for the rebuild in temporary files, gone now).
  EXPECT_NE(ReadFile(out + "/data/names.bin"), kNames);
  EXPECT_NE(ReadFile(out + "/data.pak"), ReadFile(in("data.pak")));
  EXPECT_EQ(
      ListFilesRecursive(out),
      (std::vector<std::string>{"data.pak", "data/hero.tbl", "data/names.bin", "exe/strings.bin",
                                "hmrtext-fit.tsv", "scripts/a.stcm", "scripts/sub/b.stcm"}));
  EXPECT_EQ(totals.sum.tooLong, 6U);
  EXPECT_FALSE(FileExists(game.dir / "game/log.log"));
}

// A dictionary out of order, and a translation that reads as UTF-8: sorted in memory and warned
// of as by the numbered commands, with the same bytes written.
TEST(WholeGame, AnUnsortedDictionaryIsTakenAsTheNumberedCommandsTakeIt) {
  Game game;
  game.Put("names.bin", Padded(B("abc\0\0\0\0\0de"), 0x10));
  // TxtFile keeps the given order, so "de" stands before "abc". The three bytes E4 BD A0 form one
  // UTF-8 character.
  game.Put("dict.txt", TxtFile({{"de", "\xE4\xBD\xA0", ""}, {"abc", "ABC", ""}}, kFixedHeaderTime));
  ASSERT_TRUE(
      game.Load("[[files]]\nkind = \"slots\"\npath = \"names.bin\"\nstride = 8\nstart = 0\n"));
  const std::string out = game.dir / "out";
  Listener listener;
  game.Inject(out, listener);
  TempDir numbered;
  InFolder here(numbered.path());
  CollectingReporter report;
  const std::string dict = game.dir / "game/dict.txt";
  InjectStrideText((game.dir / "game/names.bin").c_str(), 8, 0, dict.c_str(), "names.bin", report);
  EXPECT_EQ(Hex(ReadFile(out + "/names.bin")), Hex(ReadFile("names.bin")));
  // The translation's three bytes are written as they are in the dictionary, with no conversion to
  // code page 936.
  EXPECT_EQ(ReadFile("names.bin"), Padded(B("ABC\0\0\0\0\0\xE4\xBD\xA0"), 0x10));
  // Takes the reasons alone, in order, so that differences in the other fields of a Problem do not
  // count.
  auto reasons = [](const CollectingReporter& r) {
    std::vector<std::string> all;
    for (const Problem& problem : r.problems) all.push_back(problem.reason);
    return all;
  };
  EXPECT_EQ(reasons(game.report), reasons(report));
  // Without this, the comparison above would also pass if neither run had warned of anything.
  EXPECT_EQ(game.report.problems.size(), 2U);
}

// Runs without an output folder: the report is returned in the totals, so no file has to be read.
// Each line stands for one refused place, with the offset of the text itself, not of the entry's
// head. In a.stcm that is 0x2C, 8 bytes behind the marker at 0x24.
TEST(WholeGame, FitReportGivesEachRefusalWithItsRoom) {
  Game game;
  PutGame(game);
  ASSERT_TRUE(game.Load(kProject)) << game.refusal;
  Listener listener;
  const GameRunTotals totals = game.Inject("", listener);
  // Rooms counted by hand: a slot of 8 less its zero; "world" aligned to 8 less its zero; the
  // area of 12 less its zero.
  EXPECT_EQ(totals.fitReport,
            "path\toffset\troom\tbytes\tsource\ttranslation\n"
            "data/names.bin\t0x0\t7\t10\tabc\tABCDEFGHIJ\n"
            "data/names.bin\t0x10\t7\t10\tabc\tABCDEFGHIJ\n"
            "exe/strings.bin\t0xC\t7\t8\tworld\tWORLD!!!\n"
            "exe/strings.bin\t0x14\t4\t5\tabcd\tABCDE\n"
            "scripts/a.stcm\t0x2C\t11\t23\tFarewell\tLebewohl und gute Reise\n"
            "scripts/sub/b.stcm\t0xC\t11\t23\tFarewell\tLebewohl und gute Reise\n");
}

// A tab or line break left as it is would split a row of the table, so they are written as
// backslash codes, and a byte that is no character as \x{..}.
TEST(WholeGame, FitReportEscapesTabsAndLineBreaksAndBytesOfNoCharacter) {
  Game game;
  game.Put("a.bin", Padded(B("a\tb\r\n\xFF"), 8));
  // The translation is eight bytes, one more than the slot's 7, since otherwise the report would
  // have no line. They are four characters in code page 936.
  game.Put("dict.txt", Dictionary({{"a\tb\r\n\xFF", "\xC4\xE3\xBA\xC3\xC4\xE3\xBA\xC3", ""}}));
  ASSERT_TRUE(game.Load("[[files]]\nkind = \"slots\"\npath = \"a.bin\"\nstride = 8\nstart = 0\n"));
  Listener listener;
  const GameRunTotals totals = game.Inject("", listener);
  // The translation is shown in UTF-8, where it takes 12 bytes, but the column of bytes says 8:
  // sizes count in the game's encoding.
  EXPECT_EQ(totals.fitReport, std::string(kFitReportHeader) +
                                  "a.bin\t0x0\t7\t8\ta\\tb\\r\\n\\x{FF}\t\xE4\xBD\xA0\xE5\xA5\xBD"
                                  "\xE4\xBD\xA0\xE5\xA5\xBD\n");
}

// A report larger than the pieces it is written in goes into its file whole; one that cannot be
// written is named, and leaves neither a report nor a temporary file behind.
TEST(WholeGame, ALargeFitReportIsWrittenWholeOrNotAtAll) {
  Game game;
  // Four files of 2,000 slots, each slot's text refused: about 2 MiB of rows.
  Bytes slots;
  for (int n = 0; n < 2000; ++n) slots += Padded("abc", 8);
  for (const char* name : {"a.bin", "b.bin", "c.bin", "d.bin"}) game.Put(name, slots);
  game.Put("dict.txt", Dictionary({{"abc", Bytes(240, 'X'), ""}}));
  ASSERT_TRUE(game.Load("[[files]]\nkind = \"slots\"\npath = \"*.bin\"\nstride = 8\nstart = 0\n"));
  Listener listener;
  const std::string report = game.Inject("", listener).fitReport;
  ASSERT_GT(report.size(), size_t{2} << 20);

  const std::string out = game.dir / "out";
  EXPECT_TRUE(game.Inject(out, listener).written);
  EXPECT_TRUE(game.report.problems.empty());
  EXPECT_EQ(ReadFile(out + "/hmrtext-fit.tsv"), report);

  const std::string full = game.dir / "full";
  bool written = true;
  {
    WriteFault fault(100000);
    written = game.Inject(full, listener).written;
  }
  EXPECT_FALSE(written);
  const std::string fitPath = full + "/hmrtext-fit.tsv";
  EXPECT_TRUE(std::any_of(
      game.report.problems.begin(), game.report.problems.end(),
      [&](const Problem& p) { return p.kind == Problem::Kind::kWrite && p.path == fitPath; }));
  for (const std::string& file : ListFilesRecursive(full)) {
    EXPECT_NE(file, "hmrtext-fit.tsv");
    EXPECT_EQ(file.find(".hmrtext-"), std::string::npos) << file;
  }
}

// Compares names and contents of everything in the game's folder before and after the run, so that
// a file changed in place is noticed as well as a new one.
TEST(WholeGame, DryRunWritesNothing) {
  Game game;
  PutGame(game);
  ASSERT_TRUE(game.Load(kProject));
  const auto before = ListFilesRecursive(game.dir.path());
  std::vector<Bytes> contents;
  for (const std::string& file : before) contents.push_back(ReadFile(game.dir / file));
  Listener listener;
  // An empty current folder catches files written under a relative name, such as a log.
  TempDir cwd;
  InFolder here(cwd.path());
  const GameRunTotals totals = game.Inject("", listener);
  // The dry run still goes through all the listed files: five loose ones and two members of the
  // package.
  EXPECT_EQ(totals.files, 7U);
  EXPECT_EQ(ListFilesRecursive(game.dir.path()), before);
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(ReadFile(game.dir / before[i]), contents[i]);
  EXPECT_TRUE(ListFilesRecursive(cwd.path()).empty());
}

// Extracts everything into one dictionary and reads it back. A remark is the file as shown, a
// colon and the text's offset; for a member, the offset counts from the start of the unpacked
// member, not of the package.
TEST(WholeGame, ExtractAllRemarksSayWhereEachStringIs) {
  Game game;
  PutGame(game);
  ASSERT_TRUE(game.Load(kProject));
  const std::string txt = game.dir / "all.txt";
  Listener listener;
  ASSERT_TRUE(ExtractAll(game.run, txt.c_str(), game.report, listener).written);
  HMRStringDict dict;
  ASSERT_GT(dict.LoadFromTXTFileA(txt.c_str()), 0U);
  std::vector<std::string> places;
  for (uint32_t i = 0; i < dict.ItemCount(); ++i) {
    const DictItem& item = dict.Item(i);
    // Entries with an empty source text belong to no place in the game and are passed over.
    if (item.engLength != 0) places.push_back(std::string(item.eng) + " @ " + item.remark);
  }
  // Equal texts keep an entry for each place, as "abc" and "Farewell" show. In a.stcm the stray
  // Be32(1) at 0x20 is followed by the real marker, so it reads as a candidate of length 1 with an
  // empty text and is rejected; the entry begins at 0x24 and its text at 0x2C.
  EXPECT_EQ(places, (std::vector<std::string>{
                        "Ranger @ data/hero.tbl:0x30C",
                        "Keeps the northern woods. @ data/hero.tbl:0x32C",
                        "abc @ data/names.bin:0x0",
                        "de @ data/names.bin:0x8",
                        "abc @ data/names.bin:0x10",
                        "hello @ exe/strings.bin:0x4",
                        "world @ exe/strings.bin:0xC",
                        "abcd @ exe/strings.bin:0x14",
                        "Good morning @ scripts/a.stcm:0xC",
                        "Farewell @ scripts/a.stcm:0x2C",
                        "Farewell @ scripts/sub/b.stcm:0xC",
                        "unknown @ scripts/sub/b.stcm:0x20",
                        "Once upon a time @ data.pak/scenario/story.stcm:0xC",
                        "The end @ data.pak/scenario/story.stcm:0x28",
                        "Smith @ data.pak/tables/smith.tbl:0x30C",
                        "Makes swords. @ data.pak/tables/smith.tbl:0x32C",
                    }));
  // A second run replaces the dictionary instead of adding to it.
  const uint32_t entries = dict.ItemCount();
  ASSERT_TRUE(ExtractAll(game.run, txt.c_str(), game.report, listener).written);
  EXPECT_EQ(dict.LoadFromTXTFileA(txt.c_str()), entries);
}

// The bytes up to and including the first place that holds what.
Bytes CutAfter(const Bytes& bytes, std::string_view what) {
  const std::string text(bytes.begin(), bytes.end());
  const size_t at = text.find(what);
  return at == std::string::npos
             ? bytes
             : Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at + what.size()));
}

// A file at the TXT path that holds a translator's work, or is no dictionary at all, is left as it
// is, refused before any file is walked; a dictionary with nothing translated is replaced.
TEST(WholeGame, ExtractAllNeverReplacesTranslationsUnasked) {
  ScopedEnv epoch("SOURCE_DATE_EPOCH", kFixedEpoch);
  const struct {
    const char* name;
    Bytes old;         // at all.txt; empty: no file
    bool replaced;     // else refused, naming why
    const char* says;  // in the refusal
  } cases[] = {
      {"translated", Dictionary(kTranslations), false,
       "it holds 12 translated entries, which a new dictionary would replace: extract into a new "
       "file and carry the translations over with \"hmrdict merge "},
      {"one translated among others",
       TxtFile({{"a", "", ""}, {"b", "B", ""}, {"c", "", ""}}, kFixedHeaderTime), false,
       "it holds 1 translated entry,"},
      {"a filled PO file by mistake", B("msgid \"Ranger\"\nmsgstr \"Waldlaeufer\"\n"), false,
       "not a TXT dictionary"},
      // Killed while appending: the translation is in the record the trailer never closed.
      {"cut off in a translated record",
       CutAfter(TxtFile({{"a", "", ""}, {"b", "B", ""}}, kFixedHeaderTime), "\r\nB\r\n"), false,
       "its last dictionary is cut off"},
      {"untranslated", TxtFile({{"Ranger", "", "x"}}, kFixedHeaderTime), true, ""},
      {"empty", B(""), true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Game game;
    PutGame(game);
    ASSERT_TRUE(game.Load(kProject));
    const std::string txt = game.dir / "all.txt";
    WriteFile(txt, c.old);
    const std::vector<std::string> before = ListFilesRecursive(game.dir.path());
    Listener listener;
    const GameRunTotals totals = ExtractAll(game.run, txt.c_str(), game.report, listener);
    EXPECT_EQ(totals.written, c.replaced);
    if (c.replaced) {
      EXPECT_EQ(game.report.Failures(), 0U);
      const std::string fresh = game.dir / "fresh.txt";
      EXPECT_TRUE(ExtractAll(game.run, fresh.c_str(), game.report, listener).written);
      EXPECT_EQ(ReadFile(txt), ReadFile(fresh));
      continue;
    }
    ASSERT_EQ(game.report.problems.size(), 1U);
    const Problem& refusal = game.report.problems[0];
    EXPECT_EQ(refusal.path, txt);
    EXPECT_NE(refusal.reason.find(c.says), std::string::npos) << refusal.reason;
    EXPECT_NE(refusal.reason.find("--replace"), std::string::npos) << refusal.reason;
    EXPECT_TRUE(listener.shown.empty()) << "refused before any file is walked";
    EXPECT_EQ(ReadFile(txt), c.old);
    EXPECT_EQ(ListFilesRecursive(game.dir.path()), before);
  }
}

// Told to replace it, extract-all first keeps the translated file beside it, dated; a file with
// nothing to lose is replaced without a copy.
TEST(WholeGame, ExtractAllToldToReplaceKeepsTheOldFile) {
  Game game;
  PutGame(game);
  ASSERT_TRUE(game.Load(kProject));
  const std::string txt = game.dir / "all.txt";
  const Bytes old = Dictionary(kTranslations);
  WriteFile(txt, old);
  ExtractAllOptions replace;
  replace.replace = true;
  Listener listener;
  GameRunTotals totals = ExtractAll(game.run, txt.c_str(), game.report, listener, replace);
  EXPECT_TRUE(totals.written);
  EXPECT_EQ(game.report.Failures(), 0U);
  EXPECT_EQ(totals.keptTranslated, 12U);
  const std::string folder = game.dir.path();
  ASSERT_EQ(totals.kept.rfind(folder, 0), 0U) << totals.kept;
  EXPECT_TRUE(std::regex_match(totals.kept.substr(folder.size() + 1),
                               std::regex("all\\.before-20[0-9]{6}-[0-9]{6}\\.txt")))
      << totals.kept;
  EXPECT_EQ(ReadFile(totals.kept), old);
  EXPECT_NE(ReadFile(txt), old);

  totals = ExtractAll(game.run, txt.c_str(), game.report, listener, replace);
  EXPECT_TRUE(totals.written);
  EXPECT_EQ(totals.kept, "");
}

// A run that found a problem in the project writes no dictionary, though every file it could
// read was walked and told: a dictionary that lacks a file's texts passes for a whole one.
TEST(WholeGame, ExtractAllAfterAProblemWritesNoDictionary) {
  const Bytes old = TxtFile({{"Ranger", "", "x"}}, kFixedHeaderTime);
  for (const bool typo : {true, false}) {
    SCOPED_TRACE(typo ? "a pattern that matches nothing" : "a member that cannot be read");
    Game game;
    PutGame(game);
    if (!typo) {
      fixtures::PackageMember story = fixtures::Deflated("scenario\\story.stcm", kStory);
      story.payload.resize(story.payload.size() / 2);
      game.Put("data.pak",
               fixtures::BuildPackage({story, fixtures::Stored("tables/smith.tbl", kMemberTable)}));
    }
    std::string project = kProject;
    if (typo) project.replace(project.find("data/*.tbl"), 10, "data/*.tlb");
    ASSERT_TRUE(game.Load(project));
    for (const bool before : {false, true}) {
      const std::string txt = game.dir / "all.txt";
      if (before) WriteFile(txt, old);
      const std::vector<std::string> files = ListFilesRecursive(game.dir.path());
      const uint32_t failures = game.report.Failures();
      Listener listener;
      const GameRunTotals totals = ExtractAll(game.run, txt.c_str(), game.report, listener);
      EXPECT_FALSE(totals.written);
      EXPECT_GE(listener.shown.size(), 5U) << "the other files are walked all the same";
      ASSERT_FALSE(game.report.problems.empty());
      EXPECT_EQ(game.report.problems.back().path, txt);
      EXPECT_GT(game.report.Failures(), failures);
      EXPECT_EQ(ListFilesRecursive(game.dir.path()), files);
      if (before) {
        EXPECT_EQ(ReadFile(txt), old);
      }
    }
  }
}

// The files are walked on every core but go into the dictionary in the project's order, each
// numbered on from the file before, as one dictionary filled file by file would be written; a
// file without records adds none and its problem is told.
TEST(WholeGame, ExtractAllNumbersOnInTheProjectsOrder) {
  ScopedEnv epoch("SOURCE_DATE_EPOCH", kFixedEpoch);
  Game game;
  std::vector<TxtEntry> expected;
  auto slots = [&](const std::string& name, int count) {
    Bytes bytes;
    for (int k = 0; k < count; ++k) {
      const Bytes text = name.substr(0, 5) + "_" + std::to_string(k);
      char place[16];
      std::snprintf(place, sizeof place, ":0x%X", k * 16);
      expected.push_back({text, "", "data/" + name + place});
      bytes += Padded(text, 16);
    }
    game.Put("data/" + name, bytes);
  };
  for (int f = 0; f < 30; ++f) {
    slots("a/" + std::string(f < 10 ? "0" : "") + std::to_string(f) + "x.bin", 1 + (f * 7) % 11);
  }
  game.Put("data/bad.tbl", "too short");
  for (int f = 0; f < 30; ++f) {
    slots("b/" + std::string(f < 10 ? "0" : "") + std::to_string(f) + "y.bin", f % 3 == 0 ? 60 : 1);
  }
  ASSERT_TRUE(
      game.Load("encoding = \"936\"\n"
                "[[files]]\nkind = \"slots\"\npath = \"data/a/*.bin\"\nstride = 16\nstart = 0\n\n"
                "[[files]]\nkind = \"records\"\npath = \"data/bad.tbl\"\n\n"
                "[[files]]\nkind = \"slots\"\npath = \"data/b/*.bin\"\nstride = 16\nstart = 0\n"));
  const std::string txt = game.dir / "all.txt";
  Listener listener;
  const GameRunTotals totals = ExtractAll(game.run, txt.c_str(), game.report, listener);
  EXPECT_TRUE(totals.written);
  ASSERT_EQ(listener.shown.size(), 61U);
  EXPECT_EQ(listener.shown[30], "data/bad.tbl");
  EXPECT_EQ(listener.outcomes[30].entries, 0U);
  ASSERT_EQ(game.report.problems.size(), 1U);
  EXPECT_EQ(game.report.problems[0].path, game.dir / "game/data/bad.tbl");
  EXPECT_EQ(ReadFile(txt), TxtFile(expected, kFixedHeaderTime));
}

// Rooms come from the game's files, not from the dictionary, so "unknown" and "The end" have one
// too. A text in several places gets the smallest, since a translation must fit them all.
TEST(WholeGame, RoomsAreTheSmallestOfEachTextsPlaces) {
  Game game;
  PutGame(game);
  // "abc" once more in a larger room (a record's first field, 32 bytes less its zero): the
  // slots' 7 stays.
  game.Put("data/two.tbl", RecordTable({"abc"}));
  ASSERT_TRUE(game.Load(kProject));
  std::unordered_map<std::string, uint64_t> rooms;
  std::unordered_map<std::string, std::string> scriptPlaces;
  CollectRooms(game.run, game.report, &rooms, &scriptPlaces);
  EXPECT_TRUE(game.report.problems.empty());
  // Where each script text lies, the first place of a text given twice; no other file's texts.
  EXPECT_EQ(scriptPlaces, (std::unordered_map<std::string, std::string>{
                              {"Good morning", "scripts/a.stcm:0xC"},
                              {"Farewell", "scripts/a.stcm:0x2C"},
                              {"unknown", "scripts/sub/b.stcm:0x20"},
                              {"Once upon a time", "data.pak/scenario/story.stcm:0xC"},
                              {"The end", "data.pak/scenario/story.stcm:0x28"}}));
  // Fields of 32 and 64 bytes give 31 and 63, and script areas of 16, 12, 8 and 20 give 15, 11, 7
  // and 19, one byte being kept for the zero. In the packed file "hello" rounds up to 8 and leaves
  // 7, while "abcd" keeps its own 4.
  const std::pair<const char*, uint64_t> kRooms[] = {
      {"Ranger", 31},
      {"Keeps the northern woods.", 63},
      {"abc", 7},
      {"de", 7},
      {"hello", 7},
      {"world", 7},
      {"abcd", 4},
      {"Good morning", 15},
      {"Farewell", 11},
      {"unknown", 7},
      {"Once upon a time", 19},
      {"The end", 7},
      {"Smith", 31},
      {"Makes swords.", 63},
  };
  for (const auto& [text, room] : kRooms) {
    // Asked first, because rooms[text] would insert a missing text with room 0 and hide that it
    // was not found.
    ASSERT_EQ(rooms.count(text), 1U) << text;
    EXPECT_EQ(rooms[text], room) << text;
  }
}

// Two dictionaries are tried: text that is none, and the first 300 bytes of a good one. Either
// must stop the run before it starts, with a single failure reported and not even the output
// folder made.
TEST(WholeGame, RefusedDictionaryWritesNothing) {
  for (const Bytes& dictionary :
       {Bytes("no dictionary"), Bytes(Dictionary(kTranslations), 0, 300)}) {
    Game game;
    PutGame(game);
    game.Put("dict.txt", dictionary);
    ASSERT_TRUE(game.Load(kProject));
    const std::string out = game.dir / "out";
    Listener listener;
    const GameRunTotals totals = game.Inject(out, listener);
    EXPECT_FALSE(totals.started);
    EXPECT_EQ(game.report.Failures(), 1U);
    EXPECT_FALSE(std::filesystem::exists(PathOf(out)));
  }
}

// A compressed member whose stream does not inflate to its size (cut short, or a byte short of
// what its entry claims) is named, and every other file is still done.
TEST(WholeGame, AMemberThatDoesNotInflateToItsSizeIsNamed) {
  // In the first round half of the compressed stream is gone. In the second the stream is whole,
  // but the entry claims one byte more than it yields. Both must end in the same reason.
  for (const bool cut : {true, false}) {
    SCOPED_TRACE(cut ? "cut short" : "claims a byte more");
    Game game;
    PutGame(game);
    // A copy of the member that can be altered before the package is built from it.
    fixtures::PackageMember story = fixtures::Deflated("scenario\\story.stcm", kStory);
    if (cut) {
      story.payload.resize(story.payload.size() / 2);
    } else {
      ++story.unpackedSize;
    }
    game.Put("data.pak",
             fixtures::BuildPackage({fixtures::Stored("readme.txt", "not listed"), story,
                                     fixtures::Stored("tables/smith.tbl", kMemberTable)}));
    ASSERT_TRUE(game.Load(kProject)) << game.refusal;
    const std::string out = game.dir / "out";
    Listener listener;
    const GameRunTotals totals = game.Inject(out, listener);
    ASSERT_EQ(game.report.problems.size(), 1U);
    EXPECT_EQ(game.report.problems[0].member, "scenario/story.stcm");
    EXPECT_EQ(game.report.problems[0].reason,
              "its compressed data does not inflate to the member's size");
    // Six of the seven files are done. The package is still written, because its other member,
    // smith.tbl, was patched.
    EXPECT_EQ(totals.files, 6U);
    EXPECT_TRUE(FileExists(out + "/data.pak"));
  }
}

// Sets two cases apart: a pattern without a match is reported and loading goes on, while a file
// listed twice refuses the whole project.
TEST(WholeGame, PatternsMatchingNothingAndFilesListedTwice) {
  Game game;
  PutGame(game);
  EXPECT_TRUE(
      game.Load("[[files]]\nkind = \"records\"\npath = \"data/*.tlb\"\n"
                "[[files]]\nkind = \"script\"\npackage = \"data.pak\"\npath = \"x/*\"\n"));
  // Stops the test here if the count is wrong, as the next checks index into the list.
  ASSERT_EQ(game.report.problems.size(), 2U);
  EXPECT_NE(game.report.problems[0].reason.find("'data/*.tlb' of entry 1 (line 1) matches no file"),
            std::string::npos);
  EXPECT_NE(game.report.problems[1].reason.find("among the members of 'data.pak'"),
            std::string::npos);

  Game twice;
  PutGame(twice);
  EXPECT_FALSE(
      twice.Load("[[files]]\nkind = \"script\"\npath = \"scripts/*.stcm\"\n\n"
                 "[[files]]\nkind = \"script\"\npath = \"scripts/**/a.stcm\"\n"));
  EXPECT_EQ(twice.refusal,
            "'scripts/a.stcm' is listed by entry 1 (line 1) and by entry 2 (line 5); each file may "
            "be listed once");
}

TEST(WholeGame, TwoSpellingsOfOneFileAreOneFileOnWindows) {
#ifndef _WIN32
  GTEST_SKIP() << "only on Windows: names here differ by case";
#else
  Game game;
  PutGame(game);
  EXPECT_FALSE(
      game.Load("[[files]]\nkind = \"slots\"\npath = \"data/names.bin\"\nstride = 8\nstart = 0\n\n"
                "[[files]]\nkind = \"slots\"\npath = \"DATA/Names.bin\"\nstride = 8\nstart = 0\n"));
  EXPECT_EQ(game.refusal,
            "'data/names.bin' is listed by entry 1 (line 1) and by entry 2 (line 7); each file may "
            "be listed once");
  // One package under two spellings is one package, rebuilt once with the members of both.
  Game package;
  PutGame(package);
  ASSERT_TRUE(package.Load(
      "[[files]]\nkind = \"script\"\npackage = \"data.pak\"\npath = \"scenario/*.stcm\"\n\n"
      "[[files]]\nkind = \"records\"\npackage = \"DATA.PAK\"\npath = \"tables/smith.tbl\"\n"));
  ASSERT_EQ(package.files.size(), 2U);
  EXPECT_EQ(package.files[1].Shown(), "data.pak/tables/smith.tbl");
  const std::string out = package.dir / "out";
  Listener listener;
  package.Inject(out, listener);
  EXPECT_TRUE(package.report.problems.empty());
  EXPECT_EQ(ListFilesRecursive(out), (std::vector<std::string>{"data.pak", "hmrtext-fit.tsv"}));
  Game both;
  PutGame(both);
  ASSERT_TRUE(both.Load(
      "[[files]]\nkind = \"script\"\npackage = \"data.pak\"\npath = \"scenario/*.stcm\"\n\n"
      "[[files]]\nkind = \"records\"\npackage = \"data.pak\"\npath = \"tables/smith.tbl\"\n"));
  const std::string same = both.dir / "out";
  both.Inject(same, listener);
  EXPECT_EQ(Hex(ReadFile(out + "/data.pak")), Hex(ReadFile(same + "/data.pak")));
#endif
}

TEST(WholeGame, PatternsMatchNamesInAnyCaseOnWindows) {
  Game game;
  PutGame(game);
  game.Put("data/Z.tbl", kTable);  // before "hero.tbl" in byte order, after it in any case
  const bool loaded = game.Load(
      "[[files]]\nkind = \"records\"\npath = \"DATA/*.TBL\"\n\n"
      "[[files]]\nkind = \"script\"\npath = \"Scripts/**/*.STCM\"\n\n"
      "[[files]]\nkind = \"script\"\npackage = \"data.pak\"\n"
      "path = \"SCENARIO/*.Stcm\"\n");
  ASSERT_TRUE(loaded) << game.refusal;
  std::vector<std::string> shown;
  for (const GameFile& file : game.files) shown.push_back(file.Shown());
#ifdef _WIN32
  // Every name as the folder spells it, the pattern's fixed names too: the outputs take them.
  EXPECT_EQ(shown,
            (std::vector<std::string>{"data/Z.tbl", "data/hero.tbl", "scripts/a.stcm",
                                      "scripts/sub/b.stcm", "data.pak/scenario/story.stcm"}));
  const std::string txt = game.dir / "all.txt";
  Listener listener;
  const GameRunTotals totals = ExtractAll(game.run, txt.c_str(), game.report, listener);
  EXPECT_TRUE(totals.written);
  EXPECT_EQ(totals.files, 5U);
  EXPECT_TRUE(game.report.problems.empty());
  // A file a pattern finds in other case is still the file another entry lists.
  Game twice;
  PutGame(twice);
  EXPECT_FALSE(
      twice.Load("[[files]]\nkind = \"records\"\npath = \"data/hero.tbl\"\n\n"
                 "[[files]]\nkind = \"records\"\npath = \"Data/*.TBL\"\n"));
  EXPECT_EQ(twice.refusal,
            "'data/hero.tbl' is listed by entry 1 (line 1) and by entry 2 (line 5); each file may "
            "be listed once");
  // A plain path and a package in other case are named as found, and so are their outputs.
  Game plain;
  PutGame(plain);
  ASSERT_TRUE(plain.Load(
      "[[files]]\nkind = \"records\"\npath = \"DATA/HERO.TBL\"\n\n"
      "[[files]]\nkind = \"script\"\npackage = \"Data.Pak\"\npath = \"scenario/*.stcm\"\n"));
  shown.clear();
  for (const GameFile& file : plain.files) shown.push_back(file.Shown());
  EXPECT_EQ(shown, (std::vector<std::string>{"data/hero.tbl", "data.pak/scenario/story.stcm"}));
  const std::string out = plain.dir / "out";
  plain.Inject(out, listener);
  EXPECT_EQ(ListFilesRecursive(out),
            (std::vector<std::string>{"data.pak", "data/hero.tbl", "hmrtext-fit.tsv"}));
#else
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(game.report.problems.size(), 3U);
#endif
}

TEST(ProjectFile, KeysAndPaths) {
  Project project;
  std::string error;
  ASSERT_TRUE(ParseProject(kProject, &project, &error)) << error;
  EXPECT_EQ(project.encoding, "936");
  ASSERT_EQ(project.entries.size(), 6U);
  const ProjectEntry& slots = project.entries[1];
  EXPECT_EQ(slots.layout, FindLayout("slots"));
  EXPECT_EQ(slots.path, "data/names.bin");  // '\' taken as '/'
  EXPECT_EQ(slots.Value("stride"), 8U);
  const ProjectEntry& packed = project.entries[2];
  EXPECT_EQ(packed.Value("length"), 0x18U);
  EXPECT_EQ(packed.Value("align"), 1U);
  EXPECT_EQ(project.entries[0].layout, FindLayout("records"));
  EXPECT_EQ(project.entries[4].package, "data.pak");
  EXPECT_EQ(project.entries[4].line, 23U);
  // A key left out takes its default.
  ASSERT_TRUE(ParseProject("[[files]]\nkind = \"packed\"\npath = \"a\"\nstart = 1\nlength = 2\n",
                           &project, &error));
  EXPECT_EQ(project.entries[0].Value("align"), 0U);
}

TEST(ProjectFile, RefusalsSayWhere) {
  const struct {
    const char* text;
    const char* error;
  } kCases[] = {
      {"[[files]]\nkind = \"records\npath = \"a\"\n", "line 2, column"},
      {"[[files]]\nkind = \"record\"\npath = \"a\"\n",
       "line 2, column 8: unknown kind 'record' in entry 1 of [[files]] (known: records, slots, "
       "packed, script)"},
      {"[[files]]\npath = \"a\"\n",
       "line 1, column 1: entry 1 of [[files]] has no 'kind' (records, slots, packed or script)"},
      {"[[files]]\nkind = \"records\"\npath = \"a\"\nstide = 4\n",
       "line 4, column 9: unknown key 'stide' in entry 1 of [[files]] (known: kind, path, package, "
       "stride, start, length, align)"},
      {"[[files]]\nkind = \"packed\"\npath = \"a\"\nstart = 0\nlength = 1\nalign = 1\n",
       "line 6, column 9: 'align' must be true or false"},
      {"title = \"x\"\n[[files]]\nkind = \"records\"\npath = \"a\"\n", "unknown key 'title'"},
      {"[[files]]\nkind = \"slots\"\npath = \"a\"\nstart = 0\n",
       "line 1, column 1: entry 1 of [[files]] (kind slots) has no 'stride'"},
      {"[[files]]\nkind = \"slots\"\npath = \"a\"\nstride = \"0x40\"\nstart = 0\n",
       "line 4, column 10: 'stride' must be a number"},
      {"[[files]]\nkind = \"slots\"\npath = \"a\"\nstride = 0\nstart = 0\n",
       "line 4, column 10: 'stride' must not be 0 in entry 1 of [[files]]: the walk would never "
       "move "
       "on"},
      {"[[files]]\nkind = \"packed\"\npath = \"a\"\nstart = 0\nlength = 0x100000000\n",
       "'length' must lie from 0 to 0xFFFFFFFF"},
      {"[[files]]\nkind = \"records\"\npath = \"a\"\nstride = 4\n",
       "'stride' is no key of kind records"},
      {"[[files]]\nkind = \"records\"\npath = \"../other/a.tbl\"\n",
       "must be a path inside the project's folder"},
      {"[[files]]\nkind = \"records\"\npath = \"data/../../a.tbl\"\n", "inside the project's"},
      {"[[files]]\nkind = \"records\"\npath = \"/etc/a.tbl\"\n", "inside the project's"},
      {"[[files]]\nkind = \"records\"\npath = 'C:\\game\\a.tbl'\n", "inside the project's"},
      {"[[files]]\nkind = \"script\"\npackage = \"*.pak\"\npath = \"a\"\n", "names one package"},
      {"files = 3\n", "'files' must be tables"},
      {"encoding = \"936\"\n", "no [[files]] table"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    Project project;
    std::string error;
    EXPECT_FALSE(ParseProject(c.text, &project, &error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

// Each row is tried under both rules. '*' and '?' stay within one folder, while "**" spans any
// number of them, including none.
TEST(ProjectFile, Patterns) {
  // Whether the path matches byte for byte, and with letters in any case (Windows' rule).
  const struct {
    const char* pattern;
    const char* path;
    bool exact;
    // Ignoring case can only add matches, so a row that is true for exact must be true here as
    // well.
    bool anyCase;
  } kCases[] = {
      {"data/*.tbl", "data/a.tbl", true, true},
      {"data/*.tbl", "data/sub/a.tbl", false, false},
      {"data/?.tbl", "data/ab.tbl", false, false},
      {"data/a?.tbl", "data/ab.tbl", true, true},
      {"scripts/**/*.stcm", "scripts/a.stcm", true, true},
      {"scripts/**/*.stcm", "scripts/x/y/a.stcm", true, true},
      {"scripts/**/*.stcm", "other/a.stcm", false, false},
      {"**", "a/b/c", true, true},
      {"*a*b", "xaxxb", true, true},
      {"*a*b", "xaxxbc", false, false},
      {"data/names.bin", "data/names.bin", true, true},
      {"data/names.bin", "data/Names.bin", false, true},
      // Any case in the fixed names, after a '*', after a '?', below "**".
      {"DATA/*.TBL", "data/a.tbl", false, true},
      {"*A*b", "xaxxB", false, true},
      {"data/?.TBL", "data/A.tbl", false, true},
      {"Scripts/**/*.STCM", "scripts/x/a.stcm", false, true},
      {"data/a*.tbl", "data/B.tbl", false, false},
      // Only letters: '@' '[' are '`' '{' but for the bit that tells case; a UTF-8 letter (e
      // acute) keeps its case.
      {"data/@[.tbl", "data/`{.tbl", false, false},
      {"data/\xC3\x89.tbl", "data/\xC3\xA9.tbl", false, false},
      // '?' is one character of a UTF-8 name (一, three bytes), a byte of other names (第 in code
      // page 936).
      {"data/?.tbl", "data/\xE4\xB8\x80.tbl", true, true},
      {"data/???.tbl", "data/\xE4\xB8\x80.tbl", false, false},
      {"data/*??.tbl", "data/\xE4\xB8\x80.tbl", false, false},
      {"data/?.tbl", "data/\xB5\xDA.tbl", false, false},
      {"data/??.tbl", "data/\xB5\xDA.tbl", true, true},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(MatchPattern(c.pattern, c.path, false), c.exact) << c.pattern << " / " << c.path;
    EXPECT_EQ(MatchPattern(c.pattern, c.path, true), c.anyCase) << c.pattern << " / " << c.path;
  }
}

}  // namespace
