// hmrdict's bridge to the translators' files, end to end through the built executables:
// extract, export, translate as UTF-8, import, inject; merge; ready; the encoding checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "exchange/exchange.h"
#include "support/test_support.h"

namespace {

using testing_support::B;
using testing_support::Bytes;
using testing_support::FileExists;
using testing_support::kFixedHeaderTime;
using testing_support::Lines;
using testing_support::ReadFile;
using testing_support::RunHmrdict;
using testing_support::RunHmrtext;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::TxtBody;
using testing_support::TxtEntry;
using testing_support::TxtFile;
using testing_support::WriteFile;

bool Contains(const Bytes& text, const std::string& part) {
  return text.find(part) != Bytes::npos;
}

std::string Shown(const RunResult& r) {
  return "exit " + std::to_string(r.exitCode) + "\nstdout:\n" + r.out + "\nstderr:\n" + r.err;
}

// A game file of packed strings from offset 0x10, and what command 7 and 8 need to reach them.
Bytes GameFile(const std::vector<std::string>& strings) {
  Bytes file(16, '\0');
  for (const std::string& s : strings) file += s + '\0';
  return file + Bytes(16, '\0');
}
std::string RangeLength(const std::vector<std::string>& strings) {
  size_t length = 0;
  for (const std::string& s : strings) length += s.size() + 1;
  char hex[16];
  std::snprintf(hex, sizeof hex, "%zX", length);
  return hex;
}

// What a translator's script does to an exported file: fills the translation of a game text,
// working on the file as UTF-8 text.
void Translate(std::string* file, bool po, const std::string& source,
               const std::string& translation) {
  const std::string empty =
      po ? "msgid \"" + source + "\"\nmsgstr \"\"\n" : "\"" + source + "\",\"\"";
  const std::string filled = po ? "msgid \"" + source + "\"\nmsgstr \"" + translation + "\"\n"
                                : "\"" + source + "\",\"" + translation + "\"";
  const size_t at = file->find(empty);
  ASSERT_NE(at, std::string::npos) << source << "\n" << *file;
  file->replace(at, empty.size(), filled);
}

// gettext's own check of a PO file written, where gettext is installed.
void ExpectMsgfmtAccepts(const std::string& po) {
  const std::string msgfmt = testing_support::FindProgram("msgfmt");
  if (msgfmt.empty()) return;  // the Windows test run has no gettext
  const RunResult r = testing_support::RunProgram(msgfmt, {"--check", "-o", "/dev/null", po});
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

const std::vector<std::string> kStrings = {"Light", "Sword", "Light", "Open the gate"};

TEST(HmrdictBridge, TranslatorsRoundTrip) {
  for (const std::string extension : {"po", "csv"}) {
    SCOPED_TRACE(extension);
    const bool po = extension == "po";
    TempDir dir;
    WriteFile(dir / "game.bin", GameFile(kStrings));
    const std::string length = RangeLength(kStrings);
    RunResult r = RunHmrtext({"7", "game.bin", "10", length, "d.txt"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << Shown(r);
    const std::string exported = "d." + extension;
    r = RunHmrdict({"export", "d.txt", exported}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << Shown(r);
    if (po) ExpectMsgfmtAccepts(dir / exported);
    std::string file = ReadFile(dir / exported);
    EXPECT_EQ(file.find("Light"), file.rfind("Light")) << "one unit per game text";

    Translate(&file, po, "Light", "光");
    Translate(&file, po, "Sword", "剑");
    WriteFile(dir / exported, file);
    r = RunHmrdict({"import", exported, "t.txt"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << Shown(r);
    EXPECT_EQ(ReadFile(dir / "t.txt"), TxtFile({{"Light", "\xB9\xE2", "00000010h 0000001Ch"},
                                                {"Sword", "\xBD\xA3", "00000016h"}},
                                               kFixedHeaderTime));

    r = RunHmrtext({"8", "game.bin", "10", length, "t.txt", "out.bin", "0"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << Shown(r);
    Bytes expected = GameFile(kStrings);
    expected.replace(16, 3, B("\xB9\xE2\0"));
    expected.replace(22, 3, B("\xBD\xA3\0"));
    expected.replace(28, 3, B("\xB9\xE2\0"));
    EXPECT_EQ(ReadFile(dir / "out.bin"), expected)
        << "GBK bytes in the game; the untranslated string kept, not blanked";

    // A character the game cannot show is refused by name, and nothing is written.
    Translate(&file, po, "Open the gate", "开门🙂");
    WriteFile(dir / exported, file);
    const Bytes before = ReadFile(dir / "t.txt");
    r = RunHmrdict({"import", exported, "t.txt"}, dir.path());
    EXPECT_EQ(r.exitCode, 1) << Shown(r);
    EXPECT_TRUE(Contains(r.err,
                         "\"Open the gate\": the translation holds '🙂' (U+1F642), which "
                         "CP936 cannot hold"))
        << Shown(r);
    EXPECT_EQ(ReadFile(dir / "t.txt"), before);
  }
}

// A translator's import names every unit it leaves out and every translation to look at, by
// the PO line or the CSV row a spreadsheet shows.
TEST(HmrdictBridge, ImportNamesEachUnitLeftOut) {
  TempDir dir;
  WriteFile(dir / "d.txt", TxtBody({{"Open", "", ""},
                                    {"Close", "", ""},
                                    {"Got %d coins", "", ""},
                                    {"Light", "\xB9\xE2", ""},
                                    {"Light", "\xC1\xC1", ""}}));
  RunResult r = RunHmrdict({"export", "d.txt", "d.po"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << Shown(r);
  ExpectMsgfmtAccepts(dir / "d.po");
  std::string po = ReadFile(dir / "d.po");
  // Marked, so that gettext's check and PO editors catch the %s below too.
  EXPECT_TRUE(Contains(po, "#, c-format\nmsgid \"Got %d coins\"\n")) << po;
  Translate(&po, true, "Close", "关");
  Translate(&po, true, "Got %d coins", "得%s");
  WriteFile(dir / "d.po", po);
  const char* const kLeftOut =
      "hmrdict: d.po:17: \"Open\": left out: untranslated\n"
      "hmrdict: d.po:30: \"Light\": left out: fuzzy, conflicting: the dictionary gave this game "
      "text more than one translation; pick one and clear the fuzzy mark\n";
  // A wrong conversion can crash the game: left out, and the import is not all done.
  r = RunHmrdict({"import", "d.po", "t.txt"}, dir.path());
  EXPECT_EQ(r.exitCode, 1) << Shown(r);
  EXPECT_EQ(r.err, Lines(std::string(kLeftOut) +
                         "hmrdict: d.po:25: \"Got %d coins\": left out, its printf conversions "
                         "differ from the game text's: argument 1 is %s in the translation and "
                         "%d in the game text\n"
                         "hmrdict: 1 entry written to t.txt; 2 units left out (1 untranslated, "
                         "1 fuzzy); 1 unit with printf errors left out (above)\n"));
  r = RunHmrdict({"import", "--keep-format-errors", "d.po", "t.txt"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << Shown(r);
  EXPECT_EQ(r.err, Lines(std::string(kLeftOut) +
                         "hmrdict: d.po:25: \"Got %d coins\": format tokens missing %d; added %s\n"
                         "hmrdict: d.po:25: \"Got %d coins\": kept, though its printf "
                         "conversions differ from the game text's: argument 1 is %s in the "
                         "translation and %d in the game text\n"
                         "hmrdict: 2 entries written to t.txt; 2 units left out (1 untranslated, "
                         "1 fuzzy); 1 translation to look at (above); 1 unit with printf errors "
                         "kept (above)\n"));

  // The CSV that a spreadsheet on a Chinese system saves: the game encoding, no mark.
  WriteFile(dir / "s.csv", "source,translation,fuzzy\r\nOpen,\xBF\xAA,\r\nClose,\xB9\xD8,yes\r\n");
  r = RunHmrdict({"import", "s.csv", "s.txt"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << Shown(r);
  EXPECT_EQ(r.err, Lines("hmrdict: s.csv: not UTF-8 text; read in CP936, the game encoding, as "
                         "a spreadsheet saves \"CSV (Comma delimited)\"\n"
                         "hmrdict: s.csv: no \"check\" column, so its sources cannot be "
                         "checked: a spreadsheet may have computed or reformatted some of them\n"
                         "hmrdict: s.csv, row 3: \"Close\": left out: fuzzy\n"
                         "hmrdict: 1 entry written to s.txt; 1 unit left out (0 untranslated, 1 "
                         "fuzzy)\n"));
  EXPECT_EQ(ReadFile(dir / "s.txt"), TxtFile({{"Open", "\xBF\xAA", ""}}, kFixedHeaderTime));
}

// A CSV opened in LibreOffice and saved again: with its default import the sheet computes and
// reformats sources, and import refuses those rows by their check; opened with every column as
// text (the README's recipe), it comes back whole.
TEST(HmrdictBridge, SpreadsheetRoundTripKeepsOrRefusesSources) {
  const std::string soffice = testing_support::FindProgram("soffice");
  if (soffice.empty()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  TempDir dir;
  WriteFile(dir / "d.txt", TxtBody({{"=1+2", "", "a"},
                                    {"+5", "", "b"},
                                    {"007", "", "c"},
                                    {"1e5", "", "d"},
                                    {"3.10", "", "e"},
                                    {"plain", "", "f"}}));
  ASSERT_EQ(RunHmrdict({"export", "d.txt", "d.csv"}, dir.path()).exitCode, 0);
  std::string csv = ReadFile(dir / "d.csv");
  Translate(&csv, false, "=1+2", "三");
  Translate(&csv, false, "plain", "平");
  WriteFile(dir / "d.csv", csv);

  // Each conversion in a folder of its own, with a LibreOffice profile of the test's own.
  const std::string profile = "-env:UserInstallation=file://" + dir / "profile";
  auto convert = [&](const std::string& folder, std::vector<std::string> filter) {
    std::vector<std::string> args = {profile, "--headless"};
    args.insert(args.end(), filter.begin(), filter.end());
    args.insert(args.end(), {"--outdir", dir / folder, dir / "d.csv"});
    const RunResult r = testing_support::RunProgram(soffice, args);
    ASSERT_EQ(r.exitCode, 0) << Shown(r);
    ASSERT_TRUE(FileExists(dir / (folder + "/d.csv"))) << Shown(r);
  };
  convert("plain", {"--convert-to", "csv"});
  RunResult r = RunHmrdict({"import", "plain/d.csv", "t.txt"}, dir.path());
  EXPECT_EQ(r.exitCode, 1) << Shown(r);
  for (const char* row :
       {"plain/d.csv, row 2: \"3\": the source is not the one exported in this row "
        "(4 bytes, check #B80BDC2E; now 1 byte",
        "plain/d.csv, row 3: \"5\": ", "plain/d.csv, row 4: \"7\": ",
        "plain/d.csv, row 5: \"100000\": ", "plain/d.csv, row 6: \"3.1\": "}) {
    EXPECT_TRUE(Contains(r.err, row)) << row << "\n" << Shown(r);
  }
  EXPECT_FALSE(Contains(r.err, "\"plain\"")) << Shown(r);
  EXPECT_FALSE(FileExists(dir / "t.txt"));

  // Every column as text (format 2), UTF-8 (76), comma and quote; saved with every cell quoted.
  convert("text", {"--infilter=CSV:44,34,76,1,1/2/2/2/3/2/4/2/5/2/6/2/7/2", "--convert-to",
                   "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,true,true"});
  r = RunHmrdict({"import", "text/d.csv", "t.txt"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << Shown(r);
  EXPECT_EQ(ReadFile(dir / "t.txt"),
            TxtFile({{"=1+2", "\xC8\xFD", "a"}, {"plain", "\xC6\xBD", "f"}}, kFixedHeaderTime));
}

TEST(HmrdictBridge, MergeAfterTheGameChanged) {
  TempDir dir;
  WriteFile(dir / "v1.bin", GameFile(kStrings));
  RunResult r = RunHmrtext({"7", "v1.bin", "10", RangeLength(kStrings), "v1.txt"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << Shown(r);
  ASSERT_EQ(RunHmrdict({"export", "v1.txt", "v1.po"}, dir.path()).exitCode, 0);
  std::string po = ReadFile(dir / "v1.po");
  Translate(&po, true, "Light", "光");
  Translate(&po, true, "Sword", "剑");
  WriteFile(dir / "v1.po", po);

  const std::vector<std::string> v2 = {"Shield", "Light", "Open the gate", "Light"};
  WriteFile(dir / "v2.bin", GameFile(v2));
  r = RunHmrtext({"7", "v2.bin", "10", RangeLength(v2), "v2.txt"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << Shown(r);

  for (const std::string old : {"v1.po", "t1.txt"}) {
    if (old == "t1.txt") {
      ASSERT_EQ(RunHmrdict({"import", "v1.po", "t1.txt"}, dir.path()).exitCode, 0);
    }
    r = RunHmrdict({"merge", old, "v2.txt", "m.txt"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << Shown(r);
    // The PO knew "Open the gate", untranslated: it is not new. The TXT of the translated
    // units did not.
    EXPECT_EQ(r.out, old == "v1.po" ? Lines("Carried over: 1. New (untranslated): 1. Gone: 1.\n"
                                            "New: \"Shield\"\n"
                                            "Gone: \"Sword\"\n")
                                    : Lines("Carried over: 1. New (untranslated): 2. Gone: 1.\n"
                                            "New: \"Shield\"\n"
                                            "New: \"Open the gate\"\n"
                                            "Gone: \"Sword\"\n"))
        << old;
    // Nothing a translator wrote is dropped.
    EXPECT_EQ(ReadFile(dir / "m.gone.txt"), TxtFile({{"Sword", "\xBD\xA3", ""}}, kFixedHeaderTime));
    EXPECT_EQ(ReadFile(dir / "m.txt"), TxtFile({{"Shield", "", "00000010h"},
                                                {"Light", "\xB9\xE2", "00000017h"},
                                                {"Open the gate", "", "0000001Dh"},
                                                {"Light", "\xB9\xE2", "0000002Bh"}},
                                               kFixedHeaderTime));
  }
  // Into a PO file to go on translating.
  r = RunHmrdict({"merge", "v1.po", "v2.txt", "m.po"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << Shown(r);
  EXPECT_TRUE(Contains(ReadFile(dir / "m.po"), "msgid \"Light\"\nmsgstr \"光\"\n"));
  EXPECT_TRUE(Contains(ReadFile(dir / "m.po"), "msgid \"Shield\"\nmsgstr \"\"\n"));
  EXPECT_TRUE(Contains(ReadFile(dir / "m.po"), "\n#~ msgid \"Sword\"\n#~ msgstr \"剑\"\n"));
  ExpectMsgfmtAccepts(dir / "m.po");
}

// A new text close to one a translation was made for keeps that translation as fuzzy, the same
// units as gettext's msgmerge makes fuzzy from the same files; what no new text took is kept
// as obsolete.
TEST(HmrdictBridge, MergeKeepsCloseTranslationsAsMsgmergeDoes) {
  const std::string msgmerge = testing_support::FindProgram("msgmerge");
  if (msgmerge.empty()) GTEST_SKIP() << "gettext's tools are not installed (msgmerge)";
  TempDir dir;
  WriteFile(dir / "old.txt", TxtBody({{"Hello, traveller.", "\xC4\xE3\xBA\xC3", ""},
                                      {"Hello, travellers, all of you!", "\xB4\xF3\xBC\xD2", ""},
                                      {"Open the gate", "\xBF\xAA\xC3\xC5", ""},
                                      {"Light", "\xB9\xE2", ""},
                                      {"Level 1234", "\xB5\xC8\xBC\xB6", ""},
                                      {"Stage 1234x", "\xB9\xD8", ""},
                                      {"\xB9\xE2\xD6\xAE\xBD\xA3", "\xB9\xE2", ""},
                                      {"Sword", "\xBD\xA3", ""},
                                      {"Not translated", "", ""}}));
  WriteFile(dir / "new.txt", TxtBody({{"Hello, traveler.", "", ""},  // close to the first
                                      {"Open the door", "", ""},     // 18 of 26 bytes
                                      {"Light", "", ""},             // the same
                                      {"Lights", "", ""},            // close to one still there
                                      {"Level 9876", "", ""},        // 0.6 exactly: close
                                      {"Stage 9876y", "", ""},       // 12 of 22: not close
                                      {"\xB9\xE2\xD6\xAE\xB6\xDC", "", ""},  // 12 of 18 UTF-8 bytes
                                      {"Shield", "", ""}}));
  ASSERT_EQ(RunHmrdict({"export", "old.txt", "old.po"}, dir.path()).exitCode, 0);
  ASSERT_EQ(RunHmrdict({"export", "new.txt", "new.pot"}, dir.path()).exitCode, 0);
  const RunResult r = RunHmrdict({"merge", "old.po", "new.txt", "ours.po"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << Shown(r);
  ExpectMsgfmtAccepts(dir / "ours.po");
  const RunResult ref = testing_support::RunProgram(
      msgmerge, {"--quiet", "--previous", "-o", dir / "ref.po", dir / "old.po", dir / "new.pot"});
  ASSERT_EQ(ref.exitCode, 0) << ref.err;

  // Each file as its units: source, translation, fuzzy or not; then the obsolete ones.
  auto units = [](const std::string& po) {
    const exchange::ReadResult read = exchange::ReadPo(po);
    EXPECT_EQ(read.error, "");
    std::vector<std::string> listed;
    for (const exchange::TextUnit& u : read.units) {
      listed.push_back(u.source + " | " + u.translation + (u.fuzzy ? " | fuzzy" : ""));
    }
    for (const exchange::TextUnit& u : read.gone) listed.push_back("gone: " + u.source);
    std::sort(listed.begin(), listed.end());
    return listed;
  };
  const std::string ours = ReadFile(dir / "ours.po");
  // msgmerge's units, and obsolete besides them the gone texts whose translations went to fuzzy
  // units (msgmerge drops them, and loses them once the close text goes too).
  std::vector<std::string> expected = units(ReadFile(dir / "ref.po"));
  for (const char* resembled : {"Hello, traveller.", "Open the gate", "Level 1234",
                                "\xE5\x85\x89\xE4\xB9\x8B\xE5\x89\x91"}) {
    expected.push_back(std::string("gone: ") + resembled);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(units(ours), expected) << ours;
  EXPECT_TRUE(Contains(ours,
                       "#, fuzzy\n#| msgid \"Hello, traveller.\"\nmsgid \"Hello, traveler.\"\n"
                       "msgstr \"你好\"\n"))
      << ours;
  EXPECT_EQ(r.out, Lines("Carried over: 1. New (untranslated): 2. Gone: 8. Fuzzy: 5.\n"
                         "New: \"Stage 9876y\"\n"
                         "New: \"Shield\"\n"
                         "Fuzzy: \"Hello, traveler.\", close to \"Hello, traveller.\"\n"
                         "Fuzzy: \"Open the door\", close to \"Open the gate\"\n"
                         "Fuzzy: \"Lights\", close to \"Light\"\n"
                         "Fuzzy: \"Level 9876\", close to \"Level 1234\"\n"
                         "Fuzzy: \"光之盾\", close to \"光之剑\"\n"
                         "Gone: \"Hello, traveller.\"\n"
                         "Gone: \"Hello, travellers, all of you!\"\n"
                         "Gone: \"Open the gate\"\n"
                         "Gone: \"Level 1234\"\n"
                         "Gone: \"Stage 1234x\"\n"
                         "Gone: \"光之剑\"\n"
                         "Gone: \"Sword\"\n"
                         "Gone: \"Not translated\"\n"))
      << Shown(r);

  // A merge of the merged file keeps the obsolete units; one whose text comes back is revived.
  WriteFile(dir / "back.txt", TxtBody({{"Sword", "", ""}}));
  const RunResult again = RunHmrdict({"merge", "ours.po", "back.txt", "back.po"}, dir.path());
  ASSERT_EQ(again.exitCode, 0) << Shown(again);
  EXPECT_TRUE(Contains(ReadFile(dir / "back.po"), "msgid \"Sword\"\nmsgstr \"剑\"\n"));
  EXPECT_TRUE(Contains(ReadFile(dir / "back.po"), "#~ msgid \"Stage 1234x\"\n"));
}

TEST(HmrdictBridge, ReadyDropsUntranslatedAndUnifies) {
  TempDir dir;
  WriteFile(dir / "d.txt", TxtBody({{"Light", "\xB9\xE2", "a"},
                                    {"Open", "", "b"},
                                    {"Light", "", "c"},
                                    {"Dark", "\xB0\xB5", "d"}}));
  RunResult r = RunHmrdict({"ready", "d.txt", "r.txt"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << Shown(r);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadFile(dir / "r.txt"),
            TxtFile({{"Dark", "\xB0\xB5", "d"}, {"Light", "\xB9\xE2", "a"}}, kFixedHeaderTime));

  WriteFile(dir / "c.txt", TxtBody({{"Light", "\xB9\xE2", ""}, {"Light", "\xC1\xC1", ""}}));
  r = RunHmrdict({"ready", "c.txt", "r.txt"}, dir.path());
  EXPECT_EQ(r.exitCode, 1) << Shown(r);
  EXPECT_EQ(r.out, Lines("Conflict: \"Light\" has 2 translations; the first is taken: \"光\"\n"
                         "  also: \"亮\"\n"));
  EXPECT_EQ(ReadFile(dir / "r.txt"), TxtFile({{"Light", "\xB9\xE2", ""}}, kFixedHeaderTime));
}

// A record whose remark took in a marker line still loads as X -> "Evil"; like the
// injections, export, merge and ready leave it out and name it, so it never comes back clean.
TEST(HmrdictBridge, DamagedRecordsAreLeftOutAndNamed) {
  TempDir dir;
  WriteFile(dir / "d.txt", TxtBody({{"X", "Evil", "00000010h\r\ntarnu_res_ENG_End"},
                                    {"Fine", "\xB9\xE2", "00000020h"}}));
  ASSERT_EQ(RunHmrdict({"check", "d.txt"}, dir.path()).exitCode, 1) << "check flags it";
  const std::string named = "hmrdict: d.txt: record 00000000 left out: a text of it holds a marker";
  const std::vector<std::vector<std::string>> commands = {
      {"export", "d.txt", "out.csv"},        {"export", "d.txt", "out.po"},
      {"ready", "d.txt", "out.txt"},         {"merge", "d.txt", "d.txt", "out.txt"},
      {"merge", "d.txt", "d.txt", "out.po"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0] + " " + args.back());
    const RunResult r = RunHmrdict(args, dir.path());
    EXPECT_EQ(r.exitCode, 0) << Shown(r);
    EXPECT_TRUE(Contains(r.err, named)) << Shown(r);
    const std::string out = ReadFile(dir / args.back());
    EXPECT_FALSE(Contains(out, "Evil")) << out;
    EXPECT_TRUE(Contains(out, "Fine")) << out;
  }
  // What goes back into a dictionary from an export holds the sound entry alone.
  ASSERT_EQ(RunHmrdict({"export", "d.txt", "out.csv"}, dir.path()).exitCode, 0);
  ASSERT_EQ(RunHmrdict({"import", "out.csv", "t.txt"}, dir.path()).exitCode, 0);
  EXPECT_EQ(ReadFile(dir / "t.txt"),
            TxtFile({{"Fine", "\xB9\xE2", "00000020h"}}, kFixedHeaderTime));
}

// export over a filled file: refused in one line, exit 1; --replace (export's alone) replaces it
// and names the copy kept.
TEST(HmrdictBridge, ExportReplacesAFilledFileOnlyWhenTold) {
  TempDir dir;
  WriteFile(dir / "d.txt", TxtFile({{"Light", "\xB9\xE2", ""}}, kFixedHeaderTime));
  WriteFile(dir / "new.txt", TxtFile({{"Light", "", ""}}, kFixedHeaderTime));
  ASSERT_EQ(RunHmrdict({"export", "d.txt", "t.po"}, dir.path()).exitCode, 0);
  const Bytes filled = ReadFile(dir / "t.po");
  RunResult r = RunHmrdict({"export", "new.txt", "t.po"}, dir.path());
  EXPECT_EQ(r.exitCode, 1) << Shown(r);
  EXPECT_EQ(r.err, Lines("hmrdict: t.po: it holds 1 translation, which the export would replace: "
                         "carry it into the new texts with \"hmrdict merge t.po new.txt OUT\", "
                         "or give --replace to replace it, keeping it as t.before-DATE.po; "
                         "nothing written\n"));
  EXPECT_EQ(ReadFile(dir / "t.po"), filled);
  r = RunHmrdict({"sort", "--replace", "d.txt", "s.txt"}, dir.path());
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), Lines("hmrdict: sort takes no --replace\n"));

  r = RunHmrdict({"export", "--replace", "new.txt", "t.po"}, dir.path());
  EXPECT_EQ(r.exitCode, 0) << Shown(r);
  const std::string prefix = "hmrdict: t.po replaced; the old file (1 translation) is kept as ";
  ASSERT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
  const std::string kept = r.err.substr(prefix.size(), r.err.find_first_of("\r\n") - prefix.size());
  EXPECT_EQ(ReadFile(dir / kept), filled) << kept;
}

TEST(HmrdictBridge, CheckFindsWhatTheGameCannotShow) {
  struct Case {
    const char* name;
    TxtEntry entry;
    std::string report;  // empty: nothing to report
  };
  const Case cases[] = {
      {"a lead byte alone", {"Light", "\xB9", ""}, "not valid CP936 text"},
      {"UTF-8", {"Light", "\xE5\x85\x89", ""}, "look like UTF-8 text"},
      {"U+FFFD", {"Light", "\xEF\xBF\xBD\xEF\xBF\xBD", ""}, "hold the bytes EF BF BD"},
      {"question marks", {"Light", "??", ""}, "hold a run of '?'"},
      {"question marks of the game text", {"What??", "\xCA\xC7??", ""}, ""},
      {"lost token", {"Got %d coins\\n", "\xB5\xC3\\n", ""}, "\"Got %d coins\\n\": missing %d"},
      {"added token", {"Hi <b>you</b>", "<b>\xC4\xE3</b>{0}%s", ""}, ": added {0} %s"},
      {"moved tokens", {"%s has {0}", "{0}%s", ""}, ""},
      {"swapped conversions",
       {"%s x%d", "%d %s", ""},
       "\"%s x%d\": argument 1 is %d in the translation and %s in the game text"},
      {"numbered conversions", {"%s x%d", "%2$d %1$s", ""}, ""},
      {"a size lost", {"%ld pt", "%d", ""}, "argument 1 is %d in the translation and %ld"},
      {"a trail byte that is a backslash", {"A", "\x81\x5Cn", ""}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "d.txt", TxtBody({c.entry}));
    const RunResult r = RunHmrdict({"check", dir / "d.txt"});
    if (c.report.empty()) {
      EXPECT_EQ(r.exitCode, 0) << Shown(r);
    } else {
      EXPECT_EQ(r.exitCode, 1) << Shown(r);
      EXPECT_TRUE(Contains(r.out, c.report)) << Shown(r);
      EXPECT_TRUE(Contains(r.out, "  record 00000000: ")) << Shown(r);
    }
  }

  // The escape in which a byte that is no character shows is no {0}-style token.
  TempDir escaped;
  WriteFile(escaped / "d.txt", TxtBody({{"Light {0}", "\x82 {0}", ""}}));
  const RunResult byte = RunHmrdict({"check", escaped / "d.txt"});
  EXPECT_TRUE(Contains(byte.out, "not valid CP936 text")) << Shown(byte);
  EXPECT_FALSE(Contains(byte.out, "added")) << Shown(byte);

  TempDir dir;
  Bytes lf = TxtBody({{"Light", "", ""}});
  for (size_t at = lf.find("\r\n"); at != Bytes::npos; at = lf.find("\r\n")) lf.erase(at, 1);
  WriteFile(dir / "lf.txt", lf);
  RunResult r = RunHmrdict({"check", dir / "lf.txt"});
  EXPECT_EQ(r.exitCode, 1) << Shown(r);
  EXPECT_TRUE(Contains(
      r.out, "Problem: 7 marker lines end in LF alone instead of CR LF (the first: line 2;"))
      << Shown(r);

  // Shift-JIS text is right for a game in code page 932.
  WriteFile(dir / "sjis.txt", TxtBody({{"Test", "\x83\x65\x83\x58\x83\x67", ""}}));
  r = RunHmrdict({"check", "--encoding", "932", dir / "sjis.txt"});
  EXPECT_EQ(r.exitCode, 0) << Shown(r);
}

TEST(HmrdictBridge, CommandLine) {
  TempDir dir;
  WriteFile(dir / "d.txt", TxtBody({{"a", "", ""}}));
  // A file of the wrong kind, or a folder, is named in one line, without the usage.
  std::filesystem::create_directory(dir / "out");
  const std::pair<std::vector<std::string>, std::string> oneThing[] = {
      {{"export", "d.txt", "out.xls"},
       "hmrdict: out.xls: export writes a .po, a .csv or an .xlf file (by its extension)\n"},
      {{"export", "d.txt", "out"},
       "hmrdict: out is a folder; export writes a .po, a .csv or an .xlf file (by its extension): "
       "name "
       "the file, such as out/strings.po\n"},
      {{"import", "d.txt", "out.txt"},
       "hmrdict: d.txt: import reads a .po, a .csv or an .xlf file\n"},
      {{"export", "--copy-source", "d.txt", "out.po"},
       "hmrdict: out.po: --copy-source gives the untranslated units of an .xlf output a copy of "
       "their game text as their target; a PO, CSV or TXT file has no mark for it\n"},
      {{"merge", "d.txt", "d.txt", "m.txt", "--copy-source"},
       "hmrdict: m.txt: --copy-source gives the untranslated units of an .xlf output a copy of "
       "their game text as their target; a PO, CSV or TXT file has no mark for it\n"},
  };
  for (const auto& [args, line] : oneThing) {
    const RunResult r = RunHmrdict(args, dir.path());
    EXPECT_EQ(r.exitCode, 2) << Shown(r);
    EXPECT_EQ(r.err, Lines(line)) << Shown(r);
  }
  const std::vector<std::vector<std::string>> wrong = {
      {"export", "--fuzzy", "d.txt", "out.po"},
      {"export", "d.txt", "out.po", "--encoding", "no-such-encoding"},
      {"merge", "d.txt", "d.txt"},
      {"sort", "--encoding=936", "d.txt", "x.txt"},
      {"check", "--frobnicate", "d.txt"},
      {"import", "--copy-source", "in.xlf", "out.txt"},
  };
  for (const auto& args : wrong) {
    const RunResult r = RunHmrdict(args, dir.path());
    EXPECT_EQ(r.exitCode, 2) << Shown(r);
    EXPECT_TRUE(Contains(r.err, "Usage: hmrdict")) << Shown(r);
  }
  // A known encoding that cannot serve says why, not that it is unknown.
  RunResult r = RunHmrdict({"export", "--encoding", "500", "d.txt", "out.po"}, dir.path());
  EXPECT_EQ(r.exitCode, 2) << Shown(r);
  EXPECT_TRUE(Contains(r.err, "hmrdict: encoding '500' is refused as not ASCII-compatible"))
      << Shown(r);
  // A CSV made by hand, without the check column, is read with a warning.
  TempDir hand;
  WriteFile(hand / "hand.csv", "source,translation\nLight,光\n");
  r = RunHmrdict({"import", "hand.csv", "hand.txt"}, hand.path());
  EXPECT_EQ(r.exitCode, 0) << Shown(r);
  EXPECT_TRUE(Contains(r.err,
                       "hmrdict: hand.csv: no \"check\" column, so its sources cannot "
                       "be checked"))
      << Shown(r);
  // --copy-source reaches the XLIFF writer from export and from merge, wherever it stands.
  TempDir copying;
  WriteFile(copying / "d.txt", TxtBody({{"a", "", ""}}));
  const std::pair<std::vector<std::string>, const char*> copyingRuns[] = {
      {{"export", "--copy-source", "d.txt", "e.xlf"}, "e.xlf"},
      {{"merge", "d.txt", "d.txt", "m.xlf", "--copy-source"}, "m.xlf"},
  };
  for (const auto& [args, output] : copyingRuns) {
    r = RunHmrdict(args, copying.path());
    EXPECT_EQ(r.exitCode, 0) << Shown(r);
    EXPECT_TRUE(Contains(ReadFile(copying / output),
                         "hmr:copied=\"yes\">\n        <source>a</source>\n"
                         "        <target>a</target>\n"))
        << output;
  }
  r = RunHmrdict({"import", "missing.po", "out.txt"}, dir.path());
  EXPECT_EQ(r.exitCode, 1) << Shown(r);
  EXPECT_TRUE(Contains(r.err, "cannot read missing.po")) << Shown(r);
  WriteFile(dir / "bad.po", "msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[0] \"\"\n");
  r = RunHmrdict({"import", "bad.po", "out.txt"}, dir.path());
  EXPECT_EQ(r.exitCode, 1) << Shown(r);
  EXPECT_TRUE(Contains(r.err, "bad.po:1: a plural unit (msgid_plural)")) << Shown(r);
  EXPECT_EQ(testing_support::ListFilesRecursive(dir.path()),
            (std::vector<std::string>{"bad.po", "d.txt"}));
  EXPECT_FALSE(FileExists(dir / "out.txt"));
}

}  // namespace
