#include "game/game_images.h"

#include <utility>

#include "formats/package/member_content.h"

GamePackages LoadPackages(const GameRun& run, Reporter& report) {
  GamePackages packages;
  for (const GameFile& file : *run.files) {
    if (!file.isMember || packages.count(file.path) != 0) continue;
    LoadedPackage& package = packages[file.path];
    const std::string path = InFolder(run.folder, file.path);
    const PackageFault fault = LoadPackageTable(path.c_str(), &package.table);
    if (fault != PackageFault::kNone) {
      ReportPackageFault(path.c_str(), fault, report);
      continue;
    }
    package.loaded = true;
  }
  return packages;
}

bool LoadGameImage(const GameRun& run, const GameFile& file, const GamePackages& packages,
                   FileImage* image, Reporter& report) {
  const std::string path = InFolder(run.folder, file.path);
  if (!file.isMember) return LoadFileImage(path.c_str(), image, report);
  const auto found = packages.find(file.path);
  if (found == packages.end() || !found->second.loaded) return false;  // reported at its load
  const std::span<const TableMember> members = found->second.table.Members();
  if (file.memberIndex >= members.size()) return false;
  unpack::MemberReader reader(path.c_str());
  std::string reason;
  if (ReadMemberImage(reader, members[file.memberIndex], image, &reason)) return true;
  Problem problem;
  problem.kind = Problem::Kind::kRead;
  problem.path = path;
  problem.member = file.memberBytes;  // the game's bytes, as every member problem names it
  problem.reason = std::move(reason);
  report.Report(std::move(problem));
  return false;
}

std::string ShownPath(const GameRun& run, const GameFile& file) {
  return InFolder(run.folder, file.Shown());
}

const ProjectEntry& EntryOf(const GameRun& run, const GameFile& file) {
  return run.project->entries[file.entry];
}
