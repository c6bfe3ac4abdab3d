// Copying spans of one file into an output inside the system, for the package commands.
#pragma once

#include <cstdint>

#include "fileio/platform.h"
#include "fileio/replacement_file.h"

// Copies size bytes of the source at offset to the output at outputAt. False when the source
// changed since it was checked (it ends early or cannot be read); a failed write only fails the
// output, but a source that ended early is still reported then, as a read before the write
// would have found it.
bool CopySpan(plat::FileHandle source, uint64_t offset, uint32_t size, uint64_t outputAt,
              ReplacementFile* output);

// A file read by spans, opened once at its first use.
class SourceFile {
 public:
  explicit SourceFile(const char* path) : path_(path) {}
  // A file opened already (kInvalidHandle: opened by its path at the first use); closed here.
  SourceFile(const char* path, plat::FileHandle opened)
      : path_(path), file_(opened), tried_(opened != plat::kInvalidHandle) {}
  ~SourceFile() { Close(); }
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  // Opened at the first use, as a read of it was; invalid when it cannot be opened.
  plat::FileHandle Handle();
  // Done with it: a file open for reading may not be replaced on every system.
  void Close();

  // A file of 4 GiB or more is not read at all, as by the file helpers.
  static plat::FileHandle OpenForReading(const char* path);

 private:
  const char* path_;
  plat::FileHandle file_ = plat::kInvalidHandle;
  bool tried_ = false;
};
