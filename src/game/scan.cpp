#include "game/scan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "exchange/text_bridge.h"
#include "exchange/text_codec.h"
#include "exchange/text_codec_names.h"
#include "fileio/file_image.h"
#include "fileio/folder_list.h"
#include "fileio/platform.h"
#include "fileio/worker_pool.h"
#include "formats/package/member_content.h"
#include "formats/package/package_format.h"
#include "game/game_files.h"
#include "game/game_names.h"

namespace {

class QuietReporter final : public Reporter {
 protected:
  void Emit(const Problem&) override {}
};

constexpr size_t kSamples = 2;
constexpr size_t kAlternativesShown = 3;
constexpr uint32_t kScanLayoutsAtOnce = 16u << 20;

// What the walk of a proposal hands over: its strings' rooms and the first texts.
class FindingSink final : public LayoutPlaceSink {
 public:
  FindingSink(const uint8_t* image, uint32_t size, const TextJudge& judge, ScanFinding* finding)
      : image_(image), size_(size), judge_(judge), finding_(finding) {}
  void Place(uint64_t offset, const char* text, uint32_t length, uint64_t room) override {
    ++places;
    if (offset >= size_ || length == 0) return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    const bool isText =
        judge_.TextAt(bytes, image_ + size_) == std::min<uint64_t>(length, size_ - offset);
    if (!isText) return;
    ++finding_->texts;
    if (finding_->texts == 1) {
      finding_->smallestRoom = room;
      finding_->largestRoom = room;
    } else {
      finding_->smallestRoom = std::min(finding_->smallestRoom, room);
      finding_->largestRoom = std::max(finding_->largestRoom, room);
    }
    if (finding_->samples.size() < kSamples) finding_->samples.emplace_back(text, length);
  }
  uint32_t places = 0;

 private:
  const uint8_t* image_;
  uint32_t size_;
  const TextJudge& judge_;
  ScanFinding* finding_;
};

// Whether a proposal's values are ones the project reader takes and its walk keeps inside the
// file: within each key's bounds, a start inside the file, a range that ends in it.
bool WithinFile(const Layout& layout, const LayoutValues& values, uint32_t size) {
  for (size_t k = 0; k < layout.keys.size(); ++k) {
    const LayoutKey& key = layout.keys[k];
    if (values[k] < key.minimum || values[k] > key.maximum) return false;
    const std::string_view name = key.name;
    if (name == "start" && values[k] >= size) return false;
  }
  const size_t start = layout.KeyIndex("start");
  const size_t length = layout.KeyIndex("length");
  if (start < layout.keys.size() && length < layout.keys.size() &&
      values[start] + values[length] > size) {
    return false;
  }
  return true;
}

}  // namespace

std::vector<ScanFinding> ScanImage(const uint8_t* image, uint32_t size, const TextJudge& judge) {
  const std::span<const Layout* const> layouts = Layouts();
  std::vector<std::vector<ScanProposal>> proposals(layouts.size());
  // A large file's layouts are looked for at once, so that it is no longer the last file of a
  // run to be done; the scans only read the image and the judge.
  if (size >= kScanLayoutsAtOnce && layouts.size() > 1) {
    std::vector<std::thread> threads;
    std::vector<size_t> here{0};  // the layouts this thread looks for
    for (size_t i = 1; i < layouts.size(); ++i) {
      try {
        threads.emplace_back([&, i] { layouts[i]->scan(image, size, judge, &proposals[i]); });
      } catch (const std::system_error&) {
        here.push_back(i);  // no thread to be had: this one looks for it too
      }
    }
    for (const size_t i : here) layouts[i]->scan(image, size, judge, &proposals[i]);
    for (std::thread& thread : threads) thread.join();
  } else {
    for (size_t i = 0; i < layouts.size(); ++i) {
      layouts[i]->scan(image, size, judge, &proposals[i]);
    }
  }
  std::vector<ScanFinding> found;
  for (size_t i = 0; i < layouts.size(); ++i) {
    for (const ScanProposal& proposal : proposals[i]) {
      if (!WithinFile(*layouts[i], proposal.values, size)) continue;
      ScanFinding& finding = found.emplace_back();
      finding.layout = layouts[i];
      finding.proposal = proposal;
    }
  }
  std::stable_sort(found.begin(), found.end(), [](const ScanFinding& a, const ScanFinding& b) {
    return a.proposal.score > b.proposal.score;
  });
  // Only the best and the candidates shown after it are walked for what the comments say.
  QuietReporter quiet;
  std::vector<ScanFinding> walked;
  for (ScanFinding& finding : found) {
    if (walked.size() > kAlternativesShown) break;
    FindingSink sink(image, size, judge, &finding);
    if (!finding.layout->walk(image, size, finding.proposal.values, sink, quiet, {})) continue;
    finding.proposal.strings = sink.places;
    walked.push_back(std::move(finding));
  }
  return walked;
}

std::string TomlString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto b = static_cast<uint8_t>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", b);
      out += escape;
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

std::vector<std::string> EntryLines(const ScanFinding& finding, const std::string& path,
                                    const std::string& package) {
  std::vector<std::string> lines;
  lines.emplace_back("[[files]]");
  lines.push_back("kind = " + TomlString(finding.layout->name));
  if (!package.empty()) lines.push_back("package = " + TomlString(package));
  lines.push_back("path = " + TomlString(path));
  for (size_t k = 0; k < finding.layout->keys.size(); ++k) {
    const LayoutKey& key = finding.layout->keys[k];
    const uint64_t value = finding.proposal.values[k];
    lines.push_back(
        std::string(key.name) + " = " +
        (key.type == LayoutKey::Type::kBool ? (value != 0 ? "true" : "false") : HexNumber(value)));
  }
  return lines;
}

namespace {

// Problems of a file scanned on a worker, handed on in file order by the calling thread.
class HeldReporter final : public Reporter {
 public:
  std::vector<Problem> held;

 protected:
  void Emit(const Problem& problem) override { held.push_back(problem); }
};

struct LoadedPackage {
  std::string path;  // to read it by
  PackageTable table;
};

// What to scan: a loose file, or a member of a package found among them.
struct Target {
  std::string readPath;     // the file, or the member's package
  std::string projectPath;  // '/' between names: below the folder scanned, or a member's path
  std::string package;      // a member's package, as its project path
  std::string shown;
  std::string named;  // as the project's comments name it: UTF-8, a member's as PACKAGE/MEMBER
  const LoadedPackage* loaded = nullptr;  // a member's package
  uint32_t memberIndex = 0;
  bool spellable = true;  // false: its path is no project path (absolute, or with "..")
  bool twin = false;      // a member whose name another member of its package has too
};

// A package with members, all inside the file: anything less is scanned as a file of its own
// (a file that begins with 16 zero bytes reads as a package of no members).
bool LoadsAsPackage(const std::string& path, LoadedPackage* package) {
  package->path = path;
  if (LoadPackageTable(path.c_str(), &package->table) != PackageFault::kNone) return false;
  const std::span<const TableMember> members = package->table.Members();
  if (members.empty()) return false;
  for (const TableMember& member : members) {
    if (!member.InsideFile() || member.entry.nameLength == 0) return false;
  }
  return true;
}

bool IsProjectPath(std::string_view path) {
  if (path.empty() || path[0] == '/' || (path.size() >= 2 && path[1] == ':')) return false;
  size_t begin = 0;
  while (begin <= path.size()) {
    size_t end = path.find('/', begin);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(begin, end - begin) == "..") return false;
    begin = end + 1;
  }
  return true;
}

// '/' between names, and no "." or empty names, as the project reader keeps a path.
std::string Slashed(std::string_view path) {
  std::string out;
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) out += '/';
  size_t begin = 0;
  while (begin <= path.size()) {
    size_t end = path.find_first_of("/\\", begin);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view name = path.substr(begin, end - begin);
    if (!name.empty() && name != ".") {
      if (!out.empty() && out.back() != '/') out += '/';
      out.append(name);
    }
    begin = end + 1;
  }
  return out;
}

bool IsUtf8(std::string_view text, size_t* firstBad = nullptr, size_t* lastBad = nullptr) {
  bool clean = true;
  for (size_t pos = 0; pos < text.size();) {
    uint32_t codePoint = 0;
    size_t next = pos;
    if (codec_names::NextUtf8(text, &next, &codePoint)) {
      pos = next;
      continue;
    }
    if (clean && firstBad != nullptr) *firstBad = pos;
    if (lastBad != nullptr) *lastBad = pos;
    clean = false;
    ++pos;
  }
  return clean;
}

// The path as a pattern a UTF-8 project file can hold: in a name that is no UTF-8 (a Linux name
// in the game's code page) a '*' from its first byte that is no UTF-8 to its last.
std::string Spelled(std::string_view path) {
  std::string out;
  size_t begin = 0;
  while (begin <= path.size()) {
    size_t end = path.find('/', begin);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view name = path.substr(begin, end - begin);
    size_t first = 0;
    size_t last = 0;
    if (!out.empty() || begin != 0) out += '/';
    if (IsUtf8(name, &first, &last)) {
      out.append(name);
    } else {
      out.append(name.substr(0, first));
      out += '*';
      out.append(name.substr(last + 1));
    }
    begin = end + 1;
  }
  return out;
}

std::string FindingLine(const ScanFinding& f, const GameEncoding* encoding) {
  std::string line = std::string(f.layout->name) + ": " + std::to_string(f.proposal.strings) +
                     (f.proposal.strings == 1 ? " string" : " strings") + " (" +
                     std::to_string(f.texts) + " of them text)";
  if (f.texts != 0) {
    line += ", rooms " + std::to_string(f.smallestRoom) + " to " + std::to_string(f.largestRoom) +
            " bytes";
  }
  char score[32];
  std::snprintf(score, sizeof score, ", score %.0f", f.proposal.score);
  line += score;
  if (!f.samples.empty()) {
    line += ", e.g.";
    for (size_t i = 0; i < f.samples.size(); ++i) {
      std::string utf8 =
          encoding != nullptr ? text_bridge::ToUtf8(*encoding, f.samples[i]) : f.samples[i];
      // A comment is one line: its breaks and controls as TOML would escape them.
      constexpr size_t kShown = 60;
      if (utf8.size() > kShown) {
        size_t cut = kShown;
        while (cut > 0 && (static_cast<uint8_t>(utf8[cut]) & 0xC0) == 0x80) --cut;
        utf8.resize(cut);
        utf8 += "...";
      }
      line += (i == 0 ? " " : ", ") + TomlString(utf8);
    }
  }
  return line;
}

struct FileWork {
  ScannedFile file;
  std::string block;  // its lines of the project
  std::vector<Problem> problems;
};

void ScanTarget(const Target& target, const ScanRequest& request, const GameEncoding* encoding,
                const std::vector<Target>& targets, FileWork* work) {
  FileImage image;
  HeldReporter held;
  work->file.shown = target.shown;
  if (target.loaded == nullptr) {
    work->file.read = LoadFileImage(target.readPath.c_str(), &image, held);
  } else {
    unpack::MemberReader reader(target.readPath.c_str());
    std::string reason;
    work->file.read = ReadMemberImage(reader, target.loaded->table.Members()[target.memberIndex],
                                      &image, &reason);
    if (!work->file.read) {
      Problem problem;
      problem.kind = Problem::Kind::kRead;
      problem.path = target.readPath;
      problem.member.assign(target.loaded->table.Members()[target.memberIndex].entry.NameText());
      problem.reason = std::move(reason);
      held.Report(std::move(problem));
    }
  }
  work->problems = std::move(held.held);
  std::string& out = work->block;
  const std::string& where = target.named;
  if (!work->file.read) {
    out = "# " + where + ": could not be read\n";
    return;
  }
  work->file.bytes = image.size;
  work->file.found = ScanImage(image.data(), image.size, *request.judge);
  const std::vector<ScanFinding>& found = work->file.found;
  if (found.empty()) {
    out = FileBlock(found, where, "", "", encoding, "");
    return;
  }
  // The path as the project spells it, and whether that names this file alone.
  std::string note;
  const std::string path = Spelled(target.projectPath);
  if (!target.spellable) {
    note = "a project's paths lie below its folder: write this file's path so";
  } else if (target.twin) {
    note = "another member of its package has its name";
  } else if (path != target.projectPath || path.find_first_of("*?") != std::string::npos) {
    for (const Target& other : targets) {
      if (&other == &target || other.package != target.package) continue;
      if (MatchPattern(path, other.projectPath, plat::FileNamesIgnoreCase())) {
        note = "the pattern that stands for its name also matches '" + Spelled(other.projectPath) +
               "'";
        break;
      }
    }
  }
  out = FileBlock(found, where, path, target.package, encoding, note);
}

}  // namespace

std::string FileBlock(const std::vector<ScanFinding>& found, std::string_view named,
                      const std::string& path, const std::string& package,
                      const GameEncoding* encoding, const std::string& leftOut) {
  if (found.empty()) return "# " + std::string(named) + ": nothing found\n";
  std::string out = "\n# " + std::string(named) + ": " + FindingLine(found[0], encoding) + "\n";
  if (!leftOut.empty()) out += "# (left out: " + leftOut + ")\n";
  for (const std::string& line : EntryLines(found[0], path, package)) {
    out += (leftOut.empty() ? "" : "# ") + line + "\n";
  }
  for (size_t i = 1; i < found.size() && i <= kAlternativesShown; ++i) {
    out += "#\n# or " + FindingLine(found[i], encoding) + "\n";
    for (const std::string& line : EntryLines(found[i], path, package)) out += "# " + line + "\n";
  }
  return out;
}

ScanSummary ScanInputs(const ScanRequest& request, std::string* projectText, Reporter& report,
                       ScanListener* listener) {
  ScanSummary summary;
  std::vector<Target> targets;
  std::vector<std::unique_ptr<LoadedPackage>> packages;
  const bool oneFolder = request.inputs.size() == 1 && plat::IsDirectory(request.inputs[0].c_str());
  // A name in the game's code page shown as its characters (also one whose bytes pass for UTF-8).
  auto shownName = [&](const std::string& path) {
    return request.encoding == nullptr ? path : PathAsShownText(*request.encoding, path);
  };
  std::set<std::string> given;  // a file given twice is scanned once: a project lists it once
  // shownPath: the file as standard error names it, a folder's files as the folder given, '/'
  // and their path below it.
  auto addFile = [&](const std::string& readPath, const std::string& shownPath,
                     const std::string& projectPath, bool spellable) {
    if (!given.insert(plat::FileKeyOf(projectPath)).second) return;
    auto package = std::make_unique<LoadedPackage>();
    if (LoadsAsPackage(readPath, package.get())) {
      std::vector<Target> members;
      const std::span<const TableMember> listed = package->table.Members();
      for (uint32_t i = 0; i < listed.size(); ++i) {
        Target& member = members.emplace_back();
        member.readPath = readPath;
        std::string bytes = Slashed(listed[i].entry.NameText());
        plat::AppendGameTextAsPath(bytes, &member.projectPath);
        member.projectPath = Slashed(member.projectPath);
        member.package = projectPath;
        member.spellable = spellable;
        member.loaded = package.get();
        member.memberIndex = i;
        const std::string name =
            request.encoding != nullptr ? text_bridge::ToUtf8(*request.encoding, bytes) : bytes;
        member.shown = shownPath + "/" + name;
        member.named = shownName(projectPath) + "/" + name;
      }
      std::stable_sort(members.begin(), members.end(), [](const Target& a, const Target& b) {
        return a.projectPath < b.projectPath;
      });
      // An entry could not tell them apart, and both its entries would list both.
      std::map<std::string, uint32_t> names;
      for (const Target& member : members) ++names[plat::FileKeyOf(member.projectPath)];
      for (Target& member : members) member.twin = names[plat::FileKeyOf(member.projectPath)] > 1;
      for (Target& member : members) targets.push_back(std::move(member));
      packages.push_back(std::move(package));
      return;
    }
    Target& file = targets.emplace_back();
    file.readPath = readPath;
    file.projectPath = projectPath;
    file.spellable = spellable;
    file.shown = shownPath;
    file.named = shownName(projectPath);
  };
  for (const std::string& input : request.inputs) {
    if (plat::IsDirectory(input.c_str())) {
      std::vector<FolderFile> files = ListFolderFiles(input.c_str());
      std::sort(files.begin(), files.end(),
                [](const FolderFile& a, const FolderFile& b) { return a.relative < b.relative; });
      for (const FolderFile& file : files) {
        const std::string relative = Slashed(file.relative);
        const std::string shown = InFolder(input, relative);
        if (oneFolder) {
          addFile(file.path, shown, relative, true);
        } else {
          const std::string joined = Slashed(shown);
          addFile(file.path, shown, joined, IsProjectPath(joined));
        }
      }
      continue;
    }
    const std::string path = Slashed(input);
    addFile(input, input, path, IsProjectPath(path));
  }

  std::vector<FileWork> works(targets.size());
  // A converter keeps state between calls: each job takes one no other job holds at the time,
  // from those made so far (one for each worker at most).
  std::mutex spareMutex;
  std::vector<std::unique_ptr<GameEncoding>> spare;
  auto scanOne = [&](size_t i) {
    std::unique_ptr<GameEncoding> encoding;
    if (request.encoding != nullptr) {
      {
        const std::lock_guard<std::mutex> lock(spareMutex);
        if (!spare.empty()) {
          encoding = std::move(spare.back());
          spare.pop_back();
        }
      }
      if (encoding == nullptr) encoding = GameEncoding::Open(request.encodingName);
    }
    ScanTarget(targets[i], request, encoding.get(), targets, &works[i]);
    if (encoding != nullptr) {
      const std::lock_guard<std::mutex> lock(spareMutex);
      spare.push_back(std::move(encoding));
    }
  };

  projectText->clear();
  *projectText +=
      "# Where the text of these files seems to lie, as hmrtext scan found it. Check each entry\n"
      "# (the counts and sample texts above it) and keep what is right; a file's other\n"
      "# candidates follow its entry commented out.\n";
  // The paths only find their files from the right folder: a project saved elsewhere lists none.
  *projectText += request.inputs.size() == 1 && plat::IsDirectory(request.inputs[0].c_str())
                      ? "# Its paths are relative to the folder scanned: save it in that folder.\n"
                      : "# Its paths are as they were given: save it in the folder they were given "
                        "from.\n";
  *projectText += "encoding = " + TomlString(request.encodingName) + "\n";
  auto emit = [&](size_t i) {
    FileWork work = std::move(works[i]);
    for (Problem& problem : work.problems) report.Report(std::move(problem));
    ++summary.files;
    summary.bytes += work.file.bytes;
    if (!work.file.read) ++summary.unreadable;
    if (!work.file.found.empty()) ++summary.filesFound;
    *projectText += work.block;
    if (listener != nullptr) listener->FileDone(i, targets.size(), work.file);
  };
  const size_t workers = request.threads != 0 ? request.threads : SIZE_MAX;
  RunOnWorkers(targets.size(), scanOne, emit, SIZE_MAX, workers);
  return summary;
}
