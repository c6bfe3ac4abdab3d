// make-patch and apply-patch at the command line: wrong command lines, exit codes, the lines on
// standard error, and the patcher that --with-tool puts into the patch.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fileio/write_fault.h"
#include "patch/sha256.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// A game of two files, and its translation as inject-all leaves it.
struct Folders {
  TempDir dir;
  Folders() {
    // a.bin differs between orig and patched while b.bin is the same in both, so a patch made from
    // the pair holds one delta and nothing for b.bin.
    WriteFile(dir / "orig/a.bin", "original bytes of a");
    WriteFile(dir / "orig/b.bin", "b stays");
    WriteFile(dir / "patched/a.bin", "translated bytes of a");
    WriteFile(dir / "patched/b.bin", "b stays");
    // The report has no counterpart in orig, so it would be counted as a new file if make-patch
    // did not recognise it.
    WriteFile(dir / "patched/hmrtext-fit.tsv", "path\toffset\troom\tbytes\tsource\ttranslation\n");
    // game starts as a copy of orig, so a patch can be applied and undone there while orig keeps
    // the bytes that make-patch compares.
    fs::copy(PathOf(dir / "orig"), PathOf(dir / "game"), fs::copy_options::recursive);
  }
};

std::string Sha(const Bytes& bytes) {
  return Sha256Of(bytes.data(), bytes.size()).Hex();
}

TEST(PatchCommands, WrongCommandLines) {
  Folders folders;
  const char kMakeUsage[] =
      "usage: hmrtext make-patch ORIGDIR PATCHEDDIR PATCHDIR [--name NAME] [--note TEXT] "
      "[--with-tool]\n";
  const struct {
    std::vector<std::string> args;
    Bytes err;
  } kCases[] = {
      {{"make-patch", "orig", "patched"},
       "hmrtext: make-patch takes 3 folders, 2 given\n" + std::string(kMakeUsage)},
      {{"make-patch", "orig", "patched", "p", "extra"},
       "hmrtext: make-patch takes 3 folders, 4 given\n" + std::string(kMakeUsage)},
      {{"make-patch", "orig", "patched", "p", "--name"},
       "hmrtext: --name needs a text after it\n" + std::string(kMakeUsage)},
      {{"make-patch", "orig", "patched", "p", "--note", "a", "--note", "b"},
       "hmrtext: --note is given twice\n" + std::string(kMakeUsage)},
      {{"make-patch", "orig", "patched", "p", "--force"},
       "hmrtext: unknown option '--force' (for a file of that name, put -- before it)\n" +
           std::string(kMakeUsage)},
      {{"apply-patch", "p"},
       "hmrtext: apply-patch takes 2 arguments, 1 given\nusage: hmrtext apply-patch PATCHDIR "
       "GAMEDIR\n"},
      {{"apply-patch", "--undo", "p", "game", "x"},
       "hmrtext: apply-patch --undo takes 2 arguments, 3 given\nusage: hmrtext apply-patch "
       "--undo PATCHDIR GAMEDIR\n"},
  };
  for (const auto& each : kCases) {
    SCOPED_TRACE(each.args[0] + " " + each.args[1]);
    const RunResult run = RunHmrtextInProcess(each.args, folders.dir.path());
    // Code 2 is for a command line that cannot be carried out as written; a run that starts and
    // then fails gives 1 in the tests below.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, Lines(each.err));
  }
  // Some cases name usable folders and go wrong in an option alone; the absent patch.toml shows
  // that they too stopped before writing a patch.
  EXPECT_FALSE(FileExists(folders.dir / "p/patch.toml"));
}

// The steps share their folders and must keep this order: the patch is made, refused by other,
// stopped on game by a full disk, applied, found already applied, and undone.
TEST(PatchCommands, MakeApplyAgainAndUndoSayWhatTheyDid) {
  Folders folders;
  const std::string& at = folders.dir.path();
  RunResult run = RunHmrtextInProcess(
      {"make-patch", "orig", "patched", "patch", "--name", "Fan translation 1.0"}, at);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "");
  const Bytes delta = ReadFile(folders.dir / "patch/files/a.bin.vcdiff");
  EXPECT_EQ(run.err,
            Lines("hmrtext: 'patched/hmrtext-fit.tsv': inject-all's fit report, not a game "
                  "file: left out of the patch\n"
                  "hmrtext: 1 file changed, 0 new, 1 identical left out; " +
                  std::to_string(delta.size()) + " bytes of deltas in 'patch'\n"));

  // Another version of the game: named with both checksums, nothing written.
  WriteFile(folders.dir / "other/a.bin", "original bytes of A");
  // The changed letter leaves a.bin at 19 bytes, so its size cannot give it away and the checksum
  // has to. The folder also lacks b.bin, which goes unmentioned because the patch left that
  // identical file out.
  run = RunHmrtextInProcess({"apply-patch", "patch", "other"}, at);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err,
            Lines("hmrtext: 'a.bin' is not the version this patch was made for: 19 bytes, "
                  "SHA-256 " +
                  Sha("original bytes of A") + "; the patch needs 19 bytes, SHA-256 " +
                  Sha("original bytes of a") +
                  "\nhmrtext: 'Fan translation 1.0': nothing written: 1 file is not as the "
                  "patch needs\n"));
  EXPECT_EQ(ListFilesRecursive(folders.dir / "other"), std::vector<std::string>{"a.bin"});

  // A full disk: the reason, and the game as it was.
  {
    // The fault lasts as long as this object, so the braces must close before the next
    // apply-patch, which has to succeed. The command runs in this process, where the object lives.
    const WriteFault fault(0);
    run = RunHmrtextInProcess({"apply-patch", "patch", "game"}, at);
  }
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err.substr(0, 23), "hmrtext: cannot write '");
  EXPECT_NE(
      run.err.find(SystemText(SystemError::kDiskFull) + kEol +
                   "hmrtext: 'Fan translation 1.0': not applied; the game is as it was" + kEol),
      Bytes::npos)
      << run.err;
  // Two files and no more: the failed run leaves neither a backup folder nor a partly written file
  // behind.
  EXPECT_EQ(ListFilesRecursive(folders.dir / "game"), (std::vector<std::string>{"a.bin", "b.bin"}));

  run = RunHmrtextInProcess({"apply-patch", "patch", "game"}, at);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> files = ListFilesRecursive(folders.dir / "game");
  // The game's two files and two in the backup folder. This has to be an ASSERT because files[0]
  // is read next.
  ASSERT_EQ(files.size(), 4u);
  // The backup folder's name is not spelled out here but taken from the listing, where it sorts
  // ahead of a.bin: a first entry x/y gives game/x.
  const std::string backup = "game/" + fs::path(files[0]).parent_path().generic_string();
  EXPECT_EQ(run.err,
            Lines("hmrtext: 'Fan translation 1.0': 1 file patched; the originals are in '" +
                  backup + "'\n"));
  EXPECT_EQ(ReadFile(folders.dir / "game/a.bin"), "translated bytes of a");

  run = RunHmrtextInProcess({"apply-patch", "patch", "game"}, at);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err,
            Lines("hmrtext: 'Fan translation 1.0': its file is already patched; nothing to do\n"));

  run = RunHmrtextInProcess({"apply-patch", "--undo", "patch", "game"}, at);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err,
            Lines("hmrtext: 'Fan translation 1.0': 1 original put back from '" + backup + "'\n"));
  // Undo also removes the backup folder, so the listing is back to what it was before the patch.
  EXPECT_EQ(ListFilesRecursive(folders.dir / "game"), (std::vector<std::string>{"a.bin", "b.bin"}));
  EXPECT_EQ(ReadFile(folders.dir / "game/a.bin"), "original bytes of a");

  // orig stands in for a folder that is no patch, since it has no patch.toml. The command line
  // itself is well formed, hence code 1 and not 2.
  run = RunHmrtextInProcess({"apply-patch", "orig", "game"}, at);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, Printed("hmrtext: cannot read 'orig/patch.toml': No such file or "
                             "directory\n"));
}

// The patch carries its own patcher: put into the game folder, one step applies it.
// A patched folder that inject-all is writing, or that a killed run left with files missing, is
// named and fails the run: its patch would pass for the whole translation.
TEST(PatchCommands, MakePatchNamesAFolderAnInjectAllRunHolds) {
  Folders folders;
  WriteFile(folders.dir / "patched/.hmrtext-inject.lock", "");
  const RunResult run =
      RunHmrtextInProcess({"make-patch", "orig", "patched", "patch"}, folders.dir.path());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err.substr(0, run.err.find(kEol)),
            "hmrtext: 'patched': holds .hmrtext-inject.lock: an inject-all run is writing into "
            "it, or one was stopped part way, so files may be missing from the patch; let the run "
            "end, or run inject-all into it again, and make the patch anew");
  // The patch is still written despite exit code 1, so the code and the message are all that tell
  // a caller it may be incomplete. The lock file is not carried into it.
  EXPECT_EQ(ListFilesRecursive(folders.dir / "patch"),
            (std::vector<std::string>{"README.txt", "files/a.bin.vcdiff", "patch.toml"}));
}

TEST(PatchCommands, WithToolThePatchAppliesItselfFromTheGameFolder) {
  Folders folders;
  const std::string& at = folders.dir.path();
  // The patch goes inside the game folder because its scripts apply "." to "..". The tool is run
  // through RunHmrtext, not in this process, as the copy it leaves is compared with HmrtextExe().
  RunResult run = RunHmrtext({"make-patch", "orig", "patched", "game/patch", "--with-tool"}, at);
  ASSERT_EQ(run.exitCode, 0) << run.err;
#ifdef _WIN32
  EXPECT_EQ(ReadFile(folders.dir / "game/patch/hmrtext.exe"), ReadFile(HmrtextExe()));
  // The cd to %~dp0, the script's own folder, makes "." and ".." right wherever it is started
  // from; /d lets it change drive as well.
  EXPECT_EQ(ReadFile(folders.dir / "game/patch/apply.bat"),
            "@echo off\r\nrem Applies this patch to the game folder this folder was put in (the "
            "one above it).\r\ncd /d \"%~dp0\"\r\nhmrtext.exe apply-patch . ..\r\npause\r\n");
  EXPECT_TRUE(FileExists(folders.dir / "game/patch/undo.bat"));
#else
  EXPECT_EQ(ReadFile(folders.dir / "game/patch/hmrtext"), ReadFile(HmrtextExe()));
  const std::string script = folders.dir / "game/patch/apply.sh";
  // The && keeps the patcher from running in the wrong folder if cd fails, and exec makes its exit
  // code the script's own.
  EXPECT_EQ(ReadFile(script),
            "#!/bin/sh\n# Applies this patch to the game folder this folder was put in (the one "
            "above it).\ncd \"$(dirname \"$0\")\" && exec ./hmrtext apply-patch . ..\n");
  EXPECT_NE(fs::status(PathOf(script)).permissions() & fs::perms::owner_exec, fs::perms::none);
  // Started from the temporary root, two levels above the script, so the run finds the patch and
  // the game through the script's own cd.
  run = RunProgram(script, {}, at);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadFile(folders.dir / "game/a.bin"), "translated bytes of a");
  run = RunProgram(folders.dir / "game/patch/undo.sh", {}, at);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadFile(folders.dir / "game/a.bin"), "original bytes of a");
#endif
  EXPECT_NE(ReadFile(folders.dir / "game/patch/README.txt").find("THE EASY WAY"), Bytes::npos);
}

}  // namespace
