// Whole-file reads and writes shared by the commands.
#pragma once

#include <cstdint>

#include "fileio/memory_block.h"
#include "fileio/outcome.h"
#include "fileio/replacement_file.h"

// A whole file in memory: size bytes of content followed by 4 zero bytes, so that a text that
// runs to the end of the file is still terminated.
struct FileImage {
  ByteBlock bytes;
  uint32_t size = 0;

  uint8_t* data() { return bytes.get(); }
  const uint8_t* data() const { return bytes.get(); }
  char* chars() { return reinterpret_cast<char*>(bytes.get()); }
  const char* chars() const { return reinterpret_cast<const char*>(bytes.get()); }
};

inline constexpr uint32_t kImagePadding = 4;

// Reads the whole file. False when it cannot be opened or read, or its image cannot be allocated.
bool LoadFileImage(const char* path, FileImage* image);
// The same, reporting a failure as "cannot read" with the system's reason.
bool LoadFileImage(const char* path, FileImage* image, Reporter& report);

// Why an input that is a pipe or a device is not read.
inline constexpr char kNotARegularFile[] =
    "not a regular file (a pipe or a device); name the file itself";

// Writes size bytes as the file's whole new content, creating the folders on the way. The file
// changes only once all of it is written (see ReplacementFile): on failure an existing file stays
// as it was. A size of 0 creates or empties the file. Returns size, or -1.
int32_t WriteWholeFile(const char* path, const void* data, uint32_t size,
                       ReplacementFile::Flush flush = ReplacementFile::Flush::kBeforeReplacing);

// A whole new file, as WriteWholeFile writes it, that is a changed copy of another file: begun
// as a plain copy of that file while the caller still waits on other work, so that the system
// takes the new file's pages then, and the changed bytes later go over pages it holds already.
// On a virtual machine the pages the system takes fresh can cost several times the copy.
// Begun only for large files, where the system copies inside itself, in a folder that exists, and
// in place of nothing or of an ordinary file (a device or a pipe would receive the copy's bytes);
// otherwise Write writes as WriteWholeFile. Until then the file is a temporary one beside the
// target, removed when the object goes unwritten.
class EarlyWholeFile {
 public:
  // Outputs from this size on are begun early.
  static constexpr uint32_t kMinimumSize = uint32_t{4} << 20;

  // Begins path as a copy of the first size bytes of source.
  void Begin(const char* path, const char* source, uint32_t size);
  // As WriteWholeFile(path, data, size): over the copy where it was begun for this size.
  int32_t Write(const char* path, const void* data, uint32_t size);

 private:
  ReplacementFile file_;
  bool begun_ = false;
  uint32_t size_ = 0;
};

// Appends size bytes to a file, creating it when missing. The number of bytes written (0 for
// size 0, without touching the file), or -1.
int32_t AppendBytes(const char* path, const void* data, uint32_t size);

// Reads exactly length bytes at offset into buffer; a failed or short read is a failure.
bool ReadExactRange(const char* path, uint64_t offset, uint32_t length, void* buffer);
