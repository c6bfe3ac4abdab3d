// What hmrdict merge keeps of a translator's work: fuzzy drafts carried as fuzzy, translations of
// texts no longer in the game kept (obsolete units, OUT.gone.txt) and taken back when their texts
// come back, across any number of merges.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "exchange/exchange.h"
#include "support/test_support.h"

namespace {

using testing_support::Bytes;
using testing_support::FileExists;
using testing_support::kFixedHeaderTime;
using testing_support::ReadFile;
using testing_support::RunHmrdict;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::TxtBody;
using testing_support::TxtEntry;
using testing_support::TxtFile;
using testing_support::WriteFile;

std::string Shown(const RunResult& r) {
  return "exit " + std::to_string(r.exitCode) + "\nstdout:\n" + r.out + "\nstderr:\n" + r.err;
}

bool Contains(const Bytes& text, const std::string& part) {
  return text.find(part) != Bytes::npos;
}

// An exchange file as its units, sorted: "source | translation[ | fuzzy]", then the gone ones
// as "gone: ...".
std::vector<std::string> Units(const std::string& path) {
  const exchange::ReadResult read =
      exchange::ReadUnits(exchange::FormatOfPath(path), ReadFile(path));
  EXPECT_EQ(read.error, "") << path;
  auto listed = [](const std::vector<exchange::TextUnit>& units, const std::string& lead) {
    std::vector<std::string> out;
    for (const exchange::TextUnit& u : units) {
      out.push_back(lead + u.source + " | " + u.translation + (u.fuzzy ? " | fuzzy" : ""));
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  std::vector<std::string> all = listed(read.units, "");
  for (std::string& unit : listed(read.gone, "gone: ")) all.push_back(std::move(unit));
  return all;
}

// A translator's PO file half done: three drafts (fuzzy, one of them from an earlier merge, with
// the text it was made for), two final translations, one untouched.
const char kDraftedPo[] =
    "msgid \"\"\n"
    "msgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\n"
    "#, fuzzy\n"
    "#| msgid \"Five minutes...\"\n"
    "msgid \"Five more minutes...\"\n"
    "msgstr \"Zzz\"\n"
    "\n"
    "#, fuzzy\n"
    "msgid \"Open the gate\"\n"
    "msgstr \"Gate open\"\n"
    "\n"
    "#, fuzzy\n"
    "msgid \"Old sword\"\n"
    "msgstr \"Old blade\"\n"
    "\n"
    "msgid \"Light\"\n"
    "msgstr \"Glow\"\n"
    "\n"
    "msgid \"Torch\"\n"
    "msgstr \"Flame\"\n"
    "\n"
    "msgid \"Shield\"\n"
    "msgstr \"\"\n";

// The game after an update: one draft's text the same, one changed a little, one gone, and a
// final translation's text gone.
const std::vector<TxtEntry> kUpdated = {{"Five more minutes...", "", ""},
                                        {"Open the door", "", ""},
                                        {"Light", "", ""},
                                        {"Shield", "", ""}};

TEST(HmrdictMergeKeep, FuzzyDraftsStayFuzzyInEveryExchangeFile) {
  for (const std::string extension : {"po", "csv", "xlf"}) {
    for (const bool fuzzyOption : {false, true}) {
      SCOPED_TRACE(extension + (fuzzyOption ? " --fuzzy" : ""));
      TempDir dir;
      WriteFile(dir / "old.po", kDraftedPo);
      WriteFile(dir / "new.txt", TxtBody(kUpdated));
      std::vector<std::string> args = {"merge", "old.po", "new.txt", "m." + extension};
      if (fuzzyOption) args.push_back("--fuzzy");
      const RunResult r = RunHmrdict(args, dir.path());
      ASSERT_EQ(r.exitCode, 0) << Shown(r);
      // The same text: fuzzy with its draft; a close one: fuzzy with the draft; gone: kept,
      // fuzzy. A draft that went to a close text is kept under its own text too.
      EXPECT_EQ(Units(dir / ("m." + extension)),
                (std::vector<std::string>{"Five more minutes... | Zzz | fuzzy", "Light | Glow",
                                          "Open the door | Gate open | fuzzy", "Shield | ",
                                          "gone: Old sword | Old blade | fuzzy",
                                          "gone: Open the gate | Gate open | fuzzy",
                                          "gone: Torch | Flame"}))
          << ReadFile(dir / ("m." + extension));
      if (extension == "po") {
        const Bytes po = ReadFile(dir / "m.po");
        EXPECT_TRUE(Contains(po, "#, fuzzy\n#| msgid \"Open the gate\"\nmsgid \"Open the door\"\n"))
            << po;
        EXPECT_TRUE(Contains(
            po, "#, fuzzy\n#| msgid \"Five minutes...\"\nmsgid \"Five more minutes...\"\n"))
            << po;
        EXPECT_TRUE(Contains(po, "\n#, fuzzy\n#~ msgid \"Old sword\"\n#~ msgstr \"Old blade\"\n"))
            << po;
        EXPECT_TRUE(Contains(po, "\n\n#~ msgid \"Torch\"\n#~ msgstr \"Flame\"\n")) << po;
      }
    }
  }
}

// A TXT dictionary has no fuzzy mark: drafts stay out unless asked for, and the user is told how
// many and how to keep them.
TEST(HmrdictMergeKeep, MergeIntoTxtLeavesDraftsOutUnlessAskedAndSaysSo) {
  TempDir dir;
  WriteFile(dir / "old.po", kDraftedPo);
  WriteFile(dir / "new.txt", TxtBody(kUpdated));
  RunResult r = RunHmrdict({"merge", "old.po", "new.txt", "m.txt"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << Shown(r);
  EXPECT_EQ(ReadFile(dir / "m.txt"), TxtFile({{"Five more minutes...", "", ""},
                                              {"Open the door", "", ""},
                                              {"Light", "Glow", ""},
                                              {"Shield", "", ""}},
                                             kFixedHeaderTime));
  EXPECT_EQ(ReadFile(dir / "m.gone.txt"), TxtFile({{"Torch", "Flame", ""}}, kFixedHeaderTime));
  EXPECT_TRUE(Contains(r.err,
                       "hmrdict: 3 fuzzy translations of old.po left out: a TXT dictionary has "
                       "no fuzzy mark; merge into a .po file to keep them as fuzzy, or give "
                       "--fuzzy to take them as they are"))
      << r.err;

  r = RunHmrdict({"merge", "old.po", "new.txt", "f.txt", "--fuzzy"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << Shown(r);
  EXPECT_EQ(ReadFile(dir / "f.txt"), TxtFile({{"Five more minutes...", "Zzz", ""},
                                              {"Open the door", "", ""},
                                              {"Light", "Glow", ""},
                                              {"Shield", "", ""}},
                                             kFixedHeaderTime));
  EXPECT_EQ(ReadFile(dir / "f.gone.txt"), TxtFile({{"Old sword", "Old blade", ""},
                                                   {"Open the gate", "Gate open", ""},
                                                   {"Torch", "Flame", ""}},
                                                  kFixedHeaderTime));
  EXPECT_FALSE(Contains(r.err, "left out")) << r.err;

  // Where a draft and a final translation are of one text as the injection looks it up, the
  // final one is carried, wherever the draft stands.
  WriteFile(dir / "both.po",
            "#, fuzzy\nmsgid \"Name: \"\nmsgstr \"Draft\"\n\nmsgid \"Name:\"\nmsgstr \"Final\"\n");
  WriteFile(dir / "name.txt", TxtBody({{"Name:", "", ""}}));
  for (const bool fuzzyOption : {false, true}) {
    SCOPED_TRACE(fuzzyOption ? "--fuzzy" : "");
    std::vector<std::string> args = {"merge", "both.po", "name.txt", "n.txt"};
    if (fuzzyOption) args.push_back("--fuzzy");
    r = RunHmrdict(args, dir.path());
    ASSERT_EQ(r.exitCode, 0) << Shown(r);
    EXPECT_EQ(ReadFile(dir / "n.txt"), TxtFile({{"Name:", "Final", ""}}, kFixedHeaderTime));
  }
}

// gettext's msgmerge as the referee on the same files: every unit it keeps with a translation is
// in our file too, with the same fuzzy mark, in the game or gone as msgmerge has it.
TEST(HmrdictMergeKeep, NoUnitMsgmergeKeepsIsLost) {
  const std::string msgmerge = testing_support::FindProgram("msgmerge");
  if (msgmerge.empty()) GTEST_SKIP() << "gettext's tools are not installed (msgmerge)";
  TempDir dir;
  WriteFile(dir / "old.po", kDraftedPo);
  WriteFile(dir / "new.txt", TxtBody(kUpdated));
  ASSERT_EQ(RunHmrdict({"export", "new.txt", "new.pot"}, dir.path()).exitCode, 0);
  const RunResult ref = testing_support::RunProgram(
      msgmerge, {"--quiet", "--previous", "-o", dir / "ref.po", dir / "old.po", dir / "new.pot"});
  ASSERT_EQ(ref.exitCode, 0) << ref.err;
  std::vector<std::string> kept;
  for (const std::string& unit : Units(dir / "ref.po")) {
    if (unit.back() != ' ') kept.push_back(unit);  // not "source | " (untranslated)
  }
  ASSERT_GE(kept.size(), 5u);  // the fixture gives msgmerge something to keep
  for (const bool fuzzyOption : {false, true}) {
    std::vector<std::string> args = {"merge", "old.po", "new.txt", "ours.po"};
    if (fuzzyOption) args.push_back("--fuzzy");
    const RunResult r = RunHmrdict(args, dir.path());
    ASSERT_EQ(r.exitCode, 0) << Shown(r);
    const std::vector<std::string> ours = Units(dir / "ours.po");
    for (const std::string& unit : kept) {
      EXPECT_NE(std::find(ours.begin(), ours.end(), unit), ours.end())
          << unit << (fuzzyOption ? " (--fuzzy)" : "") << "\n"
          << ReadFile(dir / "ours.po") << "\nmsgmerge:\n"
          << ReadFile(dir / "ref.po");
    }
    // And the previous text a draft was made for, as msgmerge keeps it.
    const std::string previous = "#| msgid \"Five minutes...\"\nmsgid \"Five more minutes...\"\n";
    EXPECT_TRUE(Contains(ReadFile(dir / "ref.po"), previous)) << ReadFile(dir / "ref.po");
    EXPECT_TRUE(Contains(ReadFile(dir / "ours.po"), previous)) << ReadFile(dir / "ours.po");
  }
}

// Merging after each game update: Alpha, Beta, Gamma -> Beta, Gamma -> Gamma, Omega -> Alpha,
// Beta, Gamma. Every translation is kept while its text is gone, whatever happened between, and
// taken back when the text comes back; a close text's fuzzy draft meanwhile is kept too.
TEST(HmrdictMergeKeep, TranslationsOfGoneTextsComeBackAfterAnyNumberOfMerges) {
  const std::vector<std::vector<TxtEntry>> versions = {
      {{"Beta", "", ""}, {"Gamma", "", ""}, {"Hello, traveler.", "", ""}},
      {{"Gamma", "", ""}, {"Omega", "", ""}},
      {{"Alpha", "", ""}, {"Beta", "", ""}, {"Gamma", "", ""}, {"Hello, traveller.", "", ""}}};
  struct Mode {
    const char* name;
    const char* extension;
    bool inPlace;  // each merge writes over its OLD; else into a new file beside it
  };
  for (const Mode mode : {Mode{"txt in place", "txt", true}, Mode{"txt chained", "txt", false},
                          Mode{"po in place", "po", true}}) {
    SCOPED_TRACE(mode.name);
    TempDir dir;
    WriteFile(dir / "start.txt", TxtBody({{"Alpha", "A", ""},
                                          {"Beta", "B", ""},
                                          {"Gamma", "G", ""},
                                          {"Hello, traveller.", "Hi", ""}}));
    std::string old = "start.txt";
    for (size_t v = 0; v < versions.size(); ++v) {
      WriteFile(dir / "new.txt", TxtBody(versions[v]));
      const std::string out =
          (mode.inPlace ? "t." : "t" + std::to_string(v) + ".") + std::string(mode.extension);
      const RunResult r = RunHmrdict({"merge", old, "new.txt", out}, dir.path());
      ASSERT_EQ(r.exitCode, 0) << "merge " << v << "\n" << Shown(r);
      old = out;
      if (v == 1 && std::string(mode.extension) == "txt") {
        // Alpha, gone at the first merge, is still kept beside Beta, gone at the second.
        EXPECT_EQ(ReadFile(dir / (mode.inPlace ? "t.gone.txt" : "t1.gone.txt")),
                  TxtFile({{"Alpha", "A", ""}, {"Beta", "B", ""}, {"Hello, traveller.", "Hi", ""}},
                          kFixedHeaderTime));
      }
    }
    if (std::string(mode.extension) == "txt") {
      EXPECT_EQ(ReadFile(dir / old), TxtFile({{"Alpha", "A", ""},
                                              {"Beta", "B", ""},
                                              {"Gamma", "G", ""},
                                              {"Hello, traveller.", "Hi", ""}},
                                             kFixedHeaderTime));
      // Everything kept came back: nothing is left to keep.
      EXPECT_FALSE(FileExists(dir / (mode.inPlace ? "t.gone.txt" : "t2.gone.txt")));
    } else {
      EXPECT_EQ(Units(dir / old), (std::vector<std::string>{"Alpha | A", "Beta | B", "Gamma | G",
                                                            "Hello, traveller. | Hi",
                                                            "gone: Hello, traveler. | Hi | fuzzy"}))
          << ReadFile(dir / old);
    }
  }
}

// What a gone file holds is never given up: one that cannot be read stops the merge before
// anything is written, and a kept translation other than the one carried stays kept.
TEST(HmrdictMergeKeep, AKeptTranslationIsNeverDropped) {
  TempDir dir;
  WriteFile(dir / "old.txt", TxtBody({{"Light", "New glow", ""}}));
  WriteFile(dir / "new.txt", TxtBody({{"Light", "", ""}}));
  WriteFile(dir / "m.gone.txt", "not a dictionary");
  RunResult r = RunHmrdict({"merge", "old.txt", "new.txt", "m.txt"}, dir.path());
  EXPECT_EQ(r.exitCode, 1) << Shown(r);
  EXPECT_TRUE(Contains(r.err, "m.gone.txt")) << r.err;
  EXPECT_FALSE(FileExists(dir / "m.txt"));
  EXPECT_EQ(ReadFile(dir / "m.gone.txt"), "not a dictionary");

  const Bytes kept = TxtBody({{"Light", "Old glow", ""}, {"Dark", "Dusk", ""}});
  WriteFile(dir / "m.gone.txt", kept);
  r = RunHmrdict({"merge", "old.txt", "new.txt", "m.txt"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << Shown(r);
  EXPECT_EQ(ReadFile(dir / "m.txt"), TxtFile({{"Light", "New glow", ""}}, kFixedHeaderTime));
  EXPECT_EQ(ReadFile(dir / "m.gone.txt"), kept);
}

}  // namespace

namespace {

// A translator's PO at OUT: one translation of their own, of a text still in the game.
const char kFilledPo[] =
    "msgid \"\"\n"
    "msgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\n"
    "msgid \"Bow\"\n"
    "msgstr \"Bogen\"\n"
    "\n"
    "msgid \"Arrow\"\n"
    "msgstr \"\"\n";

}  // namespace

// A merge into a translator's filled file that is not its OLD would replace their work: refused
// unless --replace, which keeps the file beside it first. Running the same merge again is not
// refused: its output holds nothing the merge does not carry.
TEST(HmrdictMergeKeep, MergeNeverReplacesAFilledOutputUnasked) {
  TempDir dir;
  WriteFile(dir / "old.txt", TxtFile({{"Bow", "", ""}, {"Arrow", "", ""}}, kFixedHeaderTime));
  WriteFile(dir / "new.txt", TxtFile({{"Bow", "", ""}, {"Arrow", "", ""}}, kFixedHeaderTime));
  WriteFile(dir / "f.po", kFilledPo);
  RunResult r = RunHmrdict({"merge", "old.txt", "new.txt", "f.po"}, dir.path());
  EXPECT_EQ(r.exitCode, 1) << Shown(r);
  EXPECT_TRUE(Contains(r.err,
                       "hmrdict: f.po: it holds 1 translation, which the merge would "
                       "replace: merge into another file, or merge f.po itself as OLD"))
      << r.err;
  EXPECT_EQ(ReadFile(dir / "f.po"), kFilledPo);

  // Its own OLD, and the same merge run twice, are written.
  r = RunHmrdict({"merge", "f.po", "new.txt", "f.po"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << Shown(r);
  r = RunHmrdict({"merge", "old.txt", "new.txt", "m.po"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << Shown(r);
  r = RunHmrdict({"merge", "old.txt", "new.txt", "m.po"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << Shown(r);

  r = RunHmrdict({"merge", "old.txt", "new.txt", "f.po", "--replace"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << Shown(r);
  EXPECT_TRUE(Contains(r.err,
                       "hmrdict: f.po replaced; the old file (1 translation) is kept as "
                       "f.before-"))
      << r.err;
  EXPECT_EQ(Units(dir / "f.po"), (std::vector<std::string>{"Arrow | ", "Bow | "}));
}
