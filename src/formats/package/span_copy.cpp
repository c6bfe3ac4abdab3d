#include "formats/package/span_copy.h"

#include "fileio/file_access.h"
#include "fileio/replacement_file.h"

namespace {

// True when the file holds size bytes at offset.
bool SourceHolds(plat::FileHandle source, uint64_t offset, uint32_t size) {
  uint64_t fileSize = 0;
  return FileSizeOf(source, &fileSize) && fileSize >= offset + size;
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
  // Sizes are 32-bit: a file of 4 GiB or more is not read (one whose size cannot be told is).
  uint64_t size = 0;
  if (FileSizeOf(file, &size) && size > UINT32_MAX) {
    plat::CloseHandle(file);
    return plat::kInvalidHandle;
  }
  return file;
}
