// The package file: a 16-byte head, the members' bytes, and a member table that names every
// member and gives its place and sizes. All numbers are little-endian, sizes and offsets are
// unsigned 32-bit and count from the start of the file.
//
// Head (16 bytes at offset 0):
//   0 opaque A | 4 opaque B | 8 TableOffset | 12 MemberCount
// Table entry (24 bytes, then the name; the next entry follows the name directly):
//   0 opaque A | 4 opaque B | 8 StoredSize | 12 UnpackedSize | 16 NameLength (16-bit)
//   | 18 opaque C (16-bit) | 20 MemberOffset | 24 name bytes, no terminator
// Member (StoredSize bytes at MemberOffset): a 16-byte member head, then the payload. A payload
// as long as UnpackedSize is the content itself; any other is a raw deflate stream.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fileio/byte_order.h"
#include "fileio/file_image.h"  // ReadExactRange
#include "fileio/memory_block.h"
#include "fileio/outcome.h"
#include "fileio/platform.h"

inline constexpr uint32_t kPackageHeadSize = 16;
inline constexpr uint32_t kTableOffsetField = 8;  // where TableOffset lies in the head
inline constexpr uint32_t kMemberEntryFixedSize = 24;
inline constexpr uint32_t kMemberHeadSize = 16;

// Field positions inside a table entry.
inline constexpr uint32_t kEntryOpaqueBField = 4;
inline constexpr uint32_t kEntryStoredSizeField = 8;
inline constexpr uint32_t kEntryUnpackedSizeField = 12;
inline constexpr uint32_t kEntryMemberOffsetField = 20;

struct PackageHead {
  uint32_t opaqueA = 0;  // not interpreted; kept by the rebuild
  uint32_t opaqueB = 0;  // not interpreted; kept by the rebuild
  uint32_t tableOffset = 0;
  uint32_t memberCount = 0;
};

PackageHead ParsePackageHead(const uint8_t* head);

struct MemberEntry {
  uint32_t opaqueA = 0;     // kept by the rebuild
  uint32_t opaqueB = 0;     // kept for a copied member, 0 for a replaced one
  uint32_t storedSize = 0;  // member head + payload
  uint32_t unpackedSize = 0;
  uint16_t nameLength = 0;
  uint16_t opaqueC = 0;  // kept by the rebuild
  uint32_t memberOffset = 0;
  const uint8_t* name = nullptr;  // nameLength bytes inside the table

  uint32_t EntrySize() const { return kMemberEntryFixedSize + nameLength; }
  // Meaningful only for a member whose StoredSize holds at least its member head.
  uint32_t PayloadSize() const { return storedSize - kMemberHeadSize; }
  bool IsStored() const { return PayloadSize() == unpackedSize; }
  // A member the rebuild stored has StoredSize equal to UnpackedSize, which marks no other kind:
  // its member head then tells it from a compressed member (see IsRebuiltMember).
  bool MayBeRebuilt() const { return storedSize == unpackedSize && storedSize >= kMemberHeadSize; }
  // The name as a path text: a zero byte inside it ends it there.
  std::string_view NameText() const;
};

// The member head of a member stored by the rebuild: payload length twice, then two zero words.
struct MemberHead {
  uint32_t words[4] = {};
};
MemberHead StoredMemberHead(uint32_t payloadSize);
void StoreMemberHead(uint8_t* bytes, const MemberHead& head);

// How a member's payload becomes its content.
enum class MemberKind : uint8_t {
  kStored,      // the payload is the content (payload length equal to UnpackedSize)
  kRebuilt,     // stored by the rebuild: sizes equal and the member head it writes
  kCompressed,  // a raw deflate stream that inflates to UnpackedSize bytes
};

// The kind of a member whose 16-byte member head is memberHead.
MemberKind KindOfMember(const MemberEntry& entry, const uint8_t* memberHead);
// The kind as far as the table tells it, for a member whose head cannot be read.
MemberKind KindByTable(const MemberEntry& entry);
// The bytes the member's content takes once unpacked.
uint32_t ContentSize(const MemberEntry& entry, MemberKind kind);

// True when the member holds its member head and lies wholly inside the file.
bool MemberFitsFile(const MemberEntry& entry, uint32_t fileSize);

// Member names come from the package and decide where files are read or written: a name that is
// empty, absolute (leading separator, drive letter and colon) or that climbs out through a ".."
// component, as bytes or as the path text it becomes, must never become a path; nor one whose
// path text the system would not take as an ordinary file below the folder (plat::NameFaultOf:
// a device, or on Windows a name that loses its trailing dots or spaces).
enum class MemberNameFault : uint8_t { kNone, kLeavesFolder, kDeviceName, kTrailingDotOrSpace };
MemberNameFault CheckMemberName(std::string_view name);
inline bool IsSafeMemberName(std::string_view name) {
  return CheckMemberName(name) == MemberNameFault::kNone;
}

// Why a member is refused before anything of it is read: the first check it fails, in this order.
enum class MemberRefusal : uint8_t {
  kNone,
  kOutsideFile,  // it does not hold its member head or does not lie wholly inside the file
  kUnsafeName,   // MemberNameFault::kLeavesFolder
  kDeviceName,
  kTrailingDotOrSpace,
  kImpossibleSize,  // compressed, and no stream of its payload's length inflates to its size
};
const char* MemberRefusalText(MemberRefusal refusal);

// One member as its table entry tells it, worked out once when the table is read, for every
// reader and writer of the package to walk.
struct TableMember {
  MemberEntry entry;     // its name points into the table it was read from
  uint32_t entryAt = 0;  // where the entry begins in the table
  // As far as the table tells it (KindByTable): a member whose sizes may mark one the rebuild
  // stored (entry.MayBeRebuilt) is told by its member head once that is read (KindOfMember).
  MemberKind kind = MemberKind::kStored;
  MemberNameFault nameFault = MemberNameFault::kNone;
  MemberRefusal refusal = MemberRefusal::kNone;

  bool InsideFile() const { return refusal != MemberRefusal::kOutsideFile; }
};

// The members of a table: the MemberCount entries of head parsed in table order, for a package of
// fileSize bytes whose table (from TableOffset to the end of the file) is tableSize bytes.
struct MemberList {
  CBlock<TableMember> members;
  uint32_t count = 0;
  uint32_t usedSize = 0;  // the bytes the entries take of the table
};

// folder + '\' + name, the name being the game's bytes spelt as a path text
// (plat::AppendGameTextAsPath: the bytes on Linux, code page 936 read as characters on Windows);
// an empty folder stands for the current one, so a name never lands at the root of the file
// system. Long paths are kept whole.
void JoinMemberPath(const char* folder, std::string_view name, std::string* path);
// The same for a relative path that is a path text already.
void JoinFolderPath(const char* folder, std::string_view relative, std::string* path);

// A package's head and member table, read from the file and checked against its size.
struct PackageTable {
  uint32_t fileSize = 0;
  uint8_t headBytes[kPackageHeadSize] = {};
  PackageHead head;
  ByteBlock table;         // the bytes from TableOffset to the end of the file
  uint32_t tableSize = 0;  // their count
  MemberList list;         // read with the table; empty unless it loaded

  // The members in table order, each parsed once when the table was read.
  std::span<const TableMember> Members() const { return {list.members.get(), list.count}; }
};

// Why a package could not be taken.
enum class PackageFault : uint8_t {
  kNone,
  kCannotRead,     // the system refused to open or read it (see plat::LastErrorText)
  kTooShort,       // shorter than its head
  kTableOutside,   // TableOffset past the end of the file
  kTableTooShort,  // the entries run past the end of the file
  kChanged,        // it grew shorter while it was read
};

// The member list of a table of tableSize bytes (from TableOffset to the end of a file of fileSize
// bytes): kTableTooShort when the entries, names included, do not all fit into it; kCannotRead
// when no memory can be had for the list.
PackageFault ReadMemberList(const PackageHead& head, uint32_t fileSize, const uint8_t* table,
                            uint32_t tableSize, MemberList* list);

// Plain words for a fault other than kCannotRead, which the system words.
const char* PackageFaultText(PackageFault fault);

// kNone once the head and table are read and checked. For kCannotRead the system's reason is
// still the last error when this returns.
PackageFault LoadPackageTable(const char* path, PackageTable* package);

// Reports a package refused as a whole: the system's words for kCannotRead, plain ones else.
void ReportPackageFault(const char* path, PackageFault fault, Reporter& report);
