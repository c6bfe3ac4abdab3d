// Command 4: a new package from a package and a folder of replacement members.
#pragma once

#include <cstdint>
#include <span>

#include "fileio/outcome.h"
#include "fileio/replacement_file.h"
#include "formats/package/package_format.h"

struct RebuildResult {
  PackageFault fault = PackageFault::kNone;  // the source refused as a whole (reported)
  // The failure is one of those the command has always answered with its check-file message:
  // the source refused, changed while it was read, or too large a result.
  bool askToCheck = false;
  bool written = false;    // the output holds the new package
  uint32_t replaced = 0;   // members replaced by a file of the folder
  uint32_t carried = 0;    // members carried over unchanged
  uint32_t unmatched = 0;  // files of the folder that match no member (each reported)
};

// A replacement folder that is not there, or a replacement file that is there but cannot be read,
// fails the run before the output is written. Files of the folder that replace no member are
// reported as warnings.
RebuildResult RebuildPackage(const char* packagePath, const char* replacementFolder,
                             const char* outputPath, Reporter& report);

// A member's new content: held in memory, or (path set) the size bytes of a file, copied from it,
// so that a run which patches many members need not hold them all at once.
struct MemberContent {
  uint32_t index = 0;  // in table order
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  const char* path = nullptr;
};

// Command 4's package from contents in memory instead of a folder: the given members (ascending
// indexes, each once) are stored with the rebuild's member head, every other member is carried
// over byte for byte, and the table is laid out as command 4 lays it out, so a folder holding
// these contents gives the same bytes. The package is written beside outputPath (folders made)
// and takes its place only when complete; its temporary file is in temporaries where given
// (ReplacementFile).
RebuildResult RebuildPackageWithContents(const char* packagePath, const MemberContent* contents,
                                         uint32_t contentCount, const char* outputPath,
                                         Reporter& report,
                                         const TemporaryFolder* temporaries = nullptr);

// Replacement size of a member that is carried over unchanged.
inline constexpr int64_t kNoReplacement = -1;

// Turns newTable, the entries the source's members were read from (or a copy), into the rebuilt
// package's table: members back to back from the end of the head in table order, each replaced
// one (a size other than kNoReplacement) stored with its member head. Gives the offset at which
// the table itself goes; false when the package would pass the 32-bit offsets of the format.
bool LayOutRebuiltTable(std::span<const TableMember> members, const int64_t* replacementSizes,
                        uint8_t* newTable, uint32_t* tableOffset);
