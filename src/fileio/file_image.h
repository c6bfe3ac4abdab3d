// Whole-file reads and writes shared by the commands.
#pragma once

#include <cstdint>

#include "fileio/memory_block.h"
#include "fileio/outcome.h"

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

// Appends size bytes to a file, creating it when missing. The number of bytes written (0 for
// size 0, without touching the file), or -1.
int32_t AppendBytes(const char* path, const void* data, uint32_t size);

// Reads exactly length bytes at offset into buffer; a failed or short read is a failure.
bool ReadExactRange(const char* path, uint64_t offset, uint32_t length, void* buffer);
