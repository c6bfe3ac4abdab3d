#include "formats/package/package_format.h"

#include <algorithm>
#include <cstring>
#include <string>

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

std::string_view MemberEntry::NameText() const {
  const void* zero = std::memchr(name, 0, nameLength);
  const size_t length =
      zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - name) : nameLength;
  return std::string_view(reinterpret_cast<const char*>(name), length);
}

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
  return KindByTable(entry);
}

MemberKind KindByTable(const MemberEntry& entry) {
  return entry.storedSize >= kMemberHeadSize && entry.IsStored() ? MemberKind::kStored
                                                                 : MemberKind::kCompressed;
}

uint32_t ContentSize(const MemberEntry& entry, MemberKind kind) {
  return kind == MemberKind::kRebuilt ? entry.PayloadSize() : entry.unpackedSize;
}

bool CheckPackageLayout(const PackageHead& head, uint32_t fileSize, const uint8_t* table,
                        uint32_t tableSize, uint32_t* usedSize) {
  if (fileSize < kPackageHeadSize || head.tableOffset > fileSize) return false;
  if (tableSize != fileSize - head.tableOffset) return false;
  // Every entry takes at least 24 bytes, so a count the table cannot hold fails within
  // tableSize / 24 steps.
  uint32_t at = 0;
  for (uint32_t i = 0; i < head.memberCount; ++i) {
    if (tableSize - at < kMemberEntryFixedSize) return false;
    const uint32_t nameLength = ReadLe16(table + at + 16);
    if (tableSize - at - kMemberEntryFixedSize < nameLength) return false;
    at += kMemberEntryFixedSize + nameLength;
  }
  *usedSize = at;
  return true;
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

bool IsSafeNameText(std::string_view name) {
  if (name.empty() || IsSeparator(name[0])) return false;
  if (name.size() >= 2 && IsAsciiLetter(name[0]) && name[1] == ':') return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

MemberNameFault CheckMemberName(std::string_view name) {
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

void JoinFolderPath(const char* folder, std::string_view relative, std::string* path) {
  path->assign(folder != nullptr && folder[0] != '\0' ? folder : ".");
  path->push_back('\\');
  path->append(relative);
}

void JoinMemberPath(const char* folder, std::string_view name, std::string* path) {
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
  if (!ReadExactRange(path, 0, kPackageHeadSize, package->headBytes)) return PackageFault::kChanged;
  package->head = ParsePackageHead(package->headBytes);
  if (package->head.tableOffset > package->fileSize) return PackageFault::kTableOutside;

  package->tableSize = package->fileSize - package->head.tableOffset;
  package->table = AllocBytes(package->tableSize);
  if (!package->table) return PackageFault::kCannotRead;
  if (!ReadExactRange(path, package->head.tableOffset, package->tableSize, package->table.get())) {
    return PackageFault::kChanged;
  }
  return CheckPackageLayout(package->head, package->fileSize, package->table.get(),
                            package->tableSize, &package->usedSize)
             ? PackageFault::kNone
             : PackageFault::kTableTooShort;
}
