#include "fileio/file_image.h"

#include "fileio/file_access.h"
#include "fileio/platform.h"

bool LoadFileImage(const char* path, FileImage* image) {
  const int64_t result = FileSizeOf(path);
  if (result == -1) return false;
  const auto size = static_cast<uint32_t>(result);
  // The sum is made in size_t so that adding the padding to a large 32-bit size does not wrap.
  // Even an empty file gets 4 bytes, hence a non-null buffer; a null one would turn the read below
  // into a size query.
  ByteBlock bytes = AllocZeroed<uint8_t>(size_t{size} + kImagePadding);
  if (!bytes) return false;  // treated like an input that cannot be read: nothing is written
  FileReadRequest read;
  read.fileName = path;
  read.buffer = bytes.get();
  read.offset = 0;
  read.length = size;
  // A file that opens but cannot be read (an I/O error) is not taken as zeros.
  if (ReadFileRange(read) == -1) return false;
  // The caller's image changes only from here on; every failure above leaves it as it was.
  image->bytes = std::move(bytes);
  image->size = size;
  return true;
}

bool LoadFileImage(const char* path, FileImage* image, Reporter& report) {
  if (plat::IsSpecialFile(path)) {
    report.CannotRead(path, kNotARegularFile);
    return false;
  }
  if (LoadFileImage(path, image)) return true;
  report.CannotRead(path, plat::LastErrorText());
  return false;
}

int32_t AppendBytes(const char* path, const void* data, uint32_t size) {
  if (size == 0) return 0;  // a request's length 0 would mean "up to the terminator"
  FileWriteRequest write;
  write.fileName = path;
  write.buffer = data;
  write.offset = kAppendOffset;
  write.length = size;
  write.disposition = plat::kOpenAlways;
  return WriteFileRange(write);
}

bool ReadExactRange(const char* path, uint64_t offset, uint32_t length, void* buffer) {
  if (length == 0) return true;
  FileReadRequest read;
  read.fileName = path;
  read.buffer = buffer;
  read.offset = offset;
  read.length = length;
  const int32_t got = ReadFileRange(read);
  // The test for -1 must stay: cast to unsigned, it would equal a length of 0xFFFFFFFF.
  return got != -1 && static_cast<uint32_t>(got) == length;
}
