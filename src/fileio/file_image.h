// Whole-file reads and writes shared by the commands.
#pragma once

#include <cstdint>

#include "fileio/memory_block.h"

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

// Reads the whole file. False when it cannot be opened or its image cannot be allocated.
bool LoadFileImage(const char* path, FileImage* image);

// Writes size bytes as the file's whole new content, creating the folders on the way first.
// A size of 0 creates or empties the file. Returns what WriteFileRange returns.
int32_t WriteWholeFile(const char* path, const void* data, uint32_t size);

// Appends a zero-terminated text to a file, creating it when missing.
int32_t AppendText(const char* path, const char* text);
