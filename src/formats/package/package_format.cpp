/*
 * Parses a package's head and member table and judges whether its members may be read or written.
 * LoadPackageTable reads the head, then the table bytes, and hands them to ReadMemberList, which
 * parses the entries in order and stores a kind, a name fault and a refusal with each. Later steps
 * use those stored results instead of judging the entry again. Entry names point into the table
 * bytes, so a member list is usable only while its table is kept. The rest builds output paths and
 * words the faults.
 */
#include "formats/package/package_format.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "fileio/file_access.h"
#include "fileio/platform.h"

PackageHead ParsePackageHead(const uint8_t* head) {
  PackageHead parsed;
  parsed.opaqueA = ReadLe32(head);
  parsed.opaqueB = ReadLe32(head + 4);
  parsed.tableOffset = ReadLe32(head + kTableOffsetField);
  parsed.memberCount = ReadLe32(head + 12);
  return parsed;
}

// Cuts the name at its first zero byte, if it has one. The view points into the table and is not
// zero-terminated.
std::string_view MemberEntry::NameText() const {
  const void* zero = std::memchr(name, 0, nameLength);
  const size_t length =
      zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - name) : nameLength;
  return std::string_view(reinterpret_cast<const char*>(name), length);
}

// These are the four words KindOfMember looks for, so the two must change together: a payload of
// 100 bytes gives 100, 100, 0, 0.
MemberHead StoredMemberHead(uint32_t payloadSize) {
  return MemberHead{{payloadSize, payloadSize, 0, 0}};
}

void StoreMemberHead(uint8_t* bytes, const MemberHead& head) {
  for (uint32_t i = 0; i < 4; ++i) StoreLe32(bytes + 4 * i, head.words[i]);
}

MemberKind KindOfMember(const MemberEntry& entry, const uint8_t* memberHead) {
  if (entry.MayBeRebuilt()) {
    const uint32_t payload = entry.PayloadSize();
    if (ReadLe32(memberHead) == payload && ReadLe32(memberHead + 4) == payload &&
        ReadLe32(memberHead + 8) == 0 && ReadLe32(memberHead + 12) == 0) {
      return MemberKind::kRebuilt;
    }
  }
  // Equal sizes without the matching head end up as compressed here, since a payload 16 bytes
  // shorter than storedSize cannot equal unpackedSize.
  return KindByTable(entry);
}

MemberKind KindByTable(const MemberEntry& entry) {
  // The size test comes first because PayloadSize would wrap below 16.
  return entry.storedSize >= kMemberHeadSize && entry.IsStored() ? MemberKind::kStored
                                                                 : MemberKind::kCompressed;
}

uint32_t ContentSize(const MemberEntry& entry, MemberKind kind) {
  return kind == MemberKind::kRebuilt ? entry.PayloadSize() : entry.unpackedSize;
}

bool MemberFitsFile(const MemberEntry& entry, uint32_t fileSize) {
  return entry.storedSize >= kMemberHeadSize &&
         uint64_t{entry.memberOffset} + entry.storedSize <= fileSize;
}

namespace {

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

namespace {

// Tests one spelling of a name. Both slashes count as separators on every system, and a drive
// prefix is refused even without a slash behind it, as in C:x.
bool IsSafeNameText(std::string_view name) {
  if (name.empty() || IsSeparator(name[0])) return false;
  if (name.size() >= 2 && IsAsciiLetter(name[0]) && name[1] == ':') return false;
  size_t start = 0;
  // The bound includes name.size() so that an empty last component is handled as well; substr
  // accepts that start.
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    // Only a whole component counts: a/../b is refused, a..b is not.
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

MemberNameFault CheckMemberName(std::string_view name) {
  // The raw bytes are tested first, whatever the path spelling turns out to be; a name must pass
  // in both forms.
  if (!IsSafeNameText(name)) return MemberNameFault::kLeavesFolder;
  // Where the game's characters are spelt otherwise as a path (see JoinMemberPath), that
  // spelling must be safe as well.
  const bool ascii = std::all_of(name.begin(), name.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::string spelt;
  if (!ascii) {
    plat::AppendGameTextAsPath(name, &spelt);
    if (!IsSafeNameText(spelt)) return MemberNameFault::kLeavesFolder;
  }
  // The system's own rules are applied to the text that becomes the path, so a converted name is
  // judged by its converted form.
  switch (plat::NameFaultOf(ascii ? name : std::string_view(spelt))) {
    case NameFault::kNone:
      break;
    case NameFault::kDeviceName:
      return MemberNameFault::kDeviceName;
    case NameFault::kTrailingDotOrSpace:
      return MemberNameFault::kTrailingDotOrSpace;
  }
  return MemberNameFault::kNone;
}

namespace {

// The entry at the given place; the caller has checked that its fixed part lies inside the table.
MemberEntry ParseMemberEntry(const uint8_t* entry) {
  MemberEntry parsed;
  parsed.opaqueA = ReadLe32(entry);
  parsed.opaqueB = ReadLe32(entry + kEntryOpaqueBField);
  parsed.storedSize = ReadLe32(entry + kEntryStoredSizeField);
  parsed.unpackedSize = ReadLe32(entry + kEntryUnpackedSizeField);
  parsed.nameLength = ReadLe16(entry + 16);
  parsed.opaqueC = ReadLe16(entry + 18);
  parsed.memberOffset = ReadLe32(entry + kEntryMemberOffsetField);
  parsed.name = entry + kMemberEntryFixedSize;
  return parsed;
}

// Deflate cannot expand a byte of input into more than 1032 bytes of output (a 258-byte match in
// two bits), so a larger claim fails anyway; refusing it early spares the work.
bool CouldInflateTo(uint32_t payloadSize, uint32_t unpackedSize) {
  // The product is made in 64 bits to avoid overflow. A payload of 10 bytes allows up to 10578
  // bytes; an empty one still allows 258, so a rebuilt member of 16 bytes with no payload is not
  // refused.
  return unpackedSize <= uint64_t{payloadSize} * 1032 + 258;
}

MemberRefusal RefusalOf(const MemberEntry& entry, MemberNameFault nameFault, uint32_t fileSize) {
  // This check must stay first: it ensures storedSize is at least 16, which PayloadSize below
  // relies on.
  if (!MemberFitsFile(entry, fileSize)) return MemberRefusal::kOutsideFile;
  switch (nameFault) {
    case MemberNameFault::kNone:
      break;
    case MemberNameFault::kLeavesFolder:
      return MemberRefusal::kUnsafeName;
    case MemberNameFault::kDeviceName:
      return MemberRefusal::kDeviceName;
    case MemberNameFault::kTrailingDotOrSpace:
      return MemberRefusal::kTrailingDotOrSpace;
  }
  // Sizes that may belong to a rebuilt member are possible for a stream as well.
  if (!entry.IsStored() && !CouldInflateTo(entry.PayloadSize(), entry.unpackedSize)) {
    return MemberRefusal::kImpossibleSize;
  }
  return MemberRefusal::kNone;
}

}  // namespace

const char* MemberRefusalText(MemberRefusal refusal) {
  switch (refusal) {
    case MemberRefusal::kOutsideFile:
      return "the member does not lie inside the package file";
    case MemberRefusal::kUnsafeName:
      return "the member's name could lead outside the output folder";
    case MemberRefusal::kDeviceName:
      return "the member's name is a device's name on this system (CON, PRN, AUX, NUL, COM1, "
             "LPT1 and the like, with any extension), not a file's";
    case MemberRefusal::kTrailingDotOrSpace:
      return "the member's name ends in a dot or a space, which this system drops, so it would "
             "be written as another file";
    case MemberRefusal::kImpossibleSize:
      return "no compressed data of this length inflates to the member's size";
    case MemberRefusal::kNone:
      break;
  }
  // Reached for kNone, which has no text. The switch has no default, so compilers can warn about
  // an enumerator that is not handled.
  return "";
}

PackageFault ReadMemberList(const PackageHead& head, uint32_t fileSize, const uint8_t* table,
                            uint32_t tableSize, MemberList* list) {
  // The list is emptied first and filled only after the last entry has passed, so a fault never
  // leaves a partly read list behind.
  list->members.reset();
  list->count = 0;
  list->usedSize = 0;
  if (fileSize < kPackageHeadSize) return PackageFault::kTooShort;
  // This comes before the subtraction below, which would otherwise wrap.
  if (head.tableOffset > fileSize) return PackageFault::kTableOutside;
  if (tableSize != fileSize - head.tableOffset) return PackageFault::kTableTooShort;
  // Every entry takes at least 24 bytes, so a count the table cannot hold is refused before any
  // room is made for it.
  if (head.memberCount > tableSize / kMemberEntryFixedSize) return PackageFault::kTableTooShort;
  CBlock<TableMember> members = AllocUninitialized<TableMember>(head.memberCount);
  if (!members) return PackageFault::kCannotRead;
  PrepareFullWrite(members.get(), size_t{head.memberCount} * sizeof(TableMember));
  uint32_t at = 0;
  for (uint32_t i = 0; i < head.memberCount; ++i) {
    // at never exceeds tableSize, so these subtractions cannot wrap. In a table of 60 bytes, a
    // first entry with a 10-byte name takes 34; the 26 left hold a second entry with a name of at
    // most 2 bytes.
    if (tableSize - at < kMemberEntryFixedSize) return PackageFault::kTableTooShort;
    // The block is uninitialized, so the loop has to assign every field of TableMember; a new
    // field needs its assignment here.
    TableMember& member = members[i];
    member.entry = ParseMemberEntry(table + at);
    if (tableSize - at - kMemberEntryFixedSize < member.entry.nameLength) {
      return PackageFault::kTableTooShort;
    }
    member.entryAt = at;
    member.kind = KindByTable(member.entry);
    member.nameFault = CheckMemberName(member.entry.NameText());
    member.refusal = RefusalOf(member.entry, member.nameFault, fileSize);
    at += member.entry.EntrySize();
  }
  list->members = std::move(members);
  list->count = head.memberCount;
  // Bytes behind the last entry are allowed: usedSize may be smaller than tableSize.
  list->usedSize = at;
  return PackageFault::kNone;
}

void JoinFolderPath(const char* folder, std::string_view relative, std::string* path) {
  // A null or empty folder becomes a dot, so the name a.txt gives .\a.txt.
  path->assign(folder != nullptr && folder[0] != '\0' ? folder : ".");
  path->push_back('\\');
  path->append(relative);
}

void JoinMemberPath(const char* folder, std::string_view name, std::string* path) {
  // Joining an empty relative path leaves the folder and its separator, to which the converted
  // name is then appended.
  JoinFolderPath(folder, std::string_view(), path);
  plat::AppendGameTextAsPath(name, path);
}

const char* PackageFaultText(PackageFault fault) {
  switch (fault) {
    case PackageFault::kNone:
    case PackageFault::kCannotRead:
      break;
    case PackageFault::kTooShort:
      return "not a package: shorter than the 16-byte package head";
    case PackageFault::kTableOutside:
      return "damaged package: its member table would begin past the end of the file";
    case PackageFault::kTableTooShort:
      return "damaged package: its member table runs past the end of the file";
    case PackageFault::kChanged:
      return "the package changed while it was read";
  }
  return "cannot read the package";
}

void ReportPackageFault(const char* path, PackageFault fault, Reporter& report) {
  // The system's last error is read here, so no other system call should come between the failed
  // load and this report.
  if (fault == PackageFault::kCannotRead) {
    report.CannotRead(path, plat::LastErrorText());
  } else {
    report.Invalid(path, PackageFaultText(fault));
  }
}

PackageFault LoadPackageTable(const char* path, PackageTable* package) {
  const int64_t size = FileSizeOf(path);
  if (size == -1) return PackageFault::kCannotRead;
  package->fileSize = static_cast<uint32_t>(size);
  if (package->fileSize < kPackageHeadSize) return PackageFault::kTooShort;
  // The size was taken just before, so a read that falls short is put down to a change in the
  // file.
  if (!ReadExactRange(path, 0, kPackageHeadSize, package->headBytes)) return PackageFault::kChanged;
  package->head = ParsePackageHead(package->headBytes);
  // An offset equal to the file size passes and gives an empty table, which ReadMemberList accepts
  // only with a member count of 0.
  if (package->head.tableOffset > package->fileSize) return PackageFault::kTableOutside;

  package->tableSize = package->fileSize - package->head.tableOffset;
  package->table = AllocBytes(package->tableSize);
  if (!package->table) return PackageFault::kCannotRead;
  PrepareFullWrite(package->table.get(), package->tableSize);
  if (!ReadExactRange(path, package->head.tableOffset, package->tableSize, package->table.get())) {
    return PackageFault::kChanged;
  }
  // The list's names will point into package->table, so that block has to stay with the list.
  return ReadMemberList(package->head, package->fileSize, package->table.get(), package->tableSize,
                        &package->list);
}
