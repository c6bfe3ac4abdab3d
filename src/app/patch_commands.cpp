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

constexpr char kMakeUsage[] =
    "ORIGDIR PATCHEDDIR PATCHDIR [--name NAME] [--note TEXT] [--with-tool]";

int RefuseMake(const std::string& message) {
  PrintErrorLine(message);
  std::fprintf(ErrorStream(), "usage: hmrtext make-patch %s\n", kMakeUsage);
  std::fflush(ErrorStream());
  return kExitCommandLine;
}

int MakePatchCommand(const char* const* args) {
  MakePatchRequest request;
  std::vector<std::string> folders;
  bool withTool = false;
  bool named = false;
  bool noted = false;
  for (int i = 0; args[i] != nullptr; ++i) {
    const std::string_view arg = args[i];
    if (arg == "--name" || arg == "--note") {
      const bool name = arg == "--name";
      if (args[i + 1] == nullptr) return RefuseMake(std::string(arg) + " needs a text after it");
      if (name ? named : noted) return RefuseMake(std::string(arg) + " is given twice");
      (name ? request.name : request.note) = args[++i];
      (name ? named : noted) = true;
      if (name && request.name.empty()) return RefuseMake("--name needs a text that is not empty");
    } else if (arg == "--with-tool") {
      withTool = true;
    } else if (arg.size() > 2 && arg.substr(0, 2) == "--") {
      return RefuseMake("unknown option '" + std::string(arg) + "'");
    } else {
      folders.emplace_back(arg);
    }
  }
  if (folders.size() != 3) {
    return RefuseMake("make-patch takes 3 folders, " + std::to_string(folders.size()) + " given");
  }
  request.originalDir = folders[0];
  request.patchedDir = folders[1];
  request.patchDir = folders[2];
  request.leaveOut.push_back(
      {kFitReportName, "inject-all's fit report, not a game file: left out of the patch"});
  if (withTool) {
    request.tool = plat::ExecutablePath();
    if (request.tool.empty()) {
      PrintErrorLine("--with-tool: the system does not tell where this hmrtext is: " +
                     plat::LastErrorText());
      return kExitFailed;
    }
  }
  ConsoleReporter report;
  const MakePatchResult result = MakePatch(request, report);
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

std::string BackupShown(const std::string& gameDir, const std::string& backup) {
  const char last = gameDir.empty() ? '/' : gameDir.back();
  return last == '/' || last == '\\' ? gameDir + backup : gameDir + "/" + backup;
}

void PrintRecovery(const Recovery& recovered) {
  if (!recovered.found) return;
  PrintErrorLine(std::string(recovered.finished ? "finished" : "cleaned up after") +
                 " a run of the patch " + Quoted(recovered.patch) + " that stopped before its " +
                 (recovered.finished ? "end (" : "renames (") +
                 Counted(recovered.files, "file", "files") + ")");
}

int ApplyPatchCommand(const char* const* args) {
  const std::string patchDir = args[0];
  const std::string gameDir = args[1];
  ConsoleReporter report;
  const ApplyResult result = ApplyPatch(patchDir, gameDir, ApplyOptions(), report);
  PrintRecovery(result.recovered);
  if (!result.manifestRead) return kExitFailed;
  uint32_t wrong = 0;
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
  if (report.Failures() != 0) {
    PrintErrorLine(name + (result.leftChanged ? ": not applied; the originals are in " +
                                                    Quoted(BackupShown(gameDir, result.backup))
                                              : ": not applied; the game is as it was"));
    return kExitFailed;
  }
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
  std::string line = name + ": " + Counted(result.applied, "file", "files") + " patched";
  if (result.alreadyPatched != 0) {
    line += ", " + std::to_string(result.alreadyPatched) + " already patched";
  }
  line += "; the originals are in " + Quoted(BackupShown(gameDir, result.backup));
  PrintErrorLine(line);
  return kExitDone;
}

int UndoPatchCommand(const char* const* args) {
  const std::string gameDir = args[1];
  ConsoleReporter report;
  const UndoResult result = UndoPatch(args[0], gameDir, report);
  PrintRecovery(result.recovered);
  if (!result.manifestRead) return kExitFailed;
  const std::string name = Quoted(result.patch);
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

const NamedCommand kCommands[] = {
    {"make-patch", kMakeUsage,
     "a patch folder that turns the files of ORIGDIR into those of PATCHEDDIR (VCDIFF deltas)", -1,
     [](const char* const* a) { return MakePatchCommand(a); }},
    // Before apply-patch, which would take "--undo" for its folder.
    {"apply-patch --undo", "PATCHDIR GAMEDIR",
     "puts back the game's files from the newest backup of the patch", 2,
     [](const char* const* a) { return UndoPatchCommand(a); }},
    {"apply-patch", "PATCHDIR GAMEDIR",
     "the patch applied to the game folder, all or nothing, the originals kept in a backup", 2,
     [](const char* const* a) { return ApplyPatchCommand(a); }},
};

}  // namespace

std::span<const NamedCommand> PatchCommands() {
  return kCommands;
}
