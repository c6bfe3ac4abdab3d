// Bytes added to the end of a file as one step. Appends of cooperating runs are taken one at a
// time (an exclusive lock on the file, which readers can wait for with a shared one), and an
// append that fails part way is cut back to the file's old length: the file ends up either as it
// was or with every new byte. A run killed part way cannot cut back; what it leaves is a file that
// ends in the middle of what it was adding, which the callers detect by its content.
#pragma once

#include <cstdint>
#include <string>

#include "fileio/file_lock.h"
#include "fileio/platform.h"

class LockedAppend {
 public:
  LockedAppend() = default;
  ~LockedAppend();  // an append not committed is cut back; the lock ends
  LockedAppend(const LockedAppend&) = delete;
  LockedAppend& operator=(const LockedAppend&) = delete;

  // Opens the file (creating it, empty, when missing) and waits for the lock, on the file the
  // path names once it is granted (FileLock). Nothing is written
  // to it yet, and nothing ever is unless Write is called: a caller can look at the old content
  // and decide not to append. False when the file cannot be opened or locked.
  bool Open(const char* path);

  uint64_t OldSize() const { return oldSize_; }

  // Reads up to size bytes of the old content at offset; the count read, 0 on failure or past the
  // old end.
  uint32_t ReadOld(uint64_t offset, void* buffer, uint32_t size);

  // Adds size bytes behind those written before. False when they did not all go out; after that
  // every Write fails, and the file is cut back when this object ends or Commit is called.
  bool Write(const void* data, uint32_t size);

  // Keeps what was written. False when a write failed, the file then being cut back
  // (CutBackFailed tells whether that worked).
  bool Commit();
  bool CutBackFailed() const { return cutBackFailed_; }

  // Cuts the file back to its old length now. False when that failed: the file may then hold
  // some of the new bytes.
  bool CutBack();

  uint64_t Written() const { return written_; }
  // The system's reason for the first failure.
  const std::string& Reason() const { return reason_; }

 private:
  void Fail();
  void Close();

  std::string path_;
  FileLock lock_;                                  // opened for reading
  plat::FileHandle write_ = plat::kInvalidHandle;  // opened at the first write
  uint64_t oldSize_ = 0;
  uint64_t written_ = 0;
  bool failed_ = false;
  bool done_ = false;
  bool cutBackFailed_ = false;
  std::string reason_;
};
