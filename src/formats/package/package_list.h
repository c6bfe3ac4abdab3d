// Command 13: a package's members, one after the other in table order.
#pragma once

#include <cstdint>
#include <string_view>

#include "fileio/outcome.h"
#include "formats/package/package_format.h"

struct ListedMember {
  // The name as the unpacker makes it a path below its folder, up to a zero byte, with '/'
  // between folders (MakeListedPath).
  std::string_view path;
  MemberKind kind = MemberKind::kStored;
  bool insideFile = true;    // false: the member does not lie in the file, so it cannot be unpacked
  uint32_t storedSize = 0;   // bytes in the package, member head included
  uint32_t contentSize = 0;  // bytes of the file the unpacker writes for it
  uint32_t offset = 0;
};

class ListListener {
 public:
  virtual ~ListListener() = default;
  virtual void Member(const ListedMember& member) = 0;
};

struct ListResult {
  PackageFault fault = PackageFault::kNone;  // the package was refused as a whole (reported)
  uint32_t members = 0;
};

// The listed path of a member name: '\' becomes '/', and a control byte (below 0x20, and 0x7F)
// becomes \xHH (two upper-case hex digits), so that a name can neither end its line nor add a
// field to it; the other bytes stay as they are. A '\' in a listed path thus always begins such
// an escape.
void MakeListedPath(std::string_view name, std::string* path);

// Refuses a package as the unpacker does; reads the member heads only of members whose sizes
// may mark a member the rebuild stored.
ListResult ListPackage(const char* packagePath, Reporter& report, ListListener& listener);
