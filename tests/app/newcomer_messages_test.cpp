// The first line a newcomer's slip gets says what is wrong and what to do: a game file, UTF-16
// text or a translator's file given where a dictionary goes, a dictionary or other file given
// where the project goes, "[files]" for "[[files]]".

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

using namespace testing_support;

constexpr char kNotADictionary[] =
    "not a TXT dictionary: it does not begin with a dictionary's header line and holds no record "
    "(is it a game file, given in the dictionary's place?)";
constexpr char kUtf16[] =
    "UTF-16 text (as Notepad's \"Unicode\" saves it), not a TXT dictionary, which holds the game's "
    "own bytes: save it again in the game's encoding (for GBK: \"ANSI\" in Notepad on a Chinese "
    "Windows, or iconv -f UTF-16 -t GBK)";
constexpr char kProjectNeeds[] =
    "a project file is TOML text with one [[files]] table for each group of files, each with its "
    "kind and path (see the sample game.toml)";

// The text as UTF-16, little-endian, of ASCII alone.
Bytes Utf16(const Bytes& ascii, bool byteOrderMark) {
  Bytes wide = byteOrderMark ? Bytes("\xFF\xFE") : Bytes();
  for (const char c : ascii) {
    wide += c;
    wide += '\0';
  }
  return wide;
}

TEST(NewcomerMessages, WhatIsGivenForTheDictionaryOrTheProjectIsNamed) {
  const Bytes dict = TxtFile({{"Sword", "Blade", ""}}, kFixedHeaderTime);
  const Bytes slots = B("Sword\0\0\0Shield\0\0");
  const struct {
    bool hmrdict;
    std::vector<std::string> args;
    int exitCode;
    std::string line;       // the whole of standard error, one line (the parser's words aside)
    std::string tail = "";  // after the parser's words
  } kCases[] = {
      // TXT and OUT swapped: the game file is no dictionary, and nothing else is said of it.
      {false,
       {"6", "slots.bin", "8", "0", "out.bin", "dict.txt"},
       1,
       "hmrtext: 'out.bin': " + std::string(kNotADictionary)},
      {false,
       {"inject-all", "game.toml", "slots.bin", "patched"},
       1,
       "hmrtext: 'slots.bin': " + std::string(kNotADictionary)},
      {false,
       {"6", "slots.bin", "8", "0", "bom16.txt", "o.bin"},
       1,
       "hmrtext: 'bom16.txt': " + std::string(kUtf16)},
      {false,
       {"6", "slots.bin", "8", "0", "le16.txt", "o.bin"},
       1,
       "hmrtext: 'le16.txt': " + std::string(kUtf16)},
      {true, {"sort", "le16.txt", "s.txt"}, 1, "hmrdict: le16.txt: " + std::string(kUtf16)},
      // A translator's file in the dictionary's place: import makes the dictionary of it.
      {false,
       {"6", "slots.bin", "8", "0", "game.po", "o.bin"},
       1,
       "hmrtext: 'game.po': a PO file, not a TXT dictionary: make the dictionary of its "
       "translations with \"hmrdict import game.po game.txt\" and give that"},
      {true,
       {"ready", "sheet.CSV", "r.txt"},
       1,
       "hmrdict: sheet.CSV: a CSV file, not a TXT dictionary: make the dictionary of its "
       "translations with \"hmrdict import sheet.CSV sheet.txt\" and give that"},
      // The dictionary, or a game file, in the project's place; "[files]" for "[[files]]".
      {false,
       {"inject-all", "dict.txt", "game.toml", "patched"},
       2,
       "hmrtext: 'dict.txt': a TXT dictionary, not a project file: " + std::string(kProjectNeeds) +
           ", and comes before the dictionary"},
      {false,
       {"extract-all", "slots.bin", "all.txt"},
       2,
       "hmrtext: 'slots.bin': line 1, column 6: ",
       "; not a project file: " + std::string(kProjectNeeds)},
      {false,
       {"extract-all", "single.toml", "all.txt"},
       2,
       "hmrtext: 'single.toml': line 6, column 1: ",
       "; each group of files is a table begun with [[files]], in two brackets, not [files]"},
  };
  for (const auto& c : kCases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += " " + arg;
    SCOPED_TRACE(shown);
    TempDir dir;
    WriteFile(dir / "dict.txt", dict);
    WriteFile(dir / "slots.bin", slots);
    WriteFile(dir / "out.bin", slots);
    WriteFile(dir / "bom16.txt", Utf16(dict, true));
    WriteFile(dir / "le16.txt", Utf16(dict, false));
    WriteFile(dir / "game.po", "msgid \"\"\nmsgstr \"\"\n\nmsgid \"Sword\"\nmsgstr \"Blade\"\n");
    WriteFile(dir / "sheet.CSV", "source,translation\nSword,Blade\n");
    WriteFile(dir / "game.toml",
              "[[files]]\nkind = \"slots\"\npath = \"slots.bin\"\nstride = 8\nstart = 0\n");
    WriteFile(dir / "single.toml",
              "[files]\nkind = \"slots\"\npath = \"slots.bin\"\nstride = 8\nstart = 0\n"
              "[files]\nkind = \"records\"\npath = \"r.bin\"\n");
    const std::vector<std::string> before = ListFilesRecursive(dir.path());
    const RunResult run =
        c.hmrdict ? RunHmrdict(c.args, dir.path()) : RunHmrtextInProcess(c.args, dir.path());
    EXPECT_EQ(run.exitCode, c.exitCode);
    if (c.tail.empty()) {
      EXPECT_EQ(run.err, Lines(c.line + "\n"));
    } else {
      EXPECT_EQ(run.err.rfind(c.line, 0), 0u) << run.err;
      EXPECT_TRUE(run.err.ends_with(Lines(c.tail + "\n"))) << run.err;
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
    EXPECT_EQ(ListFilesRecursive(dir.path()), before);
  }
}

TEST(NewcomerMessages, CheckSaysAUtf16DictionaryIsOneAndNoMore) {
  TempDir dir;
  WriteFile(dir / "d.txt", Utf16(TxtFile({{"Sword", "Blade", ""}}, kFixedHeaderTime), true));
  const RunResult run = RunHmrdict({"check", "d.txt"}, dir.path());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, Lines("Problem: d.txt: " + std::string(kUtf16) + ".\n1 problem found.\n"));
  EXPECT_EQ(run.err, "");
}

}  // namespace
