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

constexpr char kScanUsage[] = "FILE...|FOLDER [--encoding CP]";

int RefuseScan(const std::string& message) {
  PrintErrorLine(message);
  std::fprintf(ErrorStream(), "usage: hmrtext scan %s\n", kScanUsage);
  std::fflush(ErrorStream());
  return kExitCommandLine;
}

class ScanReporter final : public Reporter {
 public:
  explicit ScanReporter(bool progress) : progress_(progress) {}

 protected:
  void Emit(const Problem& problem) override {
    if (progress_) DrawProgress("");
    PrintErrorLine(DescribeProblem(problem));
  }

 private:
  bool progress_;
};

// A line a file, or on a console a progress line redrawn in place.
class ScanLines final : public ScanListener {
 public:
  explicit ScanLines(bool progress) : progress_(progress) {}
  void FileDone(size_t index, size_t total, const ScannedFile& file) override {
    if (progress_) {
      const std::string count =
          std::to_string(index + 1) + " of " + std::to_string(total) + " files: ";
      DrawProgress(count + file.shown, count.size());
      return;
    }
    if (!file.read) return;  // its problem said it
    if (file.found.empty()) {
      PrintErrorLine(Quoted(file.shown) + ": no layout found");
      return;
    }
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

int ScanCommand(int count, const char* const* args) {
  std::vector<std::string> inputs;
  std::string encodingName = GameEncoding::kDefaultName;
  for (int i = 0; i < count; ++i) {
    const std::string_view arg = args[i];
    if (arg == "--encoding") {
      if (i + 1 >= count) return RefuseScan("--encoding needs a code page (such as 936)");
      encodingName = args[++i];
    } else if (arg.starts_with("--encoding=")) {
      encodingName = std::string(arg.substr(11));
    } else if (arg.starts_with("--")) {
      return RefuseScan("unknown option '" + std::string(arg) + "'");
    } else {
      inputs.emplace_back(arg);
    }
  }
  if (inputs.empty()) return RefuseScan("scan takes at least one file or folder");
  for (const std::string& input : inputs) {
    if (inputs.size() > 1 && plat::IsDirectory(input.c_str())) {
      return RefuseScan("scan takes files, or one folder: " + Quoted(input) + " is a folder");
    }
  }
  const std::unique_ptr<GameEncoding> encoding = GameEncoding::Open(encodingName);
  const std::unique_ptr<EncodingJudge> judge = EncodingJudge::Open(encodingName);
  if (encoding == nullptr || judge == nullptr) {
    return RefuseScan("the encoding '" + encodingName + "' is not one this system can convert");
  }
  const bool progress = ErrorIsConsole();
  ScanReporter report(progress);
  ScanLines lines(progress);
  ScanRequest request;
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
  std::fflush(ConsoleStream());
  if (progress) DrawProgress("");
  char megabytes[32];
  std::snprintf(megabytes, sizeof megabytes, "%.1f MB", static_cast<double>(summary.bytes) / 1e6);
  PrintErrorLine(Counted(summary.files, "file", "files") + " scanned (" + megabytes + "), " +
                 "a layout found in " + std::to_string(summary.filesFound));
  if (summary.filesFound == 0) return kExitFailed;
  return ExitCodeOf(report);
}

constexpr OptionCommand kScanCommands[] = {
    {"scan", kScanUsage, "proposes a project file: where the text of each file seems to lie", 1,
     ScanCommand},
};

}  // namespace

std::span<const OptionCommand> ScanCommands() {
  return kScanCommands;
}
