// The working files of a run that writes into an output folder (inject-all): a lock file that
// lets one run at a time write there, and a folder of the run's own that holds every temporary
// file of it until each is renamed into place. A run killed part way leaves only these two among
// the outputs; the next run clears both. Listings of a folder of files never take them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "fileio/platform.h"
#include "fileio/replacement_file.h"

inline constexpr char kOutputLockName[] = ".hmrtext-inject.lock";
inline constexpr char kRunFolderPrefix[] = ".hmrtext-run-";  // and the run's process id

// The process id in a run folder's name; false for any other name.
bool RunFolderProcess(std::string_view name, uint32_t* process);

// Removes from folder (not below it) the temporary files of whole-file outputs that runs whose
// process is gone left beside their targets (".hmrtext-PID-N.tmp", the process id in hex) or
// as waiting members (".hmrtext-member-PID-N.tmp", in decimal); those of processes still
// running, this one among them, stay. The count removed.
uint32_t RemoveLeftTemporaryFiles(const std::string& folder);

// The lock of an output folder among cooperating runs, taken as a dictionary's appends take
// theirs (FileLock): an exclusive lock on the lock file, the file the path names once granted.
class OutputFolderLock {
 public:
  OutputFolderLock() = default;
  ~OutputFolderLock() { Release(); }
  OutputFolderLock(const OutputFolderLock&) = delete;
  OutputFolderLock& operator=(const OutputFolderLock&) = delete;

  // Makes the folder (and those on its way) when missing and waits until no other run holds it;
  // when it must wait, calls waiting once first. False, with Reason, when it cannot be had.
  bool Acquire(const std::string& folder, const std::function<void()>& waiting);
  // Removes the lock file, still held, and then lets the next run in: a run that waited on the
  // removed file finds it gone and takes the lock of a new one.
  void Release();

  const std::string& Path() const { return path_; }
  const std::string& Reason() const { return reason_; }

 private:
  std::string path_;
  plat::FileHandle handle_ = plat::kInvalidHandle;
  std::string reason_;
};

// The folder of this run's temporary files inside an output folder, removed with all it holds
// when the object ends.
class RunFolder {
 public:
  RunFolder() = default;
  ~RunFolder() { Remove(); }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  // Removes the run folders in folder whose process is gone (and one of this process's id, left
  // by an earlier process of that id), then makes this run's. Call it holding the folder's lock.
  // False, with Reason, when this run's cannot be made.
  bool Make(const std::string& folder);
  void Remove();

  // For the replacement files of the run; null before Make.
  const TemporaryFolder* Temporaries() const { return made_ ? &temporaries_ : nullptr; }
  // A file of the run's own in its folder.
  std::string PathOf(std::string_view name) const;
  const std::string& Path() const { return temporaries_.path; }
  uint32_t Cleared() const { return cleared_; }  // folders of earlier runs removed
  const std::string& Reason() const { return reason_; }

 private:
  TemporaryFolder temporaries_;
  bool made_ = false;
  uint32_t cleared_ = 0;
  std::string reason_;
};
