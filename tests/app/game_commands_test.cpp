// The whole-game commands at the command line: exit codes, the fit report on standard output,
// and the lines that say what went wrong.

#include <cstdio>
#include <regex>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "app/command_line.h"
#include "app/console.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;

const Bytes kSlots = B("abc\0\0\0\0\0de\0\0\0\0\0\0");
const char kProject[] =
    "[[files]]\nkind = \"slots\"\npath = \"names.bin\"\nstride = 8\nstart = 0\n";

// A game folder "game" with a slot table and a dictionary that translates both its strings.
struct Folder {
  TempDir dir;
  explicit Folder(const Bytes& abc = "ABCDEFG") {
    std::filesystem::create_directories(PathOf(dir / "game"));
    WriteFile(dir / "game/names.bin", kSlots);
    WriteFile(dir / "game/game.toml", kProject);
    WriteFile(dir / "dict.txt", TxtFile({{"abc", abc, ""}, {"de", "DE", ""}}, kFixedHeaderTime));
  }
};

TEST(GameCommands, InjectAllAndItsDryRun) {
  Folder fits;
  RunResult run =
      RunHmrtextInProcess({"inject-all", "game/game.toml", "dict.txt", "out"}, fits.dir.path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ReadFile(fits.dir / "out/names.bin"), B("ABCDEFG\0DE\0\0\0\0\0\0"));
  EXPECT_EQ(ReadFile(fits.dir / "out/hmrtext-fit.tsv"),
            "path\toffset\troom\tbytes\tsource\ttranslation\n");
  EXPECT_EQ(run.err, Lines("hmrtext: 'names.bin': 2 strings looked up, 2 translated, 0 not in the "
                           "dictionary, 0 too long\n"
                           "hmrtext: 1 file: 2 strings looked up, 2 translated, 0 not in the "
                           "dictionary, 0 too long; fit report 'out/hmrtext-fit.tsv'\n"));
  EXPECT_FALSE(FileExists(fits.dir / "log.log"));

  // One byte too long: inject-all is done all the same, its dry run fails as a gate.
  Folder tooLong("ABCDEFGH");
  run = RunHmrtextInProcess({"inject-all", "--dry-run", "game/game.toml", "dict.txt"},
                            tooLong.dir.path());
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(run.out, Lines("path\toffset\troom\tbytes\tsource\ttranslation\n"
                           "names.bin\t0x0\t7\t8\tabc\tABCDEFGH\n"));
  EXPECT_EQ(ListFilesRecursive(tooLong.dir.path()),
            (std::vector<std::string>{"dict.txt", "game/game.toml", "game/names.bin"}));
  run =
      RunHmrtextInProcess({"inject-all", "game/game.toml", "dict.txt", "out"}, tooLong.dir.path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(
      ReadFile(tooLong.dir / "out/hmrtext-fit.tsv"),
      "path\toffset\troom\tbytes\tsource\ttranslation\nnames.bin\t0x0\t7\t8\tabc\tABCDEFGH\n");
}

TEST(GameCommands, WrongCommandLinesAndProjectFiles) {
  Folder folder;
  WriteFile(folder.dir / "bad.toml", "[[files]]\nkind = \"slot\"\npath = \"names.bin\"\n");
  WriteFile(folder.dir / "none.toml", "[[files]]\nkind = \"records\"\npath = \"*.tbl\"\n");
  WriteFile(folder.dir / "deep.toml",
            "[[files]]\nkind = \"slots\"\npath = \"**/*.bin\"\nstride = 8\nstart = 0\n");
  const struct {
    std::vector<std::string> args;
    int exitCode;
    Bytes err;  // its first line
  } kCases[] = {
      {{"inject-all", "game/game.toml", "dict.txt"},
       2,
       "hmrtext: inject-all takes 3 arguments, 2 given"},
      {{"inject-all", "--dry-run", "game/game.toml", "dict.txt", "out"},
       2,
       "hmrtext: inject-all --dry-run takes 2 arguments, 3 given"},
      {{"extract-all", "bad.toml", "all.txt"},
       2,
       "hmrtext: 'bad.toml': line 2, column 8: unknown kind 'slot' in entry 1 of [[files]] "
       "(known: records, slots, packed, script)"},
      {{"extract-all", "none.toml", "all.txt"},
       1,
       "hmrtext: '*.tbl': the pattern '*.tbl' of entry 1 (line 1) matches no file"},
      {{"inject-all", "game/game.toml", "dict.txt", "game"},
       2,
       "hmrtext: 'game' lies where the path 'names.bin' of entry 1 (line 1) finds game files: the "
       "next run would take the patched copies for game files; choose an OUTDIR outside the "
       "game's folder, or one that no path of the project reaches"},
      {{"inject-all", "deep.toml", "dict.txt", "game/patched"},
       2,
       "hmrtext: 'game/patched' lies where the pattern '**/*.bin' of entry 1 (line 1) finds game "
       "files: the next run would take the patched copies for game files; choose an OUTDIR "
       "outside the game's folder, or one that no path of the project reaches"},
      {{"inject-all", "game/game.toml", "dict.txt", "game/../game/./"},
       2,
       "hmrtext: 'game/../game/./' lies where the path 'names.bin' of entry 1 (line 1) finds game "
       "files: the next run would take the patched copies for game files; choose an OUTDIR "
       "outside the game's folder, or one that no path of the project reaches"},
      {{"inject-all", "--report", "dict.txt", "game/game.toml", "dict.txt", "out"},
       2,
       "hmrtext: 'dict.txt' is an input of the run, which its output may not replace; choose a "
       "place of its own"},
      {{"extract-all", "game/game.toml", "game/names.bin"},
       2,
       "hmrtext: 'game/names.bin' is an input of the run, which its output may not replace; choose "
       "a place of its own"},
      {{"inject-all", "game/game.toml", "missing.txt", "out"},
       1,
       Printed("hmrtext: cannot read 'missing.txt': No such file or directory")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const RunResult run = RunHmrtextInProcess(c.args, folder.dir.path());
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.err.substr(0, run.err.find(kEol)), c.err);
    EXPECT_EQ(run.out, "");
  }
  EXPECT_FALSE(FileExists(folder.dir / "out"));
  EXPECT_EQ(ReadFile(folder.dir / "game/names.bin"), kSlots);
}

// extract-all over a translated dictionary: refused in one line, exit 1; with --replace done,
// its summary naming the copy it kept.
TEST(GameCommands, ExtractAllReplacesATranslatedDictionaryOnlyWhenTold) {
  Folder folder;
  const Bytes old = ReadFile(folder.dir / "dict.txt");
  RunResult run =
      RunHmrtextInProcess({"extract-all", "game/game.toml", "dict.txt"}, folder.dir.path());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err,
            Lines("hmrtext: 'dict.txt': it holds 2 translated entries, which a new dictionary "
                  "would replace: extract into a new file and carry the translations over with "
                  "\"hmrdict merge dict.txt NEW.txt OUT.txt\", or give --replace to replace it, "
                  "keeping it as dict.before-DATE.txt; nothing written\n"));
  EXPECT_EQ(ReadFile(folder.dir / "dict.txt"), old);

  run = RunHmrtextInProcess({"extract-all", "--replace", "game/game.toml", "dict.txt"},
                            folder.dir.path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "");
  const std::string last = run.err.substr(run.err.find("hmrtext: 2 entries"));
  std::smatch kept;
  ASSERT_TRUE(std::regex_match(
      last, kept,
      std::regex("hmrtext: 2 entries from 1 file written to 'dict\\.txt'; the old file \\(2 "
                 "translated entries\\) kept as '(dict\\.before-[0-9]{8}-[0-9]{6}\\.txt)'\r?\n")))
      << last;
  EXPECT_EQ(ReadFile(folder.dir / kept[1].str()), old);
}

TEST(GameCommands, ExportWithTheRoomsOfAProject) {
  Folder folder;
  RunResult run = RunHmrdict({"export", "--project", "game/game.toml", "dict.txt", "rooms.csv"},
                             folder.dir.path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadFile(folder.dir / "rooms.csv"),
            "\xEF\xBB\xBFsource,translation,locations,bytes,fuzzy,other translations,check,room\r\n"
            "\"abc\",\"ABCDEFG\",\"\",3,,\"\",#352441C2,7\r\n"
            "\"de\",\"DE\",\"\",2,,\"\",#7D90298B,7\r\n");
  run = RunHmrdict({"export", "--project", "game/game.toml", "dict.txt", "rooms.po"},
                   folder.dir.path());
  EXPECT_NE(ReadFile(folder.dir / "rooms.po").find("#. 3 bytes in the game\n#. room: 7 bytes\n"),
            std::string::npos);
  run = RunHmrdict({"export", "--project", "missing.toml", "dict.txt", "rooms.po"},
                   folder.dir.path());
  EXPECT_EQ(run.exitCode, 2);
  run =
      RunHmrdict({"import", "--project", "game/game.toml", "rooms.po", "x.txt"}, folder.dir.path());
  EXPECT_EQ(run.exitCode, 2);
}

// inject-all of folder's game/game.toml with its dict.txt into out, in process, with standard
// error taken as a console of the given width: the exit code and what the console was sent.
std::pair<int, Bytes> InjectAllOnAConsole(const Folder& folder, unsigned columns) {
  const std::string project = folder.dir / "game/game.toml";
  const std::string dict = folder.dir / "dict.txt";
  const std::string out = folder.dir / "out";
  const char* argv[] = {"hmrtext", "inject-all", project.c_str(), dict.c_str(), out.c_str()};
  std::FILE* errors = std::tmpfile();
  if (errors == nullptr) return {-1, "no temporary file"};
  SetErrorStream(errors);
  SetErrorTakenAsConsole(true, columns);
  const int code = RunCommandLine(5, argv);
  SetErrorTakenAsConsole(false);
  SetErrorStream(nullptr);
  Bytes err(static_cast<size_t>(std::ftell(errors)), '\0');
  std::rewind(errors);
  err.resize(std::fread(err.data(), 1, err.size(), errors));
  std::fclose(errors);
  return {code, err};
}

// On a console one progress line is redrawn in place of the files' summary lines; a problem
// clears it for a line of its own, and the total stays.
TEST(GameCommands, OnAConsoleAProgressLineStandsForTheSummaryLines) {
  Folder folder;
  const std::string game = folder.dir / "game";
  WriteFile(game + "/b.bin", kSlots);
  WriteFile(game + "/x.stcm", "not a script");
  WriteFile(game + "/game.toml",
            "[[files]]\nkind = \"slots\"\npath = \"*.bin\"\nstride = 8\nstart = 0\n"
            "[[files]]\nkind = \"script\"\npath = \"x.stcm\"\n");
  const std::string out = folder.dir / "out";
  const auto [code, err] = InjectAllOnAConsole(folder, 0);

  EXPECT_EQ(code, 1);
  // Each draw blanks the one before, and ends with the cursor behind its text.
  EXPECT_EQ(err,
            "\r1 of 3 files: b.bin\r1 of 3 files: b.bin"
            "\r2 of 3 files: names.bin\r2 of 3 files: names.bin"
            "\r" +
                std::string(23, ' ') +
                "\r"
                "hmrtext: '" +
                game +
                "/x.stcm': not an STCM script (it does not begin with \"STCM\")\n"
                "\r3 of 3 files: x.stcm\r3 of 3 files: x.stcm"
                "\r" +
                std::string(20, ' ') +
                "\r"
                "hmrtext: 2 files: 4 strings looked up, 4 translated, 0 not in the dictionary, "
                "0 too long; fit report '" +
                out + "/hmrtext-fit.tsv'\n");
  EXPECT_EQ(ReadFile(folder.dir / "out/b.bin"), B("ABCDEFG\0DE\0\0\0\0\0\0"));
}

// A progress line wider than the console would wrap, and a wrapped line cannot be drawn over: the
// file's path gives way from its start, counted in the columns its characters take (two for a
// Chinese one), and the line is blanked by those columns, not by its bytes.
TEST(GameCommands, AProgressLineIsCutToTheConsolesWidth) {
  Folder folder;
  const std::string game = folder.dir / "game";
  std::string name;
  for (int i = 0; i < 20; ++i) name += "\xE9\x95\xBF";  // U+957F, two columns
  WriteFile(game + "/" + name + ".bin", kSlots);
  WriteFile(game + "/game.toml",
            "[[files]]\nkind = \"slots\"\npath = \"*.bin\"\nstride = 8\nstart = 0\n");
  const auto [code, err] = InjectAllOnAConsole(folder, 30);

  EXPECT_EQ(code, 0) << err;
  // 14 columns of count, 3 of dots, 4 characters of 2 columns and ".bin": 29 of the 30; the
  // line after it is blanked by those 29 columns.
  const std::string shown = "2 of 2 files: ...\xE9\x95\xBF\xE9\x95\xBF\xE9\x95\xBF\xE9\x95\xBF.bin";
  const std::string first = "1 of 2 files: names.bin";
  EXPECT_EQ(err.substr(0, err.find("hmrtext: ")), "\r" + first + "\r" + first + "\r" + shown +
                                                      "\r" + shown + "\r" + std::string(29, ' ') +
                                                      "\r");
}

}  // namespace
