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

// Serves one file's line and the run's total alike. The blanked, empty and damaged counts appear
// only when they are not zero, the others at zero too: one string looked up and translated gives
// "1 string looked up, 1 translated, 0 not in the dictionary, 0 too long".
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
    // On a console the per-file counts are not shown; they reach the user only through the sum in
    // the closing line. A file that was not done still moves the progress line on.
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

// The shorter wording serves when input is empty or spelled exactly like output, where naming both
// would say nothing more.
int RefuseOverwrite(const std::string& output, const std::string& input) {
  if (input.empty() || input == output) {
    PrintErrorLine(Quoted(output) +
                   " is an input of the run, which its output may not replace; "
                   "choose a place of its own");
  } else {
    PrintErrorLine(Quoted(output) + " would take the place of " + Quoted(input) +
                   ", an input of the run; choose a place of its own");
  }
  return kExitCommandLine;
}

// An OUTDIR where a pattern finds files would hand its patched copies to the next run as game
// files, to be patched again and extracted as texts to translate.
int RefuseReachedOutDir(const char* outDir, const LoadedProject& loaded, size_t entry) {
  // entry indexes the project's entries directly, so the caller has to rule out kNoEntry first.
  const ProjectEntry& reaching = loaded.project.entries[entry];
  // A package name takes precedence over the path; a path counts as a pattern only when it holds
  // "*" or "?".
  const std::string what = !reaching.package.empty() ? "the package " + Quoted(reaching.package)
                           : reaching.path.find_first_of("*?") == std::string::npos
                               ? "the path " + Quoted(reaching.path)
                               : "the pattern " + Quoted(reaching.path);
  PrintErrorLine(Quoted(outDir) + " lies where " + what + " of " +
                 EntryName(loaded.project, entry) +
                 " finds game files: the next run would take the patched copies for game files; "
                 "choose an OUTDIR outside the game's folder, or one that no path of the project "
                 "reaches");
  return kExitCommandLine;
}

int ExtractAllCommand(const NamedArgs& args) {
  // Asked once and handed to both the reporter and the listener: the reporter has to clear the
  // line that the listener draws before it prints a problem.
  const bool progress = ErrorIsConsole();
  ConsoleReporter report(progress);
  LoadedProject loaded;
  if (const int code = LoadProject(args[0], report, &loaded); code != kExitDone) return code;
  std::string input;
  // Built after the load, because run.encoding is set only once the files are listed. Declared
  // after loaded, it is destroyed first, so each return resets the global encoding pointer before
  // the encoding it points to is freed.
  const MemberNamesReadIn members(loaded.run.encoding);
  // Needs the listed files, so it follows the load, and it must precede ExtractAll, which writes
  // the output. The project file counts as an input too.
  const std::string overwritten =
      OutputOverwritingInput(loaded.run, {args[1]}, {std::string(args[0])}, &input);
  if (!overwritten.empty()) return RefuseOverwrite(overwritten, input);
  GameListener listener(progress, false);
  ExtractAllOptions options;
  options.replace = args.Has("--replace");
  const GameRunTotals totals = ExtractAll(loaded.run, args[1], report, listener, options);
  // The summary would otherwise be printed over what remains of the last progress line.
  if (progress) DrawProgress("");
  if (totals.written) {
    std::string line = Counted(totals.sum.entries, "entry", "entries") + " from " +
                       Counted(totals.files, "file", "files") + " written to " + Quoted(args[1]);
    if (!totals.kept.empty()) {
      line += "; the old file (" +
              Counted(totals.keptTranslated, "translated entry", "translated entries") +
              ") kept as " + Quoted(totals.kept);
    }
    PrintErrorLine(line);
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
  // Opened and listed in two steps, unlike extract-all: the OUTDIR test needs only the project's
  // entries and folder, so a refused OUTDIR ends the run before any files are listed.
  if (const int code = OpenProject(args[0], &loaded); code != kExitDone) return code;
  // The dry run takes two positional arguments, so args[2] may be read only in a real run.
  const char* outDir = dryRun ? nullptr : args[2];
  if (outDir != nullptr) {
    const size_t entry = EntryReachingFolder(loaded.project, ProjectFolder(args[0]), outDir);
    if (entry != kNoEntry) return RefuseReachedOutDir(outDir, loaded, entry);
  }
  if (const int code = ListProjectFiles(args[0], report, &loaded); code != kExitDone) return code;
  const MemberNamesReadIn members(loaded.run.encoding);
  // The --report path if given, nothing for a plain dry run, else kFitReportName inside OUTDIR.
  // options.reportPath stays null in the last two cases, and the tests below rely on that.
  const std::string reportPath = options.reportPath != nullptr ? std::string(options.reportPath)
                                 : dryRun                      ? std::string()
                                                               : InFolder(outDir, kFitReportName);
  std::vector<std::string> outputs;
  if (!dryRun) {
    for (const GameFile& file : loaded.files) outputs.push_back(OutputPathOf(outDir, file));
  }
  if (!reportPath.empty()) outputs.push_back(reportPath);
  // Empty only for a dry run without --report, which has no output that could replace an input.
  if (!outputs.empty()) {
    std::string input;
    const std::string overwritten = OutputOverwritingInput(
        loaded.run, outputs, {std::string(args[0]), std::string(args[1])}, &input);
    if (!overwritten.empty()) return RefuseOverwrite(overwritten, input);
  }
  GameListener listener(progress, true);
  const GameRunTotals totals = InjectAll(loaded.run, args[1], outDir, report, listener, options);
  if (progress) DrawProgress("");
  if (!totals.started) return ExitCodeOf(report);
  // The report goes to the console stream while progress and summary go to the error stream, so
  // redirecting standard output captures the report alone. It is written by its size, with no line
  // break added.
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
  // With 3 too long strings and a report at fit.txt the line ends "; the too long ones are in
  // 'fit.txt'", with none "; fit report 'fit.txt'".
  if (!reportPath.empty() && totals.written) {
    line += totals.sum.tooLong != 0 ? "; the too long ones are in " : "; fit report ";
    line += Quoted(reportPath);
  }
  PrintErrorLine(line);
  // A dry run fails on a too long translation even when no problem was reported, so a script can
  // use it as a check. For a real run the reporter alone decides the exit code.
  if (dryRun && totals.sum.tooLong != 0) return kExitFailed;
  return ExitCodeOf(report);
}

const NamedOption kInjectAllOptions[] = {{"--report", "FILE"}, {"--list-untranslated"}};
const NamedOption kExtractAllOptions[] = {{"--replace"}};

// The number in each entry matches the positional names in its usage text and the args indexes its
// handler reads. The dry run is an entry of its own because it takes no OUTDIR; both inject
// entries share one handler and one option list.
const NamedCommand kCommands[] = {
    {"extract-all", "[--replace] GAME.toml TXT",
     "every text of the files GAME.toml lists into a new TXT dictionary", 2,
     [](const NamedArgs& a) { return ExtractAllCommand(a); }, kExtractAllOptions},
    {"inject-all", "[--report FILE] [--list-untranslated] GAME.toml TXT OUTDIR",
     "the translations of TXT into copies of the files GAME.toml lists, under OUTDIR", 3,
     [](const NamedArgs& a) { return InjectAllCommand(a, false); }, kInjectAllOptions},
    {"inject-all --dry-run", "[--report FILE] [--list-untranslated] GAME.toml TXT",
     "what inject-all would do: the fit report on standard output; writes nothing", 2,
     [](const NamedArgs& a) { return InjectAllCommand(a, true); }, kInjectAllOptions},
};

}  // namespace

// The span refers to an array that lives as long as the program, so callers may keep it.
std::span<const NamedCommand> GameCommands() {
  return kCommands;
}
