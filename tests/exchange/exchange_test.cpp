// PO and CSV exchange files: their layout, what gettext's own tools make of them, what editors
// and spreadsheets do to them, and that every (game text, translation) pair comes back.
#include "exchange/exchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "exchange/exchange_test_helpers.h"
#include "support/alloc_meter.h"
#include "support/test_support.h"

namespace {

using exchange::Entry;
using exchange::GameUnit;
using exchange::TextUnit;
using exchange_testing::Gbk;
using exchange_testing::Tool;
using testing_support::ReadFile;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::WriteFile;

#define REQUIRE_GETTEXT() \
  if (Tool("msgfmt").empty()) GTEST_SKIP() << "gettext's tools are not installed (msgfmt)"

// Runs a gettext tool; fails the test with its messages when it does not succeed.
void RunTool(const std::string& name, const std::vector<std::string>& args) {
  const RunResult r = RunProgram(Tool(name), args);
  EXPECT_EQ(r.exitCode, 0) << name << " failed:\n" << r.err;
}

// Turns rows of {game text, translation, second translation} into units. Missing and empty cells
// add no translation, which is how a test asks for an untranslated unit, and two filled cells make
// a unit that is exported as fuzzy.
std::vector<GameUnit> Units(const std::vector<std::vector<std::string>>& rows) {
  std::vector<GameUnit> units;
  for (const auto& row : rows) {
    GameUnit unit{row[0], {}, {}};
    if (row.size() > 1 && !row[1].empty()) unit.translations.push_back(row[1]);
    if (row.size() > 2 && !row[2].empty()) unit.translations.push_back(row[2]);
    units.push_back(unit);
  }
  return units;
}

// What an import makes of a file: the entries, failing the test on any problem.
std::vector<Entry> Imported(const std::string& file, bool po, bool takeFuzzy,
                            bool keepFormatErrors = false) {
  const auto gbk = Gbk();
  const exchange::ReadResult read = po ? exchange::ReadPo(file) : exchange::ReadCsv(file);
  EXPECT_EQ(read.error, "") << "line " << read.errorLine;
  std::vector<exchange::Problem> problems;
  std::vector<Entry> entries =
      exchange::ToEntries(read.units, *gbk, takeFuzzy, &problems, nullptr, keepFormatErrors);
  for (const auto& p : problems) ADD_FAILURE() << p.line << ": " << p.reason;
  return entries;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;
Pairs PairsOf(const std::vector<Entry>& entries) {
  Pairs pairs;
  for (const Entry& e : entries) pairs.emplace_back(e.eng, e.chi);
  return pairs;
}
// The pairs an import gives back: each game text as the injection looks it up.
Pairs Translated(const std::vector<GameUnit>& units) {
  Pairs pairs;
  for (const GameUnit& u : units) {
    if (!u.translations.empty()) {
      pairs.emplace_back(exchange::LookupText(u.source), u.translations[0]);
    }
  }
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

TEST(ExchangePo, Layout) {
  const auto gbk = Gbk();
  std::vector<GameUnit> units = Units({
      {"Light", "\xB9\xE2", "\xC1\xC1"},  // two translations: fuzzy, the second in a comment
      {"two\r\nlines\xFF", ""},           // CR LF and a byte that is no character
      {"Tell me: are you the one who came from the bridge at dawn, with the lantern lit?",
       "\xCA\xC7"},
      {"lone\rCR, lone\nLF, CR\r\r\n", ""},       // only a CR LF is a line break
      {"Got %d coins", "\xB5\xC3%s"},             // c-format, and its conversion changed
      {"Got %d of %5.1f%%", "%d\xB5\xC3%.1f%%"},  // c-format, its conversions kept
      {"100% sure", "\xCA\xC7"},                  // no format
  });
  // A remark in the game encoding and one typed on Linux, in UTF-8: both shown as their text.
  units[0].remarks = {"menu.bin", "\xBC\xBC\xC4\xDC.bin", "\xE6\x8A\x80\xE8\x83\xBD.bin",
                      "file with blank.bin"};
  const std::string po = exchange::WritePo(units, *gbk, {"d.txt", "2026-12-13 21:00+0000"});
  // Skips the header unit by its closing blank line. A CR LF now shows as a plain \n, yet
  // "two\r\nlines\xFF" still counts 11 bytes, because the count is of the game text. Lone CRs and
  // LFs are escaped. The final CR CR LF is escaped whole: an escaped CR in front of a line break
  // reads back as one CR LF, so writing the last two as \n would lose a byte. "%5.1f" against
  // "%.1f" is no difference, and the "% s" in "100% sure" does not make it a format.
  EXPECT_EQ(po.substr(po.find("\n\n") + 2),
            "#. 5 bytes in the game\n"
            "#. fuzzy: the dictionary gives this game text more than one translation\n"
            "#. other translation: \"亮\"\n"
            "#. location: \"file with blank.bin\"\n"
            "#: menu.bin 技能.bin 技能.bin\n"
            "#, fuzzy\n"
            "msgid \"Light\"\n"
            "msgstr \"光\"\n"
            "\n"
            "#. 11 bytes in the game\n"
            "msgid \"\"\n"
            "\"two\\n\"\n"
            "\"lines\\\\x{FF}\"\n"
            "msgstr \"\"\n"
            "\n"
            "#. 80 bytes in the game\n"
            "msgid \"\"\n"
            "\"Tell me: are you the one who came from the bridge at dawn, with the lantern \"\n"
            "\"lit?\"\n"
            "msgstr \"是\"\n"
            "\n"
            "#. 23 bytes in the game\n"
            "msgid \"lone\\\\x{0D}CR, lone\\\\x{0A}LF, CR\\\\x{0D}\\\\x{0D}\\\\x{0A}\"\n"
            "msgstr \"\"\n"
            "\n"
            "#. 12 bytes in the game\n"
            "#. fuzzy: the printf conversions (%d, %s) of the translation differ from the game "
            "text's\n"
            "#, fuzzy, c-format\n"
            "msgid \"Got %d coins\"\n"
            "msgstr \"得%s\"\n"
            "\n"
            "#. 17 bytes in the game\n"
            "#, c-format\n"
            "msgid \"Got %d of %5.1f%%\"\n"
            "msgstr \"%d得%.1f%%\"\n"
            "\n"
            "#. 9 bytes in the game\n"
            "msgid \"100% sure\"\n"
            "msgstr \"是\"\n");
  // Just these two header lines are pinned here. The second is what ReadPo gives back as
  // gameEncoding.
  EXPECT_NE(po.find("\"Content-Type: text/plain; charset=UTF-8\\n\"\n"), std::string::npos);
  EXPECT_NE(po.find("\"X-Game-Encoding: CP936\\n\"\n"), std::string::npos);
}

TEST(ExchangeCsv, Layout) {
  const auto gbk = Gbk();
  std::vector<GameUnit> units =
      Units({{"Say \"hi\", then\r\ngo", "\xB9\xE2", "\xC1\xC1"}, {"plain", ""}});
  units[0].remarks = {"a.bin", "b.bin"};
  // The CR LF of the game text is a bare LF inside the quoted cell, while the 18 bytes still count
  // both characters. Rows themselves end in CR LF. The check column closes each row, also that of
  // an untranslated unit, and no merge columns appear because no unit has a previous source or is
  // gone.
  EXPECT_EQ(exchange::WriteCsv(units, *gbk),
            "\xEF\xBB\xBF"
            "source,translation,locations,bytes,fuzzy,other translations,check\r\n"
            "\"Say \"\"hi\"\", then\ngo\",\"光\",\"a.bin\nb.bin\",18,fuzzy,\"亮\",#457D83F8\r\n"
            "\"plain\",\"\",\"\",5,,\"\",#192062CF\r\n");
}

// A merge's CSV: the previous source of a fuzzy unit and the gone units get their columns, and
// a gone row is never imported.
TEST(ExchangeCsv, MergeColumns) {
  const auto gbk = Gbk();
  std::vector<GameUnit> units = Units({{"Hello, traveler.", "\xC4\xE3"}, {"Sword", "\xBD\xA3"}});
  // A previous source alone is enough to make the unit fuzzy; it has a single translation and no
  // other reason for the mark.
  units[0].previousSource = "Hello, traveller.";
  units[1].gone = true;
  const std::string csv = exchange::WriteCsv(units, *gbk);
  EXPECT_EQ(csv,
            "\xEF\xBB\xBF"
            "source,translation,locations,bytes,fuzzy,other translations,previous source,gone,"
            "check\r\n"
            "\"Hello, traveler.\",\"你\",\"\",16,fuzzy,\"\",\"Hello, traveller.\",,#77724BDF\r\n"
            "\"Sword\",\"剑\",\"\",5,,\"\",\"\",gone,#5B24E80B\r\n");
  const exchange::ReadResult read = exchange::ReadCsv(csv);
  // The gone row is kept in a list of its own, so code that walks read.units does not meet it.
  ASSERT_EQ(read.units.size(), 1u);
  EXPECT_TRUE(read.units[0].fuzzy);
  ASSERT_EQ(read.gone.size(), 1u);
  EXPECT_EQ(read.gone[0].source, "Sword");
  // takeFuzzy is on, or the unit with the previous source would be left out as well. "Sword" stays
  // out even so.
  EXPECT_EQ(PairsOf(Imported(csv, false, true)), (Pairs{{"Hello, traveler.", "\xC4\xE3"}}));
}

// Random dictionaries of every byte value, the escape's characters, quotes, commas and line
// breaks: export then import gives every pair back, byte for byte; msgfmt accepts each PO.
TEST(Exchange, EveryPairComesBackThroughPoAndCsv) {
  const auto gbk = Gbk();
  std::mt19937 random(1414);
  const std::string special = "\\x{}5C\"\r\n,;#%\x80\x81\xA1\xFE\xFF\xB9\xE2";
  TempDir dir;
  for (int round = 0; round < 30; ++round) {
    const std::vector<GameUnit> units = exchange_testing::RandomUnits(random, special, false);
    const Pairs expected = Translated(units);
    const std::string po = exchange::WritePo(units, *gbk, {"d.txt", "2026-12-13 21:00+0000"});
    const std::string csv = exchange::WriteCsv(units, *gbk);
    // Fuzzy ones too: a translation whose outer line breaks differ from its game text's is
    // offered as fuzzy; so are random conversions, kept here.
    ASSERT_EQ(PairsOf(Imported(po, true, true, true)), expected) << po;
    ASSERT_EQ(PairsOf(Imported(csv, false, true, true)), expected) << csv;
    if (round < 3 && !Tool("msgfmt").empty()) {
      WriteFile(dir / "r.po", po);
      RunTool("msgfmt", {"--check", "-o", "/dev/null", dir / "r.po"});
    }
  }
}

// gettext's tools rewrite a file in their own ways; every rewrite reads back to the same
// translations.
TEST(ExchangePo, RewrittenByGettextReadsBack) {
  REQUIRE_GETTEXT();
  const auto gbk = Gbk();
  std::vector<GameUnit> units = Units({
      {"Light", "\xB9\xE2"},
      {"Light and more light", "\xB9\xE2\xC1\xC1", "\xC1\xC1"},
      {"first line\nsecond line, which is long enough that gettext wraps it somewhere "
       "in the middle of all these words\n",
       "\xB5\xDA\xD2\xBB\xD0\xD0\n\xB5\xDA\xB6\xFE\xD0\xD0\n"},
      {"tab\there \"quoted\" back\\slash", "\xCA\xC7"},
      {"not translated", ""},
      {"odd byte \xFF here", "\xCA\xC7\xFF"},
  });
  units[0].remarks = {"menu.bin", "00001A2Fh"};
  TempDir dir;
  WriteFile(dir / "d.po", exchange::WritePo(units, *gbk, {"d.txt", "2026-12-13 21:00+0000"}));
  RunTool("msgfmt", {"--check", "-o", "/dev/null", dir / "d.po"});
  // Four of the six units: one is fuzzy because of its second translation and one has no
  // translation. Since this is read from d.po itself, the checks below compare each rewritten file
  // with the file it was made from.
  const Pairs sure = PairsOf(Imported(ReadFile(dir / "d.po"), true, false));
  ASSERT_EQ(sure.size(), 4u) << "the fuzzy and the untranslated units are left out";
  const Pairs all = Translated(units);

  RunTool("msgcat", {"--width=24", "-o", dir / "narrow.po", dir / "d.po"});
  RunTool("msgcat", {"--no-wrap", "-o", dir / "wide.po", dir / "d.po"});
  RunTool("msgattrib", {"--set-fuzzy", "-o", dir / "fuzzy.po", dir / "d.po"});
  // Made from fuzzy.po, in which every unit is marked. The mark of the unit with two translations
  // goes too, so this file gives all five pairs where d.po gave four.
  RunTool("msgattrib", {"--clear-fuzzy", "-o", dir / "cleared.po", dir / "fuzzy.po"});
  // A template of the same texts, in another order: msgmerge follows its order.
  std::vector<GameUnit> pot = units;
  // The reversed order would show in merged.po, but the entries come back sorted, so the pairs can
  // still be compared directly.
  std::reverse(pot.begin(), pot.end());
  for (GameUnit& unit : pot) unit.translations.clear();
  WriteFile(dir / "d.pot", exchange::WritePo(pot, *gbk, {"d.txt", "2026-12-13 21:00+0000"}));
  RunTool("msgmerge", {"--quiet", "-o", dir / "merged.po", dir / "d.po", dir / "d.pot"});

  // Makes sure that the narrow width really changed the file, or the check that follows would be
  // empty.
  EXPECT_NE(ReadFile(dir / "narrow.po"), ReadFile(dir / "d.po")) << "rewrapped";
  EXPECT_EQ(PairsOf(Imported(ReadFile(dir / "narrow.po"), true, false)), sure);
  EXPECT_EQ(PairsOf(Imported(ReadFile(dir / "wide.po"), true, false)), sure);
  EXPECT_EQ(PairsOf(Imported(ReadFile(dir / "fuzzy.po"), true, false)), Pairs());
  EXPECT_EQ(PairsOf(Imported(ReadFile(dir / "fuzzy.po"), true, true)), all);
  EXPECT_EQ(PairsOf(Imported(ReadFile(dir / "cleared.po"), true, false)), all);
  // The template has no fuzzy mark of its own, so the same four pairs mean that the merge kept the
  // mark found in d.po.
  EXPECT_EQ(PairsOf(Imported(ReadFile(dir / "merged.po"), true, false)), sure);
}

// What PO editors and platforms leave in a file.
TEST(ExchangePo, EditedFilesReadRight) {
  const std::string po =
      "\xEF\xBB\xBF# translator's notes\r\n"
      "msgid \"\"\r\n"
      "msgstr \"Content-Type: text/plain; charset=utf-8\\n\"\r\n"
      "\"X-Game-Encoding: CP936\\n\"\r\n"
      "\r\n"
      "# a translator comment\r\n"
      "#. 5 bytes in the game\r\n"
      "#. location: \"a file with blanks.bin:0x10\"\r\n"
      "#: a.bin b.bin\r\n"
      "#: c.bin\r\n"
      "#, fuzzy, c-format\r\n"
      "#| msgid \"Lite\"\r\n"
      "msgid \"Li\"\r\n"
      "\"ght\"\r\n"
      "msgstr \"\"\r\n"
      "\"\xE5\x85\x89\"\r\n"
      "\r\n"
      "#, fuzzy\r\n"
      "#~ msgid \"Gone\"\r\n"
      "#~ msgstr \"\xE5\x8E\xBB\"\r\n"
      "\r\n"
      "msgid \"Dark\"\r\n"
      "msgstr \"\xE6\x9A\x97\"\r\n";
  const exchange::ReadResult read = exchange::ReadPo(po);
  ASSERT_EQ(read.error, "");
  EXPECT_EQ(read.gameEncoding, "CP936");
  ASSERT_EQ(read.units.size(), 2u);
  EXPECT_EQ(read.units[0].source, "Light");
  EXPECT_EQ(read.units[0].translation, "光");
  EXPECT_TRUE(read.units[0].fuzzy);
  EXPECT_EQ(read.units[0].locations,
            (std::vector<std::string>{"a file with blanks.bin:0x10", "a.bin", "b.bin", "c.bin"}));
  EXPECT_EQ(read.units[0].line, 6u);
  EXPECT_EQ(read.units[1].source, "Dark");
  EXPECT_FALSE(read.units[1].fuzzy) << "the obsolete unit's flag stays with it";
}

TEST(ExchangePo, RefusedFiles) {
  const std::string header =
      "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
  struct Case {
    std::string file;
    uint32_t line;
    std::string message;
  };
  const Case cases[] = {
      {header + "msgid \"apple\"\nmsgid_plural \"apples\"\nmsgstr[0] \"a\"\n", 4, "msgid_plural"},
      {header + "msgctxt \"menu\"\nmsgid \"a\"\nmsgstr \"b\"\n", 4, "msgctxt"},
      {"msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=GBK\\n\"\n", 1, "gbk"},
      {header + "msgid \"open\nmsgstr \"\"\n", 4, "closing quote"},
      {header + "msgid \"a\"\n", 4, "without its msgstr"},
      {header + "msgid \"a\\q\"\nmsgstr \"\"\n", 4, "unknown escape"},
  };
  for (const Case& c : cases) {
    const exchange::ReadResult read = exchange::ReadPo(c.file);
    EXPECT_EQ(read.errorLine, c.line) << c.file;
    // Each message is matched by a fragment, so its wording can change around it. The charset is
    // expected as "gbk" although the file says GBK, so the message gives the name in lower case.
    EXPECT_NE(read.error.find(c.message), std::string::npos) << read.error;
    EXPECT_TRUE(read.units.empty());
  }
}

// What spreadsheets write: LF or CR LF, semicolons, columns moved, fields quoted or not.
TEST(ExchangeCsv, SpreadsheetFilesReadRight) {
  const std::string csv =
      "Translation;Source;Notes\n"
      "\xE5\x85\x89;Light;x\n"
      "\"\xE6\x9A\x97;\"\"\xE6\x9A\x97\"\"\";\"Dark\";\n"
      "\n"
      ";Untranslated;\n";
  const std::vector<Entry> entries = Imported(csv, false, false);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].eng, "Dark");
  EXPECT_EQ(entries[0].chi, "\xB0\xB5;\"\xB0\xB5\"");
  EXPECT_EQ(entries[1].eng, "Light");
  EXPECT_EQ(entries[1].chi, "\xB9\xE2");

  for (const std::string bad :
       {"source,text\n", "source,translation\n\"a,\"b\"\n", "source,translation\n\"open,x\n"}) {
    EXPECT_NE(exchange::ReadCsv(bad).error, "") << bad;
  }
  // A column named twice: which one holds the work cannot be told.
  const struct {
    const char* csv;
    const char* error;
  } kTwice[] = {
      {"source,translation,Source\nLight,x,Dark\n",
       "the first line names \"source\" twice, in columns A and C: keep one of them"},
      {"translation;source; Translation \nx;Light;y\n",
       "the first line names \"translation\" twice, in columns A and C: keep one of them"},
      {"source,translation,check,a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r,s,t,u,v,w,x,check\n",
       "the first line names \"check\" twice, in columns C and AB: keep one of them"},
  };
  for (const auto& c : kTwice) {
    const exchange::ReadResult read = exchange::ReadCsv(c.csv);
    EXPECT_EQ(read.error, c.error);
    EXPECT_EQ(read.errorLine, 1U);
    EXPECT_TRUE(read.units.empty());
  }
}

// Files of separators, empty lines and blank rows, and one huge cell: reading them holds no
// more than the cells kept, not a string per field, and allocates a few times, not per field.
TEST(ExchangeCsv, MemoryStaysNearTheFileSize) {
  const size_t size = 4u << 20;
  const std::string header = "source,translation,locations,bytes,fuzzy,other translations,check\n";
  struct Case {
    const char* name;
    std::string file;
    size_t units;
  };
  // Six commas make seven empty cells, the number of columns in the header. At 7 bytes a row, 4
  // MiB takes about 600,000 rows.
  std::string blankRows;
  while (blankRows.size() < size) blankRows += ",,,,,,\n";
  // The first three have fields or rows by the hundred thousand but no unit to keep. In the fourth
  // the memory has to go into one cell of 4 MiB, and in the last the extra fields sit in the
  // header, where they would turn into column names.
  const Case cases[] = {
      {"one row of commas", header + std::string(size, ',') + "\n", 0},
      {"empty lines", header + std::string(size, '\n'), 0},
      {"blank rows", header + blankRows, 0},
      {"one huge quoted cell", header + "\"" + std::string(size, 'x') + "\",y\n", 1},
      {"a header of commas", "source,translation" + std::string(size, ',') + "\nx,y\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Started after the case's file has been built and read before the first EXPECT, so that the
    // figures cover the call to ReadCsv and not the test's own strings.
    alloc_meter::Start();
    const exchange::ReadResult read = exchange::ReadCsv(c.file);
    const alloc_meter::Figures figures = alloc_meter::Read();
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(read.units.size(), c.units);
    // About 9 MiB for a file of 4 MiB. A string object of 32 bytes for each comma of the first
    // case would already take 128 MiB.
    EXPECT_LE(figures.peakBytes, 2 * c.file.size() + (1u << 20));
    // A fixed limit whatever the file holds: one allocation for each of the 600,000 blank rows
    // would go far beyond it.
    EXPECT_LE(figures.allocations, 200u);
  }
}

TEST(Exchange, UnitsThatMakeNoEntryAreNamed) {
  const auto gbk = Gbk();
  // Builds a unit as read from a CSV with a check column. The byte count is always "4" because
  // every row here was exported as "=1+2". The units written out below without this helper have no
  // exported check, so nothing is compared for them.
  auto checked = [](const char* source, const char* translation, uint32_t line, const char* check) {
    TextUnit unit{source, translation, false, {}, line};
    unit.exportedBytes = "4";
    unit.exportedCheck = check;
    return unit;
  };
  const std::vector<TextUnit> units = {
      {"Smile", "\xE7\xAC\x91 \xF0\x9F\x99\x82", false, {}, 4},
      {"Zero", "a\\x{00}b", false, {}, 8},
      {"Light", "\xE5\x85\x89", false, {}, 12},
      {"Light", "\xE4\xBA\xAE", false, {}, 16},
      {"Light", "\xE5\x85\x89", false, {}, 20},  // the same again: no problem
      {"Broken", "\xC3(", false, {}, 24},
      // A spreadsheet computed the exported "=1+2"; untranslated rows are checked too.
      checked("3", "\xE4\xB8\x89", 28, "#B80BDC2E"),
      checked("3", "", 32, "#B80BDC2E"),
      checked("=1+2", "\xE4\xB8\x89", 36, "#B80BDC2E"),  // as exported
      checked("=1+2", "\xE4\xB8\x89", 40, "#B80BDC2F"),  // the check changed
  };
  std::vector<exchange::Problem> problems;
  const std::vector<Entry> entries = exchange::ToEntries(units, *gbk, false, &problems);
  ASSERT_EQ(problems.size(), 7u);
  EXPECT_EQ(problems[0].line, 4u);
  EXPECT_EQ(problems[0].source, "Smile");
  EXPECT_EQ(problems[0].reason, "the translation holds '🙂' (U+1F642), which CP936 cannot hold");
  EXPECT_EQ(problems[1].reason, "the translation holds a zero byte");
  EXPECT_EQ(problems[2].reason,
            "the game text is given again with another translation (first at line 12)");
  EXPECT_EQ(problems[3].reason, "the translation is not UTF-8 text (at byte 1)");
  EXPECT_EQ(problems[4].line, 28u);
  // The text "3" has 1 byte where 4 were exported, so both the count and the check differ; the
  // reason gives the old and the new figures.
  EXPECT_EQ(problems[4].reason,
            "the source is not the one exported in this row (4 bytes, check #B80BDC2E; now 1 "
            "byte, check #6DD28E9B): a spreadsheet may have computed or reformatted it; open "
            "the exported file with every column as text (see the README) and bring the "
            "translations over");
  // This row has no translation and would give no entry anyway. It is still reported, because the
  // source was changed.
  EXPECT_EQ(problems[5].line, 32u);
  // Here the source and its length are right and just the last digit of the check is off, which is
  // enough to refuse the row.
  EXPECT_EQ(problems[6].line, 40u);
  EXPECT_EQ(PairsOf(entries), (Pairs{{"=1+2", "\xC8\xFD"}, {"Light", "\xB9\xE2"}}));
}

}  // namespace

namespace {

// Each unit an import leaves out is named with why; each translation the game may show wrong
// is named with what differs.
TEST(Exchange, ImportNamesWhatItLeavesOutAndWhatToLookAt) {
  const std::string po =
      "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n"
      "\nmsgid \"Open\"\nmsgstr \"\"\n"
      "\n#, fuzzy\nmsgid \"Close\"\nmsgstr \"\xE5\x85\xB3\"\n"
      "\n#. other translation: \"\xE4\xBA\xAE\"\n#, fuzzy\nmsgid \"Light\"\n"
      "msgstr \"\xE5\x85\x89\"\n"
      "\nmsgid \"Got %d coins\"\nmsgstr \"\xE5\xBE\x97%s\"\n"
      "\nmsgid \"One line\"\nmsgstr \"\xE4\xB8\x80\\n\xE8\xA1\x8C\"\n"
      "\nmsgid \"Two\\nlines\"\nmsgstr \"\xE4\xB8\xA4\\\\x{0A}\xE8\xA1\x8C\"\n"
      "\nmsgid \"Fine %s\"\nmsgstr \"\xE5\xA5\xBD%s\"\n"
      "\n#~ msgid \"Gone\"\n#~ msgstr \"\"\n";
  const exchange::ReadResult read = exchange::ReadPo(po);
  ASSERT_EQ(read.error, "");
  EXPECT_EQ(read.gone.size(), 1u) << "kept apart, never imported";
  const auto gbk = Gbk();
  std::vector<exchange::Problem> problems;
  exchange::ImportNotes notes;
  const std::vector<Entry> entries =
      exchange::ToEntries(read.units, *gbk, false, &problems, &notes);
  // Being left out or warned about is not a problem: both go to the notes, and problems stays for
  // units that cannot be turned into an entry.
  EXPECT_TRUE(problems.empty());
  // The three units with a warning are imported all the same, together with "Fine %s".
  EXPECT_EQ(entries.size(), 4u);
  // Puts line, source and reason into one string, so a whole list is compared at once, with its
  // order and length.
  auto listed = [](const std::vector<exchange::Problem>& units) {
    std::vector<std::string> lines;
    for (const auto& u : units)
      lines.push_back(std::to_string(u.line) + " " + u.source + ": " + u.reason);
    return lines;
  };
  // "Close" and "Light" are both fuzzy, but the "other translation" comment of "Light" makes its
  // reason say that the dictionary gave more than one and that one has to be picked.
  EXPECT_EQ(listed(notes.leftOut),
            (std::vector<std::string>{
                "4 Open: untranslated", "7 Close: fuzzy",
                "11 Light: fuzzy, conflicting: the dictionary gave this game text more than one "
                "translation; pick one and clear the fuzzy mark"}));
  // "One line" differs in the number of breaks, 1 against 0. "Two\nlines" has one on each side, so
  // the warning is about its kind: the plain \n of the PO stands for CR LF, while the escaped
  // \x{0A} is an LF alone.
  EXPECT_EQ(listed(notes.warnings),
            (std::vector<std::string>{
                "16 Got %d coins: format tokens missing %d; added %s",
                "19 One line: the translation has 1 line breaks where the game text has 0",
                "22 Two\nlines: a line break of the translation is an LF alone (\\x{0A}) where "
                "the game text's are CR LF"}));
}

// Each entry is made for the text the injection looks up (outer 0x20 blanks cut), so that a
// game string with blanks around it is found; texts that fold into one keep the first
// translation and name the conflict; a c-format unit with other printf arguments stays out.
TEST(Exchange, ImportMakesEntriesTheInjectionFinds) {
  const std::string po =
      "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n"
      "\nmsgid \"Name: \"\nmsgstr \"N1\"\n"                      // 4
      "\nmsgid \"  Name:\"\nmsgstr \"N2\"\n"                     // 7
      "\nmsgid \" Name: \"\nmsgstr \"N1\"\n"                     // 10: the same, no conflict
      "\nmsgid \"\\tTab \"\nmsgstr \"T \"\n"                     // 13: only 0x20 is cut
      "\nmsgid \"   \"\nmsgstr \"B\"\n"                          // 16
      "\n#, c-format\nmsgid \"%s x%d\"\nmsgstr \"%d %s\"\n"      // 19
      "\n#, c-format\nmsgid \"%s y%d\"\nmsgstr \"%2$d %1$s\"\n"  // 23
      "\nmsgid \"%s z%d\"\nmsgstr \"%d %s\"\n";                  // 27: no c-format mark
  const exchange::ReadResult read = exchange::ReadPo(po);
  ASSERT_EQ(read.error, "");
  const auto gbk = Gbk();
  auto listed = [](const std::vector<exchange::Problem>& units) {
    std::vector<std::string> lines;
    for (const auto& u : units) lines.push_back(std::to_string(u.line) + " " + u.reason);
    return lines;
  };
  for (const bool keep : {false, true}) {
    std::vector<exchange::Problem> problems;
    exchange::ImportNotes notes;
    const std::vector<Entry> entries =
        exchange::ToEntries(read.units, *gbk, false, &problems, &notes, keep);
    EXPECT_TRUE(problems.empty());
    Pairs expected = {
        {"\tTab", "T "}, {"%s y%d", "%2$d %1$s"}, {"%s z%d", "%d %s"}, {"Name:", "N1"}};
    if (keep) expected.insert(expected.begin() + 1, {"%s x%d", "%d %s"});
    EXPECT_EQ(PairsOf(entries), expected) << "keep " << keep;
    EXPECT_EQ(listed(notes.conflicts),
              (std::vector<std::string>{
                  "7 the injection looks this game text up without its outer blanks, as that "
                  "of line 4, which has another translation; the one of line 4 is taken"}));
    EXPECT_EQ(listed(notes.neverFound),
              (std::vector<std::string>{"16 never found: the game text is blanks alone, and "
                                        "the injection looks a string up without its outer "
                                        "blanks"}));
    EXPECT_EQ(listed(notes.formatErrors),
              (std::vector<std::string>{
                  "19 argument 1 is %d in the translation and %s in the game text"}));
  }
  // The same game text twice in a file stays a problem of the file.
  std::vector<exchange::Problem> problems;
  exchange::ToEntries(
      exchange::ReadPo("msgid \"A \"\nmsgstr \"1\"\n\nmsgid \"A \"\nmsgstr \"2\"\n").units, *gbk,
      false, &problems);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].reason,
            "the game text is given again with another translation (first at line 1)");
}

// What editors and spreadsheets save: UTF-16 with its mark, a CSV in the game encoding, and
// the line breaks of files written before a CR LF was shown as a line break.
TEST(Exchange, FilesAsToolsSaveThem) {
  const auto gbk = Gbk();
  struct Case {
    const char* name;
    std::string file;
    exchange::Format format;
    std::string text;  // as read; empty when refused
    bool gameEncoding;
  };
  // The UTF-16 cases pass their length because they hold zero bytes, where a plain literal would
  // end. In the first, 49 51 is U+5149 with the low byte first, and the pair D83D DE42 joins to
  // U+1F642. The CSV in the game encoding is converted but keeps its escape \x{FF} as text, while
  // a PO in the same state is handed on unchanged.
  const Case cases[] = {
      {"UTF-16 LE", std::string("\xFF\xFEs\0,\0\x49\x51\n\0\x3D\xD8\x42\xDE", 14),
       exchange::Format::kCsv, "s,\xE5\x85\x89\n\xF0\x9F\x99\x82", false},
      {"UTF-16 BE", std::string("\xFE\xFF\0m\x51\x49", 6), exchange::Format::kPo, "m\xE5\x85\x89",
       false},
      {"UTF-16, a lone surrogate", std::string("\xFF\xFE\x3D\xD8m\0", 6), exchange::Format::kPo, "",
       false},
      {"UTF-16, an odd byte", std::string("\xFF\xFEm\0m", 5), exchange::Format::kCsv, "", false},
      {"CSV in the game encoding", "source,translation\r\nLight,\xB9\xE2\\x{FF}\r\n",
       exchange::Format::kCsv, "source,translation\r\nLight,\xE5\x85\x89\\x{FF}\r\n", true},
      {"PO not UTF-8: refused later, by byte", "msgid \"\xB9\xE2\"", exchange::Format::kPo,
       "msgid \"\xB9\xE2\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    bool gameEncoding = false;
    std::string error;
    const bool read = exchange::DecodeFile(c.file, c.format, *gbk, &text, &gameEncoding, &error);
    // An empty expected text means that the file is refused, so this table cannot hold a case for
    // a file that decodes to nothing.
    EXPECT_EQ(read, !c.text.empty()) << error;
    if (read) {
      EXPECT_EQ(text, c.text);
    }
    // Also checked for refused files, for which the flag has to stay false.
    EXPECT_EQ(gameEncoding, c.gameEncoding);
  }

  // Line breaks: a PO's \r\n and \n, and the escaped CR of an older CSV, all come back as the
  // CR LF of the game text; an escaped LF stays an LF alone.
  const std::vector<Entry> fromPo = Imported(
      "msgid \"a\\r\\nb\"\nmsgstr \"x\\ny\"\n\nmsgid \"c\\\\x{0A}d\"\nmsgstr \"z\"\n", true, false);
  ASSERT_EQ(fromPo.size(), 2u);
  // The msgid writes its break as \r\n and the msgstr as \n. Both have to become CR LF, or the
  // game text would no longer match the one in the game.
  EXPECT_EQ(fromPo[0].eng, "a\r\nb");
  EXPECT_EQ(fromPo[0].chi, "x\r\ny");
  EXPECT_EQ(fromPo[1].eng, "c\nd");
  const std::vector<Entry> fromCsv =
      Imported("source,translation\n\"a\\x{0D}\nb\",\"x\r\ny\"\n", false, false);
  ASSERT_EQ(fromCsv.size(), 1u);
  // The escaped CR and the raw LF behind it join into one CR LF instead of giving a second CR. The
  // translation's own CR LF in the quoted cell comes back unchanged.
  EXPECT_EQ(fromCsv[0].eng, "a\r\nb");
  EXPECT_EQ(fromCsv[0].chi, "x\r\ny");
}

}  // namespace
