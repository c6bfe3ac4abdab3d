#include "game/game_files.h"

#include <algorithm>
#include <map>
#include <span>

#include "dict/dict_tools.h"
#include "fileio/file_access.h"
#include "fileio/folder_list.h"
#include "fileio/platform.h"
#include "fileio/run_folder.h"
#include "formats/package/package_format.h"
#include "game/game_names.h"
#include "game/whole_game.h"

namespace {

// The bytes of the character at the start of text: a whole UTF-8 sequence, so that '?' stands
// for one Chinese character of a name as it does for one Latin letter; a single byte for
// anything that is no such sequence (a name of the game's own bytes).
size_t CharLength(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  const size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                        : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xC2 && lead <= 0xDF ? 2
                                                       : 1;
  if (length > text.size()) return 1;
  for (size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

// A pattern's byte against a name's: with anyCase, the letters A-Z and a-z in either case.
bool SameByte(char pattern, char name, bool anyCase) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  return pattern == name || (anyCase && lower(pattern) == lower(name));
}

// One name against one pattern name.
bool MatchName(std::string_view pattern, std::string_view name, bool anyCase) {
  size_t p = 0;
  size_t n = 0;
  size_t starP = std::string_view::npos;
  size_t starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n += CharLength(name.substr(n));
    } else if (p < pattern.size() && SameByte(pattern[p], name[n], anyCase)) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      starN += CharLength(name.substr(starN));
      n = starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::string_view> Names(std::string_view path) {
  std::vector<std::string_view> names;
  size_t begin = 0;
  for (;;) {
    const size_t end = path.find('/', begin);
    names.push_back(path.substr(begin, end - begin));
    if (end == std::string_view::npos) return names;
    begin = end + 1;
  }
}

// A pattern's names, each run of "**" folded into one: "**/**" finds what "**" finds.
std::vector<std::string_view> PatternNames(std::string_view pattern) {
  std::vector<std::string_view> names = Names(pattern);
  names.erase(
      std::unique(names.begin(), names.end(),
                  [](std::string_view a, std::string_view b) { return a == "**" && b == "**"; }),
      names.end());
  return names;
}

// The pattern's names matched against names, all at once: at[p] tells whether the names so far
// can end where pattern name p begins. Each name moves every place on at most one step, so a
// match takes the names times the pattern's names, however many "**" it has.
class NameMatcher {
 public:
  NameMatcher(std::vector<std::string_view> pattern, bool anyCase)
      : pattern_(std::move(pattern)), anyCase_(anyCase), at_(pattern_.size() + 1, 0) {
    at_[0] = 1;
    Close(&at_);
  }
  void Take(std::string_view name) {
    next_.assign(at_.size(), 0);
    for (size_t p = 0; p < pattern_.size(); ++p) {
      if (at_[p] == 0) continue;
      if (pattern_[p] == "**") {
        next_[p] = 1;
      } else if (MatchName(pattern_[p], name, anyCase_)) {
        next_[p + 1] = 1;
      }
    }
    Close(&next_);
    at_.swap(next_);
  }
  bool Whole() const { return at_.back() != 0; }
  // Some pattern name is still to be matched: a name below would be taken further.
  bool More() const {
    for (size_t p = 0; p < pattern_.size(); ++p) {
      if (at_[p] != 0) return true;
    }
    return false;
  }

 private:
  // A "**" matches no name as well.
  void Close(std::vector<uint8_t>* at) const {
    for (size_t p = 0; p < pattern_.size(); ++p) {
      if ((*at)[p] != 0 && pattern_[p] == "**") (*at)[p + 1] = 1;
    }
  }
  std::vector<std::string_view> pattern_;
  bool anyCase_;
  std::vector<uint8_t> at_;
  std::vector<uint8_t> next_;
};

bool HasWildcard(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

// The loose files below the folder that match the entry's pattern, in byte order, each named as
// the folder spells it (in any case on Windows). Only the part of the folder below the pattern's
// names without wildcards is listed, with every folder that holds another run's output left out
// (IsOutputMarker) but the one listed, which the pattern names. A folder that cannot be read is
// reported, and the files of the others are found. With the game encoding, the names without
// wildcards are also looked up in the game's bytes, and the others matched as they read in it.
std::vector<std::string> MatchFiles(const std::string& folder, const Project& project, size_t index,
                                    Reporter& report, const GameEncoding* encoding) {
  const std::string& pattern = project.entries[index].path;
  std::vector<std::string> matches;
  if (!HasWildcard(pattern)) {
    const std::string path = StoredPathOf(folder, pattern, false, encoding);
    if (!path.empty()) matches.push_back(StoredSpelling(folder, path));
    return matches;
  }
  const size_t wild = pattern.find_first_of("*?");
  const size_t cut = pattern.rfind('/', wild);
  std::string fixed = cut == std::string::npos ? std::string() : pattern.substr(0, cut);
  if (!fixed.empty()) {
    const std::string stored = StoredPathOf(folder, fixed, true, encoding);
    fixed = StoredSpelling(folder, stored.empty() ? fixed : stored);
  }
  const std::string listed = fixed.empty() ? folder : InFolder(folder, fixed);
  if (!fixed.empty() && !plat::IsDirectory(listed.c_str())) return matches;
  const bool anyCase = plat::FileNamesIgnoreCase();
  FolderListOptions options;
  options.leavesOut = IsOutputMarker;
  std::vector<FolderGap> gaps;
  for (const FolderFile& file : ListFolderFiles(listed.c_str(), options, &gaps)) {
    std::string relative = fixed.empty() ? file.relative : fixed + "/" + file.relative;
    if (!MatchFilePath(pattern, relative, encoding, anyCase)) continue;
    // Every '\\' of a path parts folders here, so a file whose own name holds one (as some
    // unpackers of Windows archives leave it) cannot be opened by that name: say so, rather than
    // "no such file" for a path that is not the file's.
    if (file.relative.find('\\') != std::string::npos) {
      report.CannotRead(InFolder(listed, file.relative),
                        "its name holds a backslash, which hmrtext takes as a folder separator: "
                        "rename the file, or unpack the game again into folders");
      continue;
    }
    matches.push_back(std::move(relative));
  }
  for (const FolderGap& gap : gaps) {
    report.CannotRead(gap.path, gap.reason + " (a folder that the pattern '" + pattern + "' of " +
                                    EntryName(project, index) + " looks into)");
  }
  std::sort(matches.begin(), matches.end());
  return matches;
}

// The members of a package that match the pattern, in byte order of their listed paths. Names
// match as the system's file names do, since a member is a file once unpacked.
bool MatchMembers(const std::string& packagePath, const ProjectEntry& entry, size_t index,
                  const std::string& shownPackage, std::vector<GameFile>* members, Reporter& report,
                  const GameEncoding* encoding) {
  PackageTable package;
  const PackageFault fault = LoadPackageTable(packagePath.c_str(), &package);
  if (fault != PackageFault::kNone) {
    ReportPackageFault(packagePath.c_str(), fault, report);
    return false;
  }
  const std::span<const TableMember> listed = package.Members();
  const bool anyCase = plat::FileNamesIgnoreCase();
  for (uint32_t i = 0; i < listed.size(); ++i) {
    GameFile file;
    file.entry = index;
    file.path = shownPackage;
    file.isMember = true;
    file.memberIndex = i;
    file.memberBytes.assign(listed[i].entry.NameText());
    std::replace(file.memberBytes.begin(), file.memberBytes.end(), '\\', '/');
    plat::AppendGameTextAsPath(file.memberBytes, &file.memberText);
    std::replace(file.memberText.begin(), file.memberText.end(), '\\', '/');
    if (MatchMemberPath(entry.path, file.memberText, file.memberBytes, encoding, anyCase)) {
      members->push_back(std::move(file));
    }
  }
  std::sort(members->begin(), members->end(), [](const GameFile& a, const GameFile& b) {
    return a.memberText != b.memberText ? a.memberText < b.memberText
                                        : a.memberIndex < b.memberIndex;
  });
  return true;
}

}  // namespace

bool ReadProjectFile(const char* path, Project* project, std::string* error) {
  std::string text;
  std::string reason;
  switch (dict_tools::ReadWholeFile(path, &text, &reason)) {
    case dict_tools::FileRead::kOk:
      break;
    case dict_tools::FileRead::kUnreadable:
      *error = "cannot read '" + std::string(path) + "': " + reason;
      return false;
    case dict_tools::FileRead::kTooLarge:
      *error = "'" + std::string(path) + "': too large for a project file";
      return false;
  }
  if (ParseProject(text, project, error)) return true;
  *error = "'" + std::string(path) + "': " + *error;
  return false;
}

bool MatchPattern(std::string_view pattern, std::string_view path, bool anyCase) {
  NameMatcher matcher(PatternNames(pattern), anyCase);
  for (const std::string_view name : Names(path)) matcher.Take(name);
  return matcher.Whole();
}

bool PatternReachesFolder(std::string_view pattern, std::string_view folder, bool anyCase) {
  NameMatcher matcher(PatternNames(pattern), anyCase);
  if (!folder.empty()) {
    for (const std::string_view name : Names(folder)) matcher.Take(name);
  }
  return matcher.More();
}

bool IsOutputMarker(std::string_view name) {
  // The fit report stays; the rest is what a run killed part way leaves: a member waiting for
  // its package, the output folder's lock file and the run's own folder of unfinished files.
  constexpr std::string_view kWaitingMember = ".hmrtext-member-";
  constexpr std::string_view kRunFolder = kRunFolderPrefix;
  return name == kFitReportName || name == kOutputLockName ||
         name.substr(0, kRunFolder.size()) == kRunFolder ||
         (name.substr(0, kWaitingMember.size()) == kWaitingMember && name.ends_with(".tmp"));
}

size_t EntryReachingFolder(const Project& project, const std::string& projectFolder,
                           const std::string& folder) {
  std::string below;
  if (!PathBelowFolder(projectFolder, folder, &below)) return kNoEntry;
  const bool anyCase = plat::FileNamesIgnoreCase();
  for (size_t index = 0; index < project.entries.size(); ++index) {
    const ProjectEntry& entry = project.entries[index];
    const std::string& listed = entry.package.empty() ? entry.path : entry.package;
    if (PatternReachesFolder(listed, below, anyCase)) return index;
  }
  return kNoEntry;
}

std::string GameFile::Shown() const {
  if (!shownText.empty()) return shownText;
  return isMember ? path + "/" + memberText : path;
}

std::string ProjectFolder(std::string_view projectPath) {
  const size_t cut = projectPath.find_last_of("/\\");
  if (cut == std::string_view::npos) return std::string();
  return std::string(projectPath.substr(0, cut == 0 ? 1 : cut));
}

std::string InFolder(const std::string& folder, std::string_view relative) {
  if (folder.empty()) return std::string(relative);
  std::string path = folder;
  if (path.back() != '/' && path.back() != '\\') path += '/';
  path.append(relative);
  return path;
}

bool ListGameFiles(const Project& project, const std::string& folder, std::vector<GameFile>* files,
                   Reporter& report, std::string* refusal, const GameEncoding* encoding) {
  files->clear();
  // Which entry listed a file first: a loose file or a package by its path, a member by its
  // package and index; each path by the key the system's file names share (plat::FileKeyOf), so
  // that two spellings of one file on Windows ("data/a.tbl", "DATA/A.tbl") are one file. A
  // package keeps the spelling it was first listed under, so it is rebuilt once.
  std::map<std::string, size_t> loose;
  std::map<std::pair<std::string, uint32_t>, size_t> members;
  std::map<std::string, std::pair<size_t, std::string>> packages;
  auto twice = [&](size_t first, size_t second, const std::string& shown) {
    *refusal = "'" + shown + "' is listed by " + EntryName(project, first) + " and by " +
               EntryName(project, second) + "; each file may be listed once";
    return false;
  };
  for (size_t index = 0; index < project.entries.size(); ++index) {
    const ProjectEntry& entry = project.entries[index];
    std::vector<GameFile> found;
    if (entry.package.empty()) {
      for (std::string& path : MatchFiles(folder, project, index, report, encoding)) {
        GameFile& file = found.emplace_back();
        file.entry = index;
        file.path = std::move(path);
      }
    } else if (!MatchMembers(InFolder(folder, entry.package), entry, index,
                             StoredSpelling(folder, entry.package), &found, report, encoding)) {
      continue;
    }
    if (found.empty()) {
      const std::string where =
          entry.package.empty() ? std::string() : " among the members of '" + entry.package + "'";
      report.Invalid(InFolder(folder, entry.package.empty() ? entry.path : entry.package),
                     "the pattern '" + entry.path + "' of " + EntryName(project, index) +
                         " matches no file" + where);
      continue;
    }
    for (GameFile& file : found) {
      const std::string key = plat::FileKeyOf(file.path);
      if (file.isMember) {
        if (const auto seen = loose.find(key); seen != loose.end()) {
          return twice(seen->second, index, file.path);
        }
        file.path = packages.try_emplace(key, index, file.path).first->second.second;
        const auto [seen, fresh] = members.emplace(std::pair(key, file.memberIndex), index);
        if (!fresh) return twice(seen->second, index, file.Shown());
      } else {
        if (const auto seen = packages.find(key); seen != packages.end()) {
          return twice(seen->second.first, index, file.path);
        }
        const auto [seen, fresh] = loose.emplace(key, index);
        if (!fresh) return twice(seen->second, index, file.path);
      }
      if (encoding != nullptr) NameGameFile(*encoding, &file);
      files->push_back(std::move(file));
    }
  }
  return true;
}
