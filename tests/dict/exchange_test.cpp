// PO and CSV exchange files: their layout, what gettext's own tools make of them, what editors
// and spreadsheets do to them, and that every (game text, translation) pair comes back.
#include "dict/exchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using exchange::Entry;
using exchange::GameUnit;
using exchange::TextUnit;
using testing_support::ReadFile;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::WriteFile;

// Each call opens an encoding of its own and hands it to the caller. The tests keep it in a local,
// because the writers and ToEntries take it by reference and it has to outlive those calls.
std::unique_ptr<GameEncoding> Gbk() {
  return GameEncoding::Open("936");
}

// An empty result counts as "not installed", which is what REQUIRE_GETTEXT and the round-trip test
// check for before they run anything.
std::string Tool(const std::string& name) {
  return testing_support::FindProgram(name);
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave the helper and let the test run on. Finding msgfmt also stands for msgcat, msgattrib
// and msgmerge.
#define REQUIRE_GETTEXT() \
  if (Tool("msgfmt").empty()) GTEST_SKIP() << "gettext's tools are not installed (msgfmt)"

// Runs a gettext tool; fails the test with its messages when it does not succeed.
void RunTool(const std::string& name, const std::vector<std::string>& args) {
  const RunResult r = RunProgram(Tool(name), args);
  EXPECT_EQ(r.exitCode, 0) << name << " failed:\n" << r.err;
}

// A row is {game text, translation, second translation}, where the last two may be missing or
// empty. The first cell is read without a check, so a row needs at least that one. Remarks stay
// empty, and tests fill them in afterwards by index, which works because the order of the rows is
// kept.
std::vector<GameUnit> Units(const std::vector<std::vector<std::string>>& rows) {
  std::vector<GameUnit> units;
  for (const auto& row : rows) {
    GameUnit unit{row[0], {}, {}};
    // An empty cell adds nothing, so {"plain", ""} gives a unit with no translations at all.
    // Translated() relies on this, since it tells untranslated units by the empty list and not by
    // an empty string.
    if (row.size() > 1 && !row[1].empty()) unit.translations.push_back(row[1]);
    if (row.size() > 2 && !row[2].empty()) unit.translations.push_back(row[2]);
    units.push_back(unit);
  }
  return units;
}

// What an import makes of a file: the entries, failing the test on any problem.
std::vector<Entry> Imported(const std::string& file, bool po, bool takeFuzzy) {
  const auto gbk = Gbk();
  const exchange::ReadResult read = po ? exchange::ReadPo(file) : exchange::ReadCsv(file);
  // This has to be an EXPECT: gtest's ASSERT macros return without a value, which a function
  // returning a vector does not allow. After a read error the helper goes on with whatever units
  // were read.
  EXPECT_EQ(read.error, "") << "line " << read.errorLine;
  std::vector<exchange::Problem> problems;
  std::vector<Entry> entries = exchange::ToEntries(read.units, *gbk, takeFuzzy, &problems);
  for (const auto& p : problems) ADD_FAILURE() << p.line << ": " << p.reason;
  return entries;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;
// The order of the entries is kept, not sorted here. Comparing the result with Translated(), which
// does sort, therefore also checks that ToEntries returns its entries sorted by game text.
Pairs PairsOf(const std::vector<Entry>& entries) {
  Pairs pairs;
  for (const Entry& e : entries) pairs.emplace_back(e.eng, e.chi);
  return pairs;
}
// The expected side of a round trip. It takes the first translation alone, since a second one
// travels as a comment and is not imported, and it drops untranslated units as an import does.
Pairs Translated(const std::vector<GameUnit>& units) {
  Pairs pairs;
  for (const GameUnit& u : units) {
    if (!u.translations.empty()) pairs.emplace_back(u.source, u.translations[0]);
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
  });
  // PO references are separated by blanks, so the two remarks without one share the "#:" line,
  // while "file with blank.bin" has to go into a quoted "#. location:" comment to stay in one
  // piece.
  units[0].remarks = {"menu.bin", "00001A2Fh", "file with blank.bin"};
  const std::string po = exchange::WritePo(units, *gbk, {"d.txt", "2026-12-13 21:00+0000"});
  // The first blank line ends the header unit, so the comparison starts at the first real unit.
  // The byte counts are those of the game text, not of what the PO shows: "two\r\nlines\xFF" is 3
  // + 2 + 5 + 1 = 11. The odd byte becomes \x{FF}, and its backslash is doubled because PO strings
  // use the backslash for their own escapes.
  EXPECT_EQ(po.substr(po.find("\n\n") + 2),
            "#. 5 bytes in the game\n"
            "#. fuzzy: the dictionary gives this game text more than one translation\n"
            "#. other translation: \"亮\"\n"
            "#. location: \"file with blank.bin\"\n"
            "#: menu.bin 00001A2Fh\n"
            "#, fuzzy\n"
            "msgid \"Light\"\n"
            "msgstr \"光\"\n"
            "\n"
            "#. 11 bytes in the game\n"
            "msgid \"\"\n"
            "\"two\\r\\n\"\n"
            "\"lines\\\\x{FF}\"\n"
            "msgstr \"\"\n"
            "\n"
            "#. 80 bytes in the game\n"
            "msgid \"\"\n"
            "\"Tell me: are you the one who came from the bridge at dawn, with the lantern \"\n"
            "\"lit?\"\n"
            "msgstr \"是\"\n");
  // Two header lines are looked up one by one, so the other header fields can change without
  // breaking this test.
  EXPECT_NE(po.find("\"Content-Type: text/plain; charset=UTF-8\\n\"\n"), std::string::npos);
  EXPECT_NE(po.find("\"X-Game-Encoding: CP936\\n\"\n"), std::string::npos);
}

TEST(ExchangeCsv, Layout) {
  const auto gbk = Gbk();
  std::vector<GameUnit> units =
      Units({{"Say \"hi\", then\r\ngo", "\xB9\xE2", "\xC1\xC1"}, {"plain", ""}});
  units[0].remarks = {"a.bin", "b.bin"};
  // The file opens with a UTF-8 byte order mark and its rows end in CR LF. Within a quoted cell
  // the LF stays raw and the CR is written as \x{0D}, while quotes are doubled. The count of 18 is
  // taken from the game text, with CR and LF as one byte each and the quotes undoubled.
  EXPECT_EQ(exchange::WriteCsv(units, *gbk),
            "\xEF\xBB\xBF"
            "source,translation,locations,bytes,fuzzy,other translations\r\n"
            "\"Say \"\"hi\"\", then\\x{0D}\ngo\",\"光\",\"a.bin\nb.bin\",18,fuzzy,\"亮\"\r\n"
            "\"plain\",\"\",\"\",5,,\"\"\r\n");
}

// Random dictionaries of every byte value, the escape's characters, quotes, commas and line
// breaks: export then import gives every pair back, byte for byte; msgfmt accepts each PO.
TEST(Exchange, EveryPairComesBackThroughPoAndCsv) {
  const auto gbk = Gbk();
  // The seed is fixed and the standard defines what mt19937 yields for it, so each run makes the
  // same texts and a failure can be repeated.
  std::mt19937 random(1414);
  const std::string special = "\\x{}5C\"\r\n,;#%\x80\x81\xA1\xFE\xFF\xB9\xE2";
  auto text = [&](size_t maxLength) {
    // The length runs from 1 to maxLength, so no text is empty. An empty msgid would be the PO
    // header, and an empty translation would count as untranslated and be missing from the import.
    std::string bytes(random() % maxLength + 1, ' ');
    for (char& c : bytes) {
      // Half of the bytes come from the special set, which makes broken and complete escapes,
      // quotes and line breaks frequent. The other half are 1 to 255: zero is left out because
      // ToEntries reports a translation with a zero byte as a problem.
      c = random() % 2 ? special[random() % special.size()] : static_cast<char>(random() % 255 + 1);
    }
    return bytes;
  };
  TempDir dir;
  for (int round = 0; round < 30; ++round) {
    std::vector<GameUnit> units;
    std::vector<std::string> seen;
    for (int k = 0; k < 60; ++k) {
      std::string source = text(30);
      // A game text drawn twice would come back as a "given again with another translation"
      // problem and fail Imported(). Skipping it means that a round can have fewer than 60 units.
      if (std::find(seen.begin(), seen.end(), source) != seen.end()) continue;
      seen.push_back(source);
      GameUnit unit{source, {}, {}};
      // About one unit in four stays untranslated, so each round also shows that such units
      // produce no entry.
      if (random() % 4 != 0) unit.translations.push_back(text(40));
      units.push_back(unit);
    }
    const Pairs expected = Translated(units);
    const std::string po = exchange::WritePo(units, *gbk, {"d.txt", "2026-12-13 21:00+0000"});
    const std::string csv = exchange::WriteCsv(units, *gbk);
    // Fuzzy ones too: a translation whose outer line breaks differ from its game text's is
    // offered as fuzzy.
    ASSERT_EQ(PairsOf(Imported(po, true, true)), expected) << po;
    ASSERT_EQ(PairsOf(Imported(csv, false, true)), expected) << csv;
    // The first three rounds run msgfmt, and just where it is installed. The comparisons above do
    // not need it and run in all 30 rounds.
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
  // The baseline for the rewritten files: six units, less "Light and more light", which is fuzzy
  // for its two translations, and less "not translated", leaves four.
  const Pairs sure = PairsOf(Imported(ReadFile(dir / "d.po"), true, false));
  ASSERT_EQ(sure.size(), 4u) << "the fuzzy and the untranslated units are left out";
  // Five pairs, taken from the units and not from the file: the four sure ones and the first
  // translation of the fuzzy unit.
  const Pairs all = Translated(units);

  RunTool("msgcat", {"--width=24", "-o", dir / "narrow.po", dir / "d.po"});
  RunTool("msgcat", {"--no-wrap", "-o", dir / "wide.po", dir / "d.po"});
  RunTool("msgattrib", {"--set-fuzzy", "-o", dir / "fuzzy.po", dir / "d.po"});
  // The input is fuzzy.po, where every unit was just marked. Clearing the marks therefore also
  // clears the one the export had set, and cleared.po is expected to give all five pairs without
  // takeFuzzy.
  RunTool("msgattrib", {"--clear-fuzzy", "-o", dir / "cleared.po", dir / "fuzzy.po"});
  // A template of the same texts, in another order: msgmerge follows its order.
  std::vector<GameUnit> pot = units;
  std::reverse(pot.begin(), pot.end());
  // A template carries no translations. Clearing them also takes away the second translation of
  // "Light and more light", so the fuzzy mark in merged.po has to come from d.po.
  for (GameUnit& unit : pot) unit.translations.clear();
  WriteFile(dir / "d.pot", exchange::WritePo(pot, *gbk, {"d.txt", "2026-12-13 21:00+0000"}));
  RunTool("msgmerge", {"--quiet", "-o", dir / "merged.po", dir / "d.po", dir / "d.pot"});

  // Guards the next check: if msgcat had left the file as it was, reading narrow.po would prove
  // nothing about wrapped strings.
  EXPECT_NE(ReadFile(dir / "narrow.po"), ReadFile(dir / "d.po")) << "rewrapped";
  EXPECT_EQ(PairsOf(Imported(ReadFile(dir / "narrow.po"), true, false)), sure);
  EXPECT_EQ(PairsOf(Imported(ReadFile(dir / "wide.po"), true, false)), sure);
  EXPECT_EQ(PairsOf(Imported(ReadFile(dir / "fuzzy.po"), true, false)), Pairs());
  EXPECT_EQ(PairsOf(Imported(ReadFile(dir / "fuzzy.po"), true, true)), all);
  EXPECT_EQ(PairsOf(Imported(ReadFile(dir / "cleared.po"), true, false)), all);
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
  // Neither the header nor the obsolete "#~" block counts as a unit, which leaves "Light" and
  // "Dark".
  ASSERT_EQ(read.units.size(), 2u);
  EXPECT_EQ(read.units[0].source, "Light");
  EXPECT_EQ(read.units[0].translation, "光");
  EXPECT_TRUE(read.units[0].fuzzy);
  EXPECT_EQ(read.units[0].locations, (std::vector<std::string>{"a.bin", "b.bin", "c.bin"}));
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
    EXPECT_NE(read.error.find(c.message), std::string::npos) << read.error;
    // A refused file gives no units at all, so a caller cannot go on with the part before the
    // error.
    EXPECT_TRUE(read.units.empty());
  }
}

// What spreadsheets write: LF or CR LF, semicolons, columns moved, fields quoted or not.
TEST(ExchangeCsv, SpreadsheetFilesReadRight) {
  // The separator is taken from the file and the column names match in any case. In the third line
  // the quoted cell holds a semicolon and doubled quotes, so it reads as one translation with a
  // separator and a quoted word inside.
  const std::string csv =
      "Translation;Source;Notes\n"
      "\xE5\x85\x89;Light;x\n"
      "\"\xE6\x9A\x97;\"\"\xE6\x9A\x97\"\"\";\"Dark\";\n"
      "\n"
      ";Untranslated;\n";
  const std::vector<Entry> entries = Imported(csv, false, false);
  ASSERT_EQ(entries.size(), 2u);
  // "Dark" comes first although "Light" stands above it in the file, because the entries are
  // sorted by game text.
  EXPECT_EQ(entries[0].eng, "Dark");
  EXPECT_EQ(entries[0].chi, "\xB0\xB5;\"\xB0\xB5\"");
  EXPECT_EQ(entries[1].eng, "Light");
  EXPECT_EQ(entries[1].chi, "\xB9\xE2");

  // The three refusals are a header without a translation column, text right behind a closing
  // quote, and a quoted cell that is still open at the end of the file.
  for (const std::string bad :
       {"source,text\n", "source,translation\n\"a,\"b\"\n", "source,translation\n\"open,x\n"}) {
    EXPECT_NE(exchange::ReadCsv(bad).error, "") << bad;
  }
}

TEST(Exchange, UnitsThatMakeNoEntryAreNamed) {
  const auto gbk = Gbk();
  const std::vector<TextUnit> units = {
      {"Smile", "\xE7\xAC\x91 \xF0\x9F\x99\x82", false, {}, 4},
      {"Zero", "a\\x{00}b", false, {}, 8},
      {"Light", "\xE5\x85\x89", false, {}, 12},
      {"Light", "\xE4\xBA\xAE", false, {}, 16},
      {"Light", "\xE5\x85\x89", false, {}, 20},  // the same again: no problem
      {"Broken", "\xC3(", false, {}, 24},
  };
  std::vector<exchange::Problem> problems;
  const std::vector<Entry> entries = exchange::ToEntries(units, *gbk, false, &problems);
  // Problems come in file order: the emoji at 4, the zero byte at 8, the conflict at 16 and the
  // broken UTF-8 at 24. An escape counts as the byte it stands for, which is how \x{00} becomes a
  // zero byte. In the conflict the first "Light" wins and is the one entry left.
  ASSERT_EQ(problems.size(), 4u);
  EXPECT_EQ(problems[0].line, 4u);
  EXPECT_EQ(problems[0].source, "Smile");
  EXPECT_EQ(problems[0].reason, "the translation holds '🙂' (U+1F642), which CP936 cannot hold");
  EXPECT_EQ(problems[1].reason, "the translation holds a zero byte");
  EXPECT_EQ(problems[2].reason,
            "the game text is given again with another translation (first at line 12)");
  EXPECT_EQ(problems[3].reason, "the translation is not UTF-8 text (at byte 1)");
  EXPECT_EQ(entries.size(), 1u);
}

}  // namespace
