// Command 9's files: each prepared member written into the output folder, or reported.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

#include "fileio/outcome.h"
#include "fileio/platform.h"
#include "formats/package/package_format.h"
#include "formats/package/package_unpack.h"
#include "formats/package/unpack_member.h"

namespace unpack {

// Writes the prepared members into the output folder, one after the other in table order.
class MemberWriter {
 public:
  MemberWriter(const char* packagePath, const char* outputFolder, MemberReader& reader,
               Reporter& report);

  // Writes member, reports it when it is not written, and tells what became of it.
  void Write(const PreparedMember& prepared, const TableMember& member, UnpackedMember* told);

 private:
  void Refuse(const MemberEntry& entry, const char* reason);

  void NotInflated(const MemberEntry& entry);

  const char* packagePath_;
  const char* outputFolder_;
  MemberReader& reader_;
  Reporter& report_;
  MemberInflater pieceInflater_;  // the writer's own: the other one belongs to the second thread
  plat::FileId packageId_;
  bool havePackageId_ = false;
  std::string outputPath_;  // reused, so a member costs no path allocation
  plat::OutputTarget target_;
  // Folders this run made: a member's file there is new or an earlier member's, so its path
  // needs no look (one system call less a member when a package unpacks into a new folder).
  std::unordered_set<std::string> madeFolders_;
  std::string folder_;
};

}  // namespace unpack
