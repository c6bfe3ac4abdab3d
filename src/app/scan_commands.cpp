// `hmrtext scan FILE...|FOLDER [--encoding CP]`: proposes a project file for files nobody has
// described, on standard output.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands.h"
#include "app/console.h"
#include "exchange/text_codec.h"
#include "fileio/platform.h"
#include "game/scan.h"
#include "game/text_judge.h"

namespace {

// The command checks its inputs, opens the encoding, and passes both with a listener and a
// reporter to ScanInputs, which fills one string with the whole project text. That text goes to
// ConsoleStream only after the scan ends, while file lines and totals go through PrintErrorLine,
// so a redirected project is not mixed with them. One progress flag, taken from ErrorIsConsole,
// sets the style of both the listener and the reporter.
constexpr char kScanUsage[] = "FILE...|FOLDER [--encoding CP]";

// A line a file, or on a console a progress line redrawn in place.
class ScanLines final : public ScanListener {
 public:
  explicit ScanLines(bool progress) : progress_(progress) {}
  void FileDone(size_t index, size_t total, const ScannedFile& file) override {
    if (progress_) {
      DrawFileProgress(index, total, file.shown);
      return;
    }
    if (!file.read) return;  // its problem said it
    // Has to precede the access to found[0] below.
    if (file.found.empty()) {
      PrintErrorLine(Quoted(file.shown) + ": no layout found");
      return;
    }
    // The first finding is shown as the best one, so the scan must put it first. The rest are only
    // counted: three findings add "(2 other candidates)".
    const ScanFinding& best = file.found[0];
    std::string line = Quoted(file.shown) + ": " + best.layout->name + ", " +
                       Counted(best.proposal.strings, "string", "strings");
    if (file.found.size() > 1) {
      line += " (" + Counted(file.found.size() - 1, "other candidate", "other candidates") + ")";
    }
    PrintErrorLine(line);
  }

 private:
  bool progress_;
};

int ScanCommand(const NamedArgs& args) {
  if (args.Empty()) return args.Refuse("scan takes at least 1 argument");
  std::vector<std::string> inputs(args.Arguments().begin(), args.Arguments().end());
  const char* given = args.Value("--encoding");
  const std::string encodingName = given != nullptr ? given : GameEncoding::kDefaultName;
  if (inputs.empty()) return args.Refuse("scan takes at least one file or folder");
  // A lone input may be a folder; with two or more, a single folder among them refuses the whole
  // command before anything is scanned.
  for (const std::string& input : inputs) {
    if (inputs.size() > 1 && plat::IsDirectory(input.c_str())) {
      return args.Refuse("scan takes files, or one folder: " + Quoted(input) + " is a folder");
    }
  }
  // Both are opened from the same name, and either one failing refuses it. The request below gets
  // plain pointers to them, so these owners must live until ScanInputs returns.
  const std::unique_ptr<GameEncoding> encoding = GameEncoding::Open(encodingName);
  const std::unique_ptr<EncodingJudge> judge = EncodingJudge::Open(encodingName);
  if (encoding == nullptr || judge == nullptr) {
    return args.Refuse("the encoding '" + encodingName + "' is not one this system can convert");
  }
  const bool progress = ErrorIsConsole();
  ConsoleReporter report(progress);
  ScanLines lines(progress);
  ScanRequest request;
  // The list is moved from here on; inputs must not be read afterwards.
  request.inputs = std::move(inputs);
  request.encodingName = encodingName;
  request.judge = judge.get();
  request.encoding = encoding.get();
  std::string project;
  const ScanSummary summary = ScanInputs(request, &project, report, &lines);
  // The project is UTF-8: a Windows console window shows it as such; a file or pipe gets it as
  // it is.
  if (!plat::WriteConsoleText(ConsoleStream(), project, 65001)) {
    std::fwrite(project.data(), 1, project.size(), ConsoleStream());
  }
  // Pushes the project out before the totals are printed, which keeps the order right when both
  // streams share a terminal.
  std::fflush(ConsoleStream());
  // Clears the redrawn progress line so that the totals start on an empty one.
  if (progress) DrawProgress("");
  char megabytes[32];
  // Decimal megabytes: 2500000 bytes show as "2.5 MB".
  std::snprintf(megabytes, sizeof megabytes, "%.1f MB", static_cast<double>(summary.bytes) / 1e6);
  PrintErrorLine(Counted(summary.files, "file", "files") + " scanned (" + megabytes + "), " +
                 "a layout found in " + std::to_string(summary.filesFound));
  // A scan without any layout counts as failed even if no problem was reported; the project text
  // has been written by then all the same.
  if (summary.filesFound == 0) return kExitFailed;
  return ExitCodeOf(report);
}

const NamedOption kScanOptions[] = {
    {.name = "--encoding",
     .value = "CP",
     .missing = "--encoding needs a code page (such as 936)",
     .joined = true},
};

// With kAnyCount the table sets no number of arguments, so ScanCommand does the test for missing
// ones itself.
const NamedCommand kScanCommands[] = {
    {"scan", kScanUsage, "proposes a project file: where the text of each file seems to lie",
     kAnyCount, ScanCommand, kScanOptions},
};

}  // namespace

std::span<const NamedCommand> ScanCommands() {
  return kScanCommands;
}
