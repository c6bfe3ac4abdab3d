// inject-all's options at the command line: the strings left untranslated after the fit rows,
// the fit report in a file of its own, the counts without the empty strings, and the dry run
// giving import's warnings of the translations it would write.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using namespace testing_support;

// Slots of 8 bytes (rooms of 7): translated, empty, too long, not in the dictionary, and a
// translation that adds a line break and changes the conversion.
struct Game {
  TempDir dir;
  Game() {
    WriteSlotGame(dir, B("de\0\0\0\0\0\0\0\0\0\0\0\0\0\0abc\0\0\0\0\0xyz\0\0\0\0\0%d pt\0\0\0"));
    WriteFile(dir / "dict.txt",
              TxtFile({{"%d pt", "%s\n", ""}, {"abc", "ABCDEFGH", ""}, {"de", "DE", ""}},
                      kFixedHeaderTime));
  }
};

const char kFitRows[] =
    "path\toffset\troom\tbytes\tsource\ttranslation\n"
    "names.bin\t0x10\t7\t8\tabc\tABCDEFGH\n";
const char kUntranslated[] = "\npath\toffset\tuntranslated\nnames.bin\t0x18\txyz\n";
const char kCounts[] =
    "5 strings looked up, 2 translated, 1 not in the dictionary, 1 empty, 1 too long";

TEST(InjectAllOptions, TheDryRunListsWhatStaysUntranslatedAndWarnsAsImport) {
  Game game;
  RunResult run = RunHmrtextInProcess(
      {"inject-all", "--dry-run", "--list-untranslated", "game/game.toml", "dict.txt"},
      game.dir.path());
  EXPECT_EQ(run.exitCode, 1) << run.err;  // one too long
  EXPECT_EQ(run.out, Lines(std::string(kFitRows) + kUntranslated));
  EXPECT_EQ(run.err, Lines(std::string("hmrtext: 'names.bin': ") + kCounts +
                           "\nhmrtext: 'dict.txt': record 00000000 \"%d pt\": format tokens "
                           "missing %d; added %s; the translation has 1 line breaks where the "
                           "game text has 0\nhmrtext: 1 file: " +
                           kCounts + "; a dry run: nothing written\n"));

  // Without the option the report is as it was; the counts leave the empty string out all the
  // same.
  run = RunHmrtextInProcess({"inject-all", "--dry-run", "game/game.toml", "dict.txt"},
                            game.dir.path());
  EXPECT_EQ(run.out, Lines(kFitRows));
}

// A build script's gate: "--dry-run" last is the dry run, never a real run into a folder of
// that name that exits 0 with translations too long.
TEST(InjectAllOptions, OptionsAndTheDryRunMayStandAnywhere) {
  Game game;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"inject-all", "game/game.toml", "dict.txt", "--dry-run",
                                 "--list-untranslated"},
        {"inject-all", "game/game.toml", "--list-untranslated", "dict.txt", "--dry-run"}}) {
    const RunResult run = RunHmrtextInProcess(args, game.dir.path());
    EXPECT_EQ(run.exitCode, 1) << run.err;  // one too long
    EXPECT_EQ(run.out, Lines(std::string(kFitRows) + kUntranslated));
  }
  EXPECT_EQ(ListFilesRecursive(game.dir.path()),
            (std::vector<std::string>{"dict.txt", "game/game.toml", "game/names.bin"}));
  const RunResult run = RunHmrtextInProcess(
      {"inject-all", "game/game.toml", "dict.txt", "out", "--list-untranslated"}, game.dir.path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadFile(game.dir / "out/hmrtext-fit.tsv"), std::string(kFitRows) + kUntranslated);
}

TEST(InjectAllOptions, TheReportCanLieOutsideTheOutputFolder) {
  Game game;
  RunResult run = RunHmrtextInProcess({"inject-all", "game/game.toml", "--report", "fit/report.tsv",
                                       "--list-untranslated", "dict.txt", "out"},
                                      game.dir.path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ListFilesRecursive(game.dir / "out"), (std::vector<std::string>{"names.bin"}));
  EXPECT_EQ(ReadFile(game.dir / "fit/report.tsv"), std::string(kFitRows) + kUntranslated);
  EXPECT_EQ(run.err, Lines(std::string("hmrtext: 'names.bin': ") + kCounts + "\nhmrtext: 1 file: " +
                           kCounts + "; the too long ones are in 'fit/report.tsv'\n"));
  // Only the dry run gives import's warnings: inject-all's lines are as they were.

  // Without the list the strings are only counted, to the same figures.
  run = RunHmrtextInProcess({"inject-all", "game/game.toml", "dict.txt", "out3"}, game.dir.path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, Lines(std::string("hmrtext: 'names.bin': ") + kCounts + "\nhmrtext: 1 file: " +
                           kCounts + "; the too long ones are in 'out3/hmrtext-fit.tsv'\n"));

  // With --report FILE the dry run writes the report there, not on standard output.
  run = RunHmrtextInProcess(
      {"inject-all", "--dry-run", "--report", "dry.tsv", "game/game.toml", "dict.txt"},
      game.dir.path());
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ReadFile(game.dir / "dry.tsv"), kFitRows);

  const struct {
    std::vector<std::string> args;
    Bytes err;  // its first line
  } kWrong[] = {
      {{"inject-all", "--bogus", "game/game.toml", "dict.txt", "out2"},
       "hmrtext: unknown option '--bogus' (for a file of that name, put -- before it)"},
      {{"inject-all", "game/game.toml", "dict.txt", "out2", "--dryrun"},
       "hmrtext: unknown option '--dryrun'; did you mean --dry-run?"},
      {{"inject-all", "game/game.toml", "dict.txt", "out2", "--report"},
       "hmrtext: inject-all: --report needs its FILE"},
      {{"inject-all", "--report", "game/names.bin", "game/game.toml", "dict.txt", "out2"},
       "hmrtext: 'game/names.bin' is an input of the run, which its output may not replace; "
       "choose a place of its own"},
  };
  for (const auto& c : kWrong) {
    SCOPED_TRACE(c.args[1]);
    run = RunHmrtextInProcess(c.args, game.dir.path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err.substr(0, run.err.find(kEol)), c.err);
  }
  EXPECT_FALSE(FileExists(game.dir / "out2"));
}

}  // namespace
