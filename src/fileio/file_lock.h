// The lock of cooperating runs of these tools on the file a path names: exclusive for a run that
// appends to a dictionary or replaces it, shared for one that only reads it. A run that replaces a
// dictionary renames its new file over the path while it holds the exclusive lock of the old one,
// so a run that waited for the lock meanwhile is granted it on a file that no path names any
// more; its reads and appends would go to the old file, or at the old file's size into the new
// one. Acquire therefore checks, once granted, that the path still names the locked file, and
// starts over on the file the path now names when it does not.
//
// Where the system has no POSIX rename (FAT, exFAT, network shares, wine), the rewrite first moves
// the old file aside, still locked (plat::kReplacedAsideMark), and then the new one in: in between
// the path names nothing, and a file made there would be replaced by the second move, with all
// that was added to it. Acquire never makes or takes such a file: finding nothing, or an empty
// file (one made by a run that looked just before the first move), it looks for an old file aside
// whose lock is held, waits until the rewrite lets it go and starts over. The same code runs in
// both builds; a POSIX rename simply never leaves such a gap.
#pragma once

#include <string>

#include "fileio/platform.h"

class FileLock {
 public:
  enum class Open {
    kExisting,  // a missing file fails Acquire
    kAlways,    // a missing file is made, empty, and locked
  };

  FileLock() = default;
  ~FileLock() { Release(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Waits for the lock. False, with Reason, when the file cannot be opened or locked. The handle
  // is open for reading, at no particular position.
  bool Acquire(const char* path, bool exclusive, Open open);

  bool Held() const { return handle_ != plat::kInvalidHandle; }
  plat::FileHandle Handle() const { return handle_; }

  // For a rename over the locked file (plat::MoveFileReplacing), held through it.
  plat::FileHandle* HandleForRename() { return &handle_; }

  void Release();
  const std::string& Reason() const { return reason_; }

 private:
  plat::FileHandle handle_ = plat::kInvalidHandle;
  std::string reason_;
};
