// `hmrtext scan` at the command line: its exit codes, its project on standard output, its lines
// on standard error, and Chinese names through the whole way from scan to extract-all.

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/command_line.h"
#include "app/console.h"
#include "fixtures/package_writer.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;

// A script of two strings. Both texts are 8 letters padded with four NULs to the 12 bytes that the
// number before them gives, so a changed text needs its number changed too. The first text starts
// at byte 16, the second at 36.
const Bytes kScript = "STCM" + Be32(7) + Be32(1) + Be32(12) + B("New Game\0\0\0\0") + Be32(1) +
                      Be32(12) + B("Continue\0\0\0\0");

TEST(ScanCommand, ExitCodesAndLines) {
  TempDir dir;
  WriteFile(dir / "game/a.stcm", kScript);
  WriteFile(dir / "game/b.bin", B("\x01\x02\x03\x04"));
  WriteFile(dir / "other/c.bin", B("\x01\x02"));
  // Code 0 needs a layout found and no file unreadable: game passes although b.bin has none, other
  // fails for want of a single layout, and the last case fails over missing.bin although a.stcm
  // was recognised.
  const struct {
    std::vector<std::string> args;
    int exitCode;
    Bytes err;  // its first line
  } kCases[] = {
      {{"scan"}, 2, "hmrtext: scan takes at least 1 argument"},
      {{"scan", "--encoding"}, 2, "hmrtext: --encoding needs a code page (such as 936)"},
      {{"scan", "--encoding", "none", "game"},
       2,
       "hmrtext: the encoding 'none' is not one this system can convert"},
      {{"scan", "--fast", "game"},
       2,
       "hmrtext: unknown option '--fast' (for a file of that name, put -- before it)"},
      {{"scan", "game", "other"},
       2,
       "hmrtext: scan takes files, or one folder: 'game' is a folder"},
      {{"scan", "game"}, 0, "hmrtext: 'game/a.stcm': script, 2 strings"},
      {{"scan", "--encoding", "932", "other"}, 1, "hmrtext: 'other/c.bin': no layout found"},
      {{"scan", "game/a.stcm", "missing.bin"}, 1, "hmrtext: 'game/a.stcm': script, 2 strings"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args.back());
    const RunResult run = RunHmrtextInProcess(c.args, dir.path());
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.err.substr(0, run.err.find(kEol)), c.err);
    if (c.exitCode == 2) {
      EXPECT_EQ(run.out, "");
    }
  }
  // The last case again, for its whole output: an unreadable file still counts among the 2
  // scanned, and the project for the file that was recognised is written all the same.
  const RunResult run = RunHmrtextInProcess({"scan", "game/a.stcm", "missing.bin"}, dir.path());
  EXPECT_EQ(run.err, Printed("hmrtext: 'game/a.stcm': script, 2 strings\n"
                             "hmrtext: cannot read 'missing.bin': No such file or directory\n"
                             "hmrtext: 2 files scanned (0.0 MB), a layout found in 1\n"));
  EXPECT_NE(run.out.find(Lines("\n[[files]]\nkind = \"script\"\npath = \"game/a.stcm\"\n")),
            Bytes::npos);
}

TEST(ScanCommand, OnAConsoleAProgressLineStandsForTheFilesLines) {
  TempDir dir;
  WriteFile(dir / "a.stcm", kScript);
  WriteFile(dir / "b.bin", B("\x01\x02"));
  const std::string folder = dir.path();
  const char* argv[] = {"hmrtext", "scan", folder.c_str()};
  std::FILE* errors = std::tmpfile();
  std::FILE* out = std::tmpfile();
  ASSERT_NE(errors, nullptr);
  ASSERT_NE(out, nullptr);
  SetErrorStream(errors);
  SetConsoleStream(out);
  // The temporary file is treated as a console from here on, which brings out the progress line in
  // place of the line for each file.
  SetErrorTakenAsConsole(true, 0);
  const int code = RunCommandLine(3, argv);
  // These settings outlive the call, so they are put back before the checks and before the streams
  // are closed; later tests would otherwise write to a closed file.
  SetErrorTakenAsConsole(false);
  SetErrorStream(nullptr);
  SetConsoleStream(nullptr);
  // The position after the last write is the length of the output, so it must be taken before the
  // rewind.
  Bytes err(static_cast<size_t>(std::ftell(errors)), '\0');
  std::rewind(errors);
  err.resize(std::fread(err.data(), 1, err.size(), errors));
  std::fclose(errors);
  std::fclose(out);
  EXPECT_EQ(code, 0);
  // Names are drawn twice. The space after the first b.bin wipes the last letter of the longer
  // a.stcm. The blanks then cover the whole line: 14 for "2 of 2 files: ", the folder, and 6 for
  // "/b.bin", so a folder of 10 characters takes 30.
  EXPECT_EQ(err, "\r1 of 2 files: " + folder + "/a.stcm\r1 of 2 files: " + folder + "/a.stcm" +
                     "\r2 of 2 files: " + folder + "/b.bin \r2 of 2 files: " + folder + "/b.bin" +
                     "\r" + std::string(14 + folder.size() + 6, ' ') + "\r" +
                     "hmrtext: 2 files scanned (0.0 MB), a layout found in 1\n");
}

// A folder with a Chinese name holding a file with one and a package whose member's name is
// code page 936 bytes: the project scan writes finds both again in extract-all.
TEST(ScanCommand, ChineseNamesFromScanToExtractAll) {
  const std::string kScriptUtf8 = "\xE8\x84\x9A\xE6\x9C\xAC";  // 脚本
  const Bytes kScriptGbk = "\xBD\xC5\xB1\xBE";
  TempDir dir;
  const std::string game = kScriptUtf8;
  WriteFile(dir / game + "/" + kScriptUtf8 + ".stcm", kScript);
  WriteFile(dir / game + "/data.pak",
            fixtures::BuildPackage({fixtures::Deflated(kScriptGbk + "\\a.stcm", kScript)}));
  const RunResult scan = RunHmrtext({"scan", game}, dir.path());
  ASSERT_EQ(scan.exitCode, 0) << scan.err;
#ifdef _WIN32
  const std::string member = kScriptUtf8 + "/a.stcm";  // as a Chinese Windows shows it
#else
  const std::string member = "*/a.stcm";  // its bytes are no UTF-8
#endif
  // For a scanned folder the paths are relative to that folder, without its name, so the project
  // has to be saved inside it, as is done below.
  EXPECT_NE(scan.out.find(Lines("package = \"data.pak\"\npath = \"" + member + "\"\n")),
            Bytes::npos)
      << scan.out;
  EXPECT_NE(scan.out.find(Lines("path = \"" + kScriptUtf8 + ".stcm\"\n")), Bytes::npos) << scan.out;
  // Standard error names the member in UTF-8 on either system.
  EXPECT_NE(scan.err.find("data.pak/" + kScriptUtf8 + "/a.stcm': script, 2 strings"), Bytes::npos)
      << scan.err;

  WriteFile(dir / game + "/game.toml", scan.out);
  const RunResult extract = RunHmrtext({"extract-all", game + "/game.toml", "all.txt"}, dir.path());
  EXPECT_EQ(extract.exitCode, 0) << extract.err;
  // Two strings from the loose file and two from the member: the same texts in both files are
  // counted twice, not merged.
  EXPECT_NE(extract.err.find("4 entries from 2 files"), Bytes::npos) << extract.err;
}

}  // namespace
