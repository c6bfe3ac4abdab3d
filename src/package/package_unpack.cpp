#include "package/package_unpack.h"

#include <zlib.h>

#include <string>

#include "app/console.h"
#include "fileio/file_image.h"
#include "fileio/memory_block.h"
#include "fileio/platform.h"
#include "package/package_format.h"

namespace {

// Deflate cannot expand a byte of input into more than 1032 bytes of output (a 258-byte match in
// two bits), so a larger claim fails anyway; refusing it early spares a block of up to 4 GiB.
bool CouldInflateTo(uint32_t payloadSize, uint32_t unpackedSize) {
  return unpackedSize <= uint64_t{payloadSize} * 1032 + 258;
}

// Unpacks one member; false when it must be reported as failed (nothing was written then).
bool UnpackMember(const char* packagePath, const plat::FileId* packageId, uint32_t fileSize,
                  const MemberEntry& entry, const char* outputFolder, std::string* outputPath) {
  if (!MemberFitsFile(entry, fileSize)) return false;
  const std::string_view name = entry.NameText();
  if (!IsSafeMemberName(name)) return false;
  JoinMemberPath(outputFolder, name, outputPath);
  plat::FileId outputId;
  if (packageId != nullptr && plat::GetFileId(outputPath->c_str(), &outputId) &&
      outputId == *packageId) {
    return false;  // writing it would destroy the package being read
  }

  const uint32_t payloadSize = entry.PayloadSize();
  if (!entry.IsStored() && !CouldInflateTo(payloadSize, entry.unpackedSize)) return false;
  ByteBlock payload = AllocBytes(payloadSize);
  if (!payload) return false;
  // A short read means the package changed under us; its bytes must not be written as content.
  if (!ReadExactRange(packagePath, uint64_t{entry.memberOffset} + kMemberHeadSize, payloadSize,
                      payload.get())) {
    return false;
  }
  // Members go out by the thousand and can be unpacked again from the package: a flush each
  // would multiply the run's time. A failed write still leaves an existing file as it was.
  constexpr auto kFlush = ReplacementFile::Flush::kNever;
  if (entry.IsStored()) {
    WriteWholeFile(outputPath->c_str(), payload.get(), payloadSize, kFlush);
    return true;
  }

  // Only inflated bytes are written, so the block needs no clearing.
  ByteBlock content = AllocBytes(entry.unpackedSize);
  if (!content) return false;
  if (!InflateMember(payload.get(), payloadSize, content.get(), entry.unpackedSize)) return false;
  PrintLine(kMsgUnpackOk);
  WriteWholeFile(outputPath->c_str(), content.get(), entry.unpackedSize, kFlush);
  return true;
}

}  // namespace

bool InflateMember(const uint8_t* payload, uint32_t payloadSize, uint8_t* out,
                   uint32_t unpackedSize) {
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(payload);
  stream.avail_in = payloadSize;
  stream.next_out = out;
  stream.avail_out = unpackedSize;
  // The amount of output alone decides: a stream that fills the block counts even when inflate
  // reports more pending output or bad data behind it.
  inflate(&stream, Z_FINISH);
  const uLong produced = stream.total_out;
  inflateEnd(&stream);
  return produced == unpackedSize;
}

void UnpackPackage(const char* packagePath, const char* outputFolder) {
  PackageTable package;
  if (!LoadPackageTable(packagePath, &package)) {
    PrintLine(kMsgCheckFile);
    PauseConsole();
    return;
  }
  plat::FileId packageId;
  const bool havePackageId = plat::GetFileId(packagePath, &packageId);

  std::string outputPath;  // reused, so a member costs no path allocation
  uint32_t at = 0;
  for (uint32_t i = 0; i < package.head.memberCount; ++i) {
    const MemberEntry entry = ParseMemberEntry(package.table.get() + at);
    at += entry.EntrySize();
    if (!UnpackMember(packagePath, havePackageId ? &packageId : nullptr, package.fileSize, entry,
                      outputFolder, &outputPath)) {
      PrintLine(kMsgUnpackFailed);
    }
  }
}
