/*
 * Copies spans between files and opens the sources for it. CopySpan blames only the source: a
 * failed write still gives true when the source holds the whole span. SourceFile opens its path on
 * the first call of Handle and keeps the result, good or bad.
 */
#include "package/span_copy.h"

namespace {

// True when the file holds size bytes at offset.
bool SourceHolds(plat::FileHandle source, uint64_t offset, uint32_t size) {
  uint32_t high = 0;
  const uint32_t low = plat::GetFileSize(source, &high);
  if (low == plat::kInvalidFileSize && high == 0) return false;
  return ((uint64_t{high} << 32) | low) >= offset + size;
}

}  // namespace

bool CopySpan(plat::FileHandle source, uint64_t offset, uint32_t size, uint64_t outputAt,
              ReplacementFile* output) {
  switch (output->CopyAt(outputAt, source, offset, size)) {
    case plat::CopyResult::kCopied:
      return true;
    case plat::CopyResult::kSourceFailed:
      return false;
    case plat::CopyResult::kWriteFailed:
      break;
  }
  return SourceHolds(source, offset, size);
}

plat::FileHandle SourceFile::Handle() {
  if (!tried_) {
    // Set before the open, so a failed open is not tried again and a closed file is not reopened.
    tried_ = true;
    file_ = OpenForReading(path_);
  }
  return file_;
}

void SourceFile::Close() {
  if (file_ != plat::kInvalidHandle) plat::CloseHandle(file_);
  file_ = plat::kInvalidHandle;
}

plat::FileHandle SourceFile::OpenForReading(const char* path) {
  const plat::FileHandle file = plat::OpenFile(path, plat::kGenericRead, plat::kShareRead,
                                               plat::kOpenExisting, plat::kAttributeNormal);
  if (file == plat::kInvalidHandle) return file;
  uint32_t high = 0;
  plat::GetFileSize(file, &high);
  // A file of 4 GiB or more counts as one that cannot be opened.
  if (high != 0) {
    plat::CloseHandle(file);
    return plat::kInvalidHandle;
  }
  return file;
}
