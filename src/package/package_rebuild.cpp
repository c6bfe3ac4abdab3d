#include "package/package_rebuild.h"

#include <cstring>
#include <string>

#include "app/console.h"
#include "fileio/file_access.h"
#include "fileio/memory_block.h"
#include "fileio/replacement_file.h"
#include "package/package_format.h"

namespace {

int64_t ReplacementSize(const char* folder, const MemberEntry& entry, std::string* path) {
  const std::string_view name = entry.NameText();
  // A name that could reach outside the folder is never looked up there.
  if (!IsSafeMemberName(name)) return kNoReplacement;
  JoinMemberPath(folder, name, path);
  FileReadRequest sizeQuery;
  sizeQuery.fileName = path->c_str();
  const int32_t size = ReadFileRange(sizeQuery);
  return size == -1 ? kNoReplacement : int64_t{static_cast<uint32_t>(size)};
}

// Carried members that follow each other in the source go out in one read and one write of at
// most this many bytes (a larger member still goes whole): the output is the same, and a package
// of many small members costs about what copying it costs.
constexpr uint64_t kCopySpanLimit = uint64_t{8} << 20;

// Copies size bytes of the source at offset to the output. False when the source changed since
// it was checked.
bool CopySourceSpan(const char* packagePath, uint32_t offset, uint32_t size, uint32_t outputAt,
                    ReplacementFile* output) {
  ByteBlock block = AllocBytes(size);
  if (!block || !ReadExactRange(packagePath, offset, size, block.get())) return false;
  output->WriteAt(outputAt, block.get(), size);
  return true;
}

// Writes a replacement of length bytes behind its member head. False when the file changed
// since its size was taken.
bool CopyReplacement(const std::string& path, uint32_t length, uint32_t outputAt,
                     ReplacementFile* output) {
  const uint32_t size = kMemberHeadSize + length;
  ByteBlock block = AllocBytes(size);
  if (!block) return false;
  StoreMemberHead(block.get(), StoredMemberHead(length));
  if (!ReadExactRange(path.c_str(), 0, length, block.get() + kMemberHeadSize)) return false;
  output->WriteAt(outputAt, block.get(), size);
  return true;
}

bool Rebuild(const char* packagePath, const char* replacementFolder, const char* outputPath) {
  PackageTable package;
  if (!LoadPackageTable(packagePath, &package)) return false;
  const uint32_t count = package.head.memberCount;
  const uint8_t* table = package.table.get();
  uint32_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const MemberEntry entry = ParseMemberEntry(table + at);
    if (!MemberFitsFile(entry, package.fileSize)) return false;
    at += entry.EntrySize();
  }
  // Sizes first, so a package that would not fit the format is refused before any write. The
  // count is bounded by the table (24 bytes an entry), so this block never outgrows it.
  CBlock<int64_t> replacementSizes = AllocZeroed<int64_t>(count);
  if (!replacementSizes) return false;
  std::string replacementPath;
  at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const MemberEntry entry = ParseMemberEntry(table + at);
    replacementSizes[i] = ReplacementSize(replacementFolder, entry, &replacementPath);
    at += entry.EntrySize();
  }
  ByteBlock newTable = AllocBytes(package.usedSize);
  if (!newTable) return false;
  std::memcpy(newTable.get(), table, package.usedSize);
  uint32_t tableOffset = 0;
  if (!LayOutRebuiltTable(newTable.get(), count, replacementSizes.get(), &tableOffset)) {
    return false;
  }

  // The package is written beside the output and takes its place only when complete: a failed
  // run leaves an existing output as it was, and the source, read through its own name to the
  // end, may be the output itself. An output that cannot be written is not reported.
  ReplacementFile output;
  if (!output.Open(outputPath, ReplacementFile::Folders::kMake)) return true;
  output.WriteAt(0, package.headBytes, kPackageHeadSize);
  at = 0;
  uint32_t i = 0;
  while (i < count) {
    if (!output.Writable()) return true;  // nothing more can reach it
    const MemberEntry source = ParseMemberEntry(table + at);
    const uint32_t outputAt = ParseMemberEntry(newTable.get() + at).memberOffset;
    if (replacementSizes[i] != kNoReplacement) {
      JoinMemberPath(replacementFolder, source.NameText(), &replacementPath);
      if (!CopyReplacement(replacementPath, static_cast<uint32_t>(replacementSizes[i]), outputAt,
                           &output)) {
        return false;
      }
      at += source.EntrySize();
      ++i;
      continue;
    }
    // The members checked above lie inside the file, so a span of them does too.
    uint64_t spanEnd = uint64_t{source.memberOffset} + source.storedSize;
    at += source.EntrySize();
    ++i;
    while (i < count && replacementSizes[i] == kNoReplacement) {
      const MemberEntry next = ParseMemberEntry(table + at);
      if (next.memberOffset != spanEnd ||
          spanEnd + next.storedSize - source.memberOffset > kCopySpanLimit) {
        break;
      }
      spanEnd += next.storedSize;
      at += next.EntrySize();
      ++i;
    }
    if (!CopySourceSpan(packagePath, source.memberOffset,
                        static_cast<uint32_t>(spanEnd - source.memberOffset), outputAt, &output)) {
      return false;
    }
  }
  output.WriteAt(tableOffset, newTable.get(), package.usedSize);
  uint8_t offsetField[4];
  StoreLe32(offsetField, tableOffset);
  output.WriteAt(kTableOffsetField, offsetField, sizeof offsetField);
  output.Commit();
  return true;
}

}  // namespace

bool LayOutRebuiltTable(uint8_t* newTable, uint32_t memberCount, const int64_t* replacementSizes,
                        uint32_t* tableOffset) {
  uint64_t position = kPackageHeadSize;
  uint32_t at = 0;
  for (uint32_t i = 0; i < memberCount; ++i) {
    uint8_t* entry = newTable + at;
    const MemberEntry source = ParseMemberEntry(entry);
    uint64_t size = source.storedSize;
    if (replacementSizes[i] != kNoReplacement) {
      size = kMemberHeadSize + static_cast<uint64_t>(replacementSizes[i]);
      if (size > UINT32_MAX) return false;
      StoreLe32(entry + kEntryOpaqueBField, 0);
      StoreLe32(entry + kEntryStoredSizeField, static_cast<uint32_t>(size));
      StoreLe32(entry + kEntryUnpackedSizeField, static_cast<uint32_t>(size));
    }
    if (position > UINT32_MAX) return false;
    StoreLe32(entry + kEntryMemberOffsetField, static_cast<uint32_t>(position));
    position += size;
    at += source.EntrySize();
  }
  // The whole output must stay a size the file layer can report, so it can be read back.
  if (position + at >= UINT32_MAX) return false;
  *tableOffset = static_cast<uint32_t>(position);
  return true;
}

void RebuildPackage(const char* packagePath, const char* replacementFolder,
                    const char* outputPath) {
  if (!Rebuild(packagePath, replacementFolder, outputPath)) {
    PrintLine(kMsgCheckFile);
    PauseConsole();
  }
}
