// verify: what inject-all wrote under OUTDIR, checked against the originals and the dictionary.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands.h"
#include "app/console.h"
#include "app/game_project.h"
#include "exchange/text_bridge.h"
#include "exchange/text_codec.h"
#include "fileio/platform.h"
#include "game/game_files.h"
#include "game/project.h"
#include "game/verify.h"
#include "game/whole_game.h"

namespace {

std::string Hex(uint64_t value) {
  char hex[24];
  std::snprintf(hex, sizeof hex, "0x%llX", static_cast<unsigned long long>(value));
  return hex;
}

std::string CountsText(const ImageVerdict& v) {
  std::string line = Counted(v.strings, "string", "strings") + ": ";
  line += std::to_string(v.translated) + " translated, ";
  line += std::to_string(v.left) + " left as they were, ";
  line += std::to_string(v.refused) + " refused as too long, ";
  line += std::to_string(v.wrong) + " wrong";
  return line;
}

// A file's line: its counts, and where it first goes wrong.
std::string FileText(const ImageVerdict& v) {
  std::string line = CountsText(v);
  if (v.wrong != 0) line += " (the first at " + Hex(static_cast<uint64_t>(v.firstWrong)) + ")";
  if (v.wrongBytes != 0) {
    line += "; " + Counted(v.wrongBytes, "other byte differs", "other bytes differ") +
            " (the first at " + Hex(static_cast<uint64_t>(v.firstWrongByte)) + ")";
  }
  if (v.sizeDiffers) {
    line += "; " + Counted(v.foundSize, "byte", "bytes") + " where inject-all writes " +
            std::to_string(v.expectedSize);
  }
  return line;
}

inline constexpr char kListHeader[] = "path\toffset\twhat\tsource\texpected\tfound\n";

// A field of the list, on one line and without a tab of its own: UTF-8 through the bridge, tabs
// and line breaks as \t, \r, \n, and every other control byte (a zero among them) as its escape.
void AppendField(std::string* out, std::string_view utf8) {
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\t') {
      *out += "\\t";
    } else if (c == '\r') {
      *out += "\\r";
    } else if (c == '\n') {
      *out += "\\n";
    } else if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x{%02X}", byte);
      *out += escape;
    } else {
      *out += c;
    }
  }
}

const char* KindText(VerifyFinding::Kind kind) {
  switch (kind) {
    case VerifyFinding::Kind::kString:
      return "string";
    case VerifyFinding::Kind::kBytes:
      return "bytes";
    case VerifyFinding::Kind::kSize:
      return "size";
  }
  return "";
}

// One summary line per file, or on a console a progress line and the lines of files that are
// wrong; with list, each finding as a row on standard output.
class VerifyLines final : public VerifyListener {
 public:
  VerifyLines(bool progress, bool list, const GameEncoding& encoding)
      : progress_(progress), list_(list), encoding_(encoding) {}

  // The list's header, where no row has brought it: a run that checked its files lists at
  // least that.
  void Finish() {
    if (!list_ || headed_) return;
    headed_ = true;
    std::FILE* out = ConsoleStream();
    std::fputs(kListHeader, out);
    std::fflush(out);
  }

  void FileChecked(size_t index, size_t total, const GameFile& file, bool checked,
                   const ImageVerdict& verdict) override {
    if (list_ && checked && !verdict.findings.empty()) List(file, verdict);
    const bool clean = checked && verdict.Clean();
    if (progress_) {
      if (clean || !checked) {
        DrawFileProgress(index, total, file.Shown());
        return;
      }
      DrawProgress("");
    }
    if (!checked) return;  // its problem said it
    PrintErrorLine(Quoted(file.Shown()) + ": " + FileText(verdict));
  }

 private:
  void List(const GameFile& file, const ImageVerdict& verdict) {
    std::string shown = file.path;
    if (file.isMember) shown += '/' + text_bridge::ToUtf8(encoding_, file.memberBytes);
    std::string rows;
    if (!headed_) rows = kListHeader;
    headed_ = true;
    for (const VerifyFinding& f : verdict.findings) {
      AppendField(&rows, shown);
      rows += '\t';
      rows += Hex(f.offset);
      rows += '\t';
      rows += KindText(f.kind);
      rows += '\t';
      const bool text = f.kind != VerifyFinding::Kind::kSize;
      AppendField(&rows, text ? text_bridge::ToUtf8(encoding_, f.source) : f.source);
      rows += '\t';
      AppendField(&rows, text ? text_bridge::ToUtf8(encoding_, f.expected) : f.expected);
      rows += '\t';
      AppendField(&rows, text ? text_bridge::ToUtf8(encoding_, f.found) : f.found);
      rows += '\n';
    }
    if (progress_) DrawProgress("");  // the rows may go to the same terminal
    std::FILE* out = ConsoleStream();
    std::fwrite(rows.data(), 1, rows.size(), out);
    std::fflush(out);
  }

  bool progress_;
  bool list_;
  const GameEncoding& encoding_;
  bool headed_ = false;
};

int VerifyCommand(const NamedArgs& args, bool list) {
  const bool progress = ErrorIsConsole();
  ConsoleReporter report(progress);
  LoadedProject loaded;
  if (const int code = OpenProject(args[0], &loaded); code != kExitDone) return code;
  const char* outDir = args[2];
  // A missing folder is one line, not one for each file it should hold.
  if (!plat::IsDirectory(outDir)) {
    PrintErrorLine(Quoted(outDir) + ": not a folder; name the folder inject-all wrote");
    return kExitFailed;
  }
  if (const int code = ListProjectFiles(args[0], report, &loaded); code != kExitDone) {
    return code;
  }
  const MemberNamesReadIn members(loaded.run.encoding);

  VerifyLines lines(progress, list, *loaded.encoding);
  VerifyOptions options;
  options.keepFindings = list;
  const VerifyTotals totals = VerifyAll(loaded.run, args[1], outDir, options, report, lines);
  if (progress) DrawProgress("");
  if (!totals.started) return ExitCodeOf(report);
  lines.Finish();
  std::string line = Counted(totals.files, "file", "files") + " checked: " + CountsText(totals.sum);
  if (totals.sum.wrongBytes != 0) {
    line += "; " + Counted(totals.sum.wrongBytes, "other byte differs", "other bytes differ");
  }
  if (totals.members != 0) {
    line += "; " + Counted(totals.members, "member", "members") +
            " the project does not list as in the original packages";
  }
  if (totals.wrongFiles != 0) {
    line += "; " + Counted(totals.wrongFiles, "file is", "files are") + " not as inject-all writes";
  } else if (report.Failures() == 0) {
    line += "; all as inject-all writes them";
  }
  PrintErrorLine(line);
  return totals.wrongFiles != 0 ? kExitFailed : ExitCodeOf(report);
}

const NamedCommand kCommands[] = {
    {"verify", "GAME.toml TXT OUTDIR",
     "checks the files inject-all wrote under OUTDIR against the originals and TXT", 3,
     [](const NamedArgs& a) { return VerifyCommand(a, false); }},
    {"verify --list", "GAME.toml TXT OUTDIR",
     "verify, and each string or byte that is wrong as a row on standard output", 3,
     [](const NamedArgs& a) { return VerifyCommand(a, true); }},
};

}  // namespace

std::span<const NamedCommand> VerifyCommands() {
  return kCommands;
}
