// The whole-game commands: extract-all and inject-all over the files a project file lists.
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands.h"
#include "app/console.h"
#include "app/game_project.h"
#include "exchange/text_codec.h"
#include "fileio/platform.h"
#include "game/game_files.h"
#include "game/project.h"
#include "game/whole_game.h"

namespace {

std::string CountsText(const GameFileOutcome& o) {
  std::string line = Counted(o.lookedUp, "string", "strings");
  line += " looked up, " + std::to_string(o.translated) + " translated, ";
  if (o.blanked != 0) line += std::to_string(o.blanked) + " blanked (empty translation), ";
  line += std::to_string(o.notFound) + " not in the dictionary, ";
  if (o.empty != 0) line += std::to_string(o.empty) + " empty, ";
  line += std::to_string(o.tooLong) + " too long";
  if (o.damaged != 0) {
    line += ", " + std::to_string(o.damaged) + " left for a damaged dictionary record";
  }
  return line;
}

// One summary line per file, or on a console a progress line redrawn in place.
class GameListener final : public GameRunListener {
 public:
  GameListener(bool progress, bool injection) : progress_(progress), injection_(injection) {}

  void FileDone(size_t index, size_t total, const GameFile& file,
                const GameFileOutcome& outcome) override {
    if (progress_) {
      DrawFileProgress(index, total, file.Shown());
      return;
    }
    if (!outcome.done) return;  // its problem said it
    PrintErrorLine(
        Quoted(file.Shown()) + ": " +
        (injection_ ? CountsText(outcome) : Counted(outcome.entries, "entry", "entries")));
  }

 private:
  bool progress_;
  bool injection_;
};

int RefuseOverwrite(const std::string& output) {
  PrintErrorLine(Quoted(output) +
                 " would take the place of an input of the run; choose a place of its own");
  return kExitCommandLine;
}

int ExtractAllCommand(const NamedArgs& args) {
  const bool progress = ErrorIsConsole();
  ConsoleReporter report(progress);
  LoadedProject loaded;
  if (const int code = LoadProject(args[0], report, &loaded); code != kExitDone) return code;
  const MemberNamesReadIn members(loaded.run.encoding);
  const std::string overwritten =
      OutputOverwritingInput(loaded.run, {args[1]}, {std::string(args[0])});
  if (!overwritten.empty()) return RefuseOverwrite(overwritten);
  GameListener listener(progress, false);
  const GameRunTotals totals = ExtractAll(loaded.run, args[1], report, listener);
  if (progress) DrawProgress("");
  if (totals.written) {
    PrintErrorLine(Counted(totals.sum.entries, "entry", "entries") + " from " +
                   Counted(totals.files, "file", "files") + " written to " + Quoted(args[1]));
  }
  return ExitCodeOf(report);
}

int InjectAllCommand(const NamedArgs& args, bool dryRun) {
  InjectAllOptions options;
  options.reportPath = args.Value("--report");
  options.listUntranslated = args.Has("--list-untranslated");
  // The dry run says again what import would have said of the translations it would write.
  options.translationWarnings = dryRun;
  const bool progress = ErrorIsConsole();
  ConsoleReporter report(progress);
  LoadedProject loaded;
  if (const int code = LoadProject(args[0], report, &loaded); code != kExitDone) return code;
  const MemberNamesReadIn members(loaded.run.encoding);
  const char* outDir = dryRun ? nullptr : args[2];
  const std::string reportPath = options.reportPath != nullptr ? std::string(options.reportPath)
                                 : dryRun                      ? std::string()
                                                               : InFolder(outDir, kFitReportName);
  std::vector<std::string> outputs;
  if (!dryRun) {
    for (const GameFile& file : loaded.files) outputs.push_back(OutputPathOf(outDir, file));
  }
  if (!reportPath.empty()) outputs.push_back(reportPath);
  if (!outputs.empty()) {
    const std::string overwritten =
        OutputOverwritingInput(loaded.run, outputs, {std::string(args[0]), std::string(args[1])});
    if (!overwritten.empty()) return RefuseOverwrite(overwritten);
  }
  GameListener listener(progress, true);
  const GameRunTotals totals = InjectAll(loaded.run, args[1], outDir, report, listener, options);
  if (progress) DrawProgress("");
  if (!totals.started) return ExitCodeOf(report);
  if (dryRun && options.reportPath == nullptr) {
    std::FILE* out = ConsoleStream();
    std::fwrite(totals.fitReport.data(), 1, totals.fitReport.size(), out);
    std::fflush(out);
  }
  std::string line = Counted(totals.files, "file", "files") + ": " + CountsText(totals.sum);
  if (dryRun) {
    line += options.reportPath == nullptr ? "; a dry run: nothing written"
                                          : "; a dry run: no game file written";
  }
  if (!reportPath.empty() && totals.written) {
    line += totals.sum.tooLong != 0 ? "; the too long ones are in " : "; fit report ";
    line += Quoted(reportPath);
  }
  PrintErrorLine(line);
  if (dryRun && totals.sum.tooLong != 0) return kExitFailed;
  return ExitCodeOf(report);
}

const NamedOption kInjectAllOptions[] = {{"--report", "FILE"}, {"--list-untranslated"}};

const NamedCommand kCommands[] = {
    {"extract-all", "GAME.toml TXT",
     "every text of the files GAME.toml lists into a new TXT dictionary", 2,
     [](const NamedArgs& a) { return ExtractAllCommand(a); }},
    {"inject-all", "[--report FILE] [--list-untranslated] GAME.toml TXT OUTDIR",
     "the translations of TXT into copies of the files GAME.toml lists, under OUTDIR", 3,
     [](const NamedArgs& a) { return InjectAllCommand(a, false); }, kInjectAllOptions},
    {"inject-all --dry-run", "[--report FILE] [--list-untranslated] GAME.toml TXT",
     "what inject-all would do: the fit report on standard output; writes nothing", 2,
     [](const NamedArgs& a) { return InjectAllCommand(a, true); }, kInjectAllOptions},
};

}  // namespace

std::span<const NamedCommand> GameCommands() {
  return kCommands;
}
