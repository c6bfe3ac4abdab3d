// The patch commands: make-patch writes a patch folder that turns a game's original files into
// the translated ones; apply-patch applies one to a game folder, and undoes it.
#include <string>
#include <string_view>
#include <vector>

#include "app/commands.h"
#include "app/console.h"
#include "fileio/platform.h"
#include "game/whole_game.h"
#include "patch/apply_patch.h"
#include "patch/make_patch.h"

namespace {

// Each command here turns its arguments into one library call (MakePatch, ApplyPatch or
// UndoPatch), lets a ConsoleReporter collect the problems, then words the returned result as
// message lines and an exit code. Results are tested in a fixed order, failures first, so each
// later branch relies on what the earlier ones ruled out. The handlers keep no state between runs.
// The table at the end ties the command names to the handlers, and PatchCommands is the one way in
// from outside.
constexpr char kMakeUsage[] =
    "ORIGDIR PATCHEDDIR PATCHDIR [--name NAME] [--note TEXT] [--with-tool]";

int MakePatchCommand(const NamedArgs& args) {
  MakePatchRequest request;
  // Value gives null for an option that was not passed; the request then keeps its own default.
  if (const char* name = args.Value("--name")) request.name = name;
  if (const char* note = args.Value("--note")) request.note = note;
  const bool withTool = args.Has("--with-tool");
  request.originalDir = args[0];
  request.patchedDir = args[1];
  request.patchDir = args[2];
  // The pair is a file name and the reason for skipping it. Without it, a report lying in
  // PATCHEDDIR could enter the patch as a new file.
  request.leaveOut.push_back(
      {kFitReportName, "inject-all's fit report, not a game file: left out of the patch"});
  if (withTool) {
    // Looked up before MakePatch runs, so a path that cannot be found ends the command before any
    // patch work starts.
    request.tool = plat::ExecutablePath();
    if (request.tool.empty()) {
      PrintErrorLine("--with-tool: the system does not tell where this hmrtext is: " +
                     plat::LastErrorText());
      return kExitFailed;
    }
  }
  ConsoleReporter report;
  const MakePatchResult result = MakePatch(request, report);
  // This tells only whether a patch exists. Problems reported along the way can still change the
  // exit code, which is why the success path ends with ExitCodeOf.
  if (!result.written) {
    PrintErrorLine("no patch written to " + Quoted(request.patchDir));
    return kExitFailed;
  }
  PrintErrorLine(Counted(result.changed, "file", "files") + " changed, " +
                 std::to_string(result.added) + " new, " + std::to_string(result.identical) +
                 " identical left out; " + GroupedNumber(result.deltaBytes) +
                 " bytes of deltas in " + Quoted(request.patchDir));
  return ExitCodeOf(report);
}

// Joins the two for display without doubling a separator: "game" and "bak" give "game/bak", while
// "game/" gives "game/bak" too. An empty gameDir counts as ending in a slash, which avoids calling
// back() on an empty string and shows "bak" rather than "/bak".
std::string BackupShown(const std::string& gameDir, const std::string& backup) {
  const char last = gameDir.empty() ? '/' : gameDir.back();
  return last == '/' || last == '\\' ? gameDir + backup : gameDir + "/" + backup;
}

// The finished flag picks both halves of the sentence, so they must change together: "finished a
// run ... stopped before its end (2 files)" or "cleaned up after a run ... stopped before its
// renames (2 files)".
void PrintRecovery(const Recovery& recovered) {
  if (!recovered.found) return;
  PrintErrorLine(std::string(recovered.finished ? "finished" : "cleaned up after") +
                 " a run of the patch " + Quoted(recovered.patch) + " that stopped before its " +
                 (recovered.finished ? "end (" : "renames (") +
                 Counted(recovered.files, "file", "files") + ")");
}

int ApplyPatchCommand(const NamedArgs& args) {
  const std::string patchDir = args[0];
  const std::string gameDir = args[1];
  ConsoleReporter report;
  const ApplyResult result = ApplyPatch(patchDir, gameDir, ApplyOptions(), report);
  // Printed ahead of every early return, so that a recovery is told even when this run then fails.
  PrintRecovery(result.recovered);
  if (!result.manifestRead) return kExitFailed;
  uint32_t wrong = 0;
  // An empty description means there is nothing to say against that file; each other one is
  // printed and counted, and a single one is enough to end the command below.
  for (const SourceCheck& check : result.checks) {
    const std::string line = DescribeSourceCheck(check);
    if (!line.empty()) {
      PrintErrorLine(line);
      ++wrong;
    }
  }
  const std::string name = Quoted(result.patch);
  if (wrong != 0) {
    PrintErrorLine(name + ": nothing written: " + Counted(wrong, "file is", "files are") +
                   " not as the patch needs");
    return kExitFailed;
  }
  // Must come before the counts are read: a failed run with nothing applied would otherwise be
  // told as already patched. leftChanged decides whether the user is sent to the backup or told
  // that the game is untouched.
  if (report.Failures() != 0) {
    PrintErrorLine(name + (result.leftChanged ? ": not applied; the originals are in " +
                                                    Quoted(BackupShown(gameDir, result.backup))
                                              : ": not applied; the game is as it was"));
    return kExitFailed;
  }
  // Tested before the applied count, since a patch without files would otherwise give "all 0 files
  // are already patched".
  if (result.checks.empty()) {
    PrintErrorLine(name + ": the patch changes no file; nothing to do");
    return kExitDone;
  }
  if (result.applied == 0) {
    PrintErrorLine(name + ": " +
                   (result.alreadyPatched == 1 ? std::string("its file is already patched")
                                               : "all " + std::to_string(result.alreadyPatched) +
                                                     " files are already patched") +
                   "; nothing to do");
    return kExitDone;
  }
  // With 3 applied and 2 already patched: "3 files patched, 2 already patched; the originals are
  // in ...".
  std::string line = name + ": " + Counted(result.applied, "file", "files") + " patched";
  if (result.alreadyPatched != 0) {
    line += ", " + std::to_string(result.alreadyPatched) + " already patched";
  }
  line += "; the originals are in " + Quoted(BackupShown(gameDir, result.backup));
  PrintErrorLine(line);
  return kExitDone;
}

int UndoPatchCommand(const NamedArgs& args) {
  const std::string gameDir = args[1];
  ConsoleReporter report;
  const UndoResult result = UndoPatch(args[0], gameDir, report);
  PrintRecovery(result.recovered);
  if (!result.manifestRead) return kExitFailed;
  const std::string name = Quoted(result.patch);
  // A failure can come with no backup named; the hint is then dropped, as BackupShown would show
  // just the game folder.
  if (report.Failures() != 0) {
    PrintErrorLine(name + ": not undone" +
                   (result.backup.empty() ? std::string()
                                          : "; what is not back is in " +
                                                Quoted(BackupShown(gameDir, result.backup))));
    return kExitFailed;
  }
  std::string line = name + ": " + Counted(result.restored, "original", "originals") + " put back";
  if (result.removed != 0) {
    line += ", " + Counted(result.removed, "added file", "added files") + " removed";
  }
  line += " from " + Quoted(BackupShown(gameDir, result.backup));
  PrintErrorLine(line);
  return ExitCodeOf(report);
}

const NamedOption kMakeOptions[] = {
    {.name = "--name",
     .value = "NAME",
     .missing = "--name needs a text after it",
     .empty = "--name needs a text that is not empty",
     .once = true},
    {.name = "--note", .value = "TEXT", .missing = "--note needs a text after it", .once = true},
    {.name = "--with-tool"},
};

// The handlers index their arguments without checking how many there are, so the counts here (3
// for make-patch, 2 for the others) must cover the highest index each one uses. Undo is an entry
// of its own, so ApplyPatchCommand needs no test for it.
const NamedCommand kCommands[] = {
    {"make-patch",
     kMakeUsage,
     "a patch folder that turns the files of ORIGDIR into those of PATCHEDDIR (VCDIFF deltas)",
     3,
     [](const NamedArgs& a) { return MakePatchCommand(a); },
     kMakeOptions,
     {"folder", "folders"}},
    {"apply-patch --undo", "PATCHDIR GAMEDIR",
     "puts back the game's files from the newest backup of the patch", 2,
     [](const NamedArgs& a) { return UndoPatchCommand(a); }},
    {"apply-patch", "PATCHDIR GAMEDIR",
     "the patch applied to the game folder, all or nothing, the originals kept in a backup", 2,
     [](const NamedArgs& a) { return ApplyPatchCommand(a); }},
};

}  // namespace

// The span points into a constant array of static storage, so it stays valid after the return.
std::span<const NamedCommand> PatchCommands() {
  return kCommands;
}
