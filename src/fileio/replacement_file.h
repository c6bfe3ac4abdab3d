// A whole new file that takes the place of its target only once it is complete. It is written to
// a temporary file in the target's own folder, flushed to the disk when it replaces an existing
// file (unless the caller opts out), and then renamed over the target. Whatever fails on the way,
// the temporary file is removed and the target stays as it was: no run leaves a half-written file
// where a good one stood. A target that is not an ordinary file (a device, a pipe) cannot be
// replaced that way and is written to directly.
#pragma once

#include <cstdint>
#include <string>

#include "fileio/file_lock.h"
#include "fileio/platform.h"

// A folder for the temporary files of many replacement files (those of one run), so that a run
// killed part way leaves them in one place and not beside its outputs. A target on another file
// system than the folder, where no rename reaches, gets its temporary file beside it all the same.
struct TemporaryFolder {
  std::string path;     // the folder, without a separator at its end
  uint64_t device = 0;  // its plat::FileId::device
};

class ReplacementFile {
 public:
  enum class Folders {
    kMake,       // the folders on the way to the target are made when missing
    kMustExist,  // a missing folder makes Open fail
  };
  enum class Flush {
    // Where a good file stands, the new one reaches the disk before it takes its place, so that
    // not even a crash of the system can leave an empty file there. A new target has nothing to
    // lose and is not flushed.
    kBeforeReplacing,
    // For outputs that are made by the thousand and can be made again from what the run only
    // read: a flush costs milliseconds each. A failed write or a killed run still leaves the old
    // file as it was.
    kNever,
  };

  ReplacementFile() = default;
  ~ReplacementFile();  // an uncommitted temporary file is removed
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Creates a fresh temporary file beside the target (in temporaries, where given and on the
  // target's file system), open for writing. False when it cannot be made; nothing is left behind
  // then but folders made on the way.
  bool Open(const char* target, Folders folders, Flush flush = Flush::kBeforeReplacing,
            const TemporaryFolder* temporaries = nullptr);

  // Open for a target the caller has looked at already (plat::InspectOutputTarget), so that one
  // look at the path serves the caller's own checks as well.
  bool OpenInspected(const plat::OutputTarget& target, Folders folders, Flush flush,
                     const TemporaryFolder* temporaries = nullptr);
  // Whether the last Open made the target's own folder: nothing but what this process puts there
  // since can be in it.
  bool MadeFolder() const { return madeFolder_; }

  // Writes size bytes at offset; a write past the end makes the file longer. False unless every
  // byte went out; after a failure every later write fails, and Commit too.
  bool WriteAt(uint64_t offset, const void* data, uint32_t size);

  // True from a successful Open until a write fails or the file is committed or discarded.
  bool Writable() const { return !failed_ && file_ != plat::kInvalidHandle; }

  // Copies size bytes of source, from sourceOffset on, to offset, inside the system where it
  // can. Anything but kCopied fails the file, as a failed write does.
  plat::CopyResult CopyAt(uint64_t offset, plat::FileHandle source, uint64_t sourceOffset,
                          uint32_t size);

  // From here on until Commit, a write or copy that begins where the one before ended is gathered
  // inside the system and goes out with those after it in long steps (plat::StagedWrites), where
  // the system allows it; any other call writes the gathered bytes out first. A failure to write
  // them may show only at a later call (Writable, a write, Commit), as a failure then.
  void GatherWrites();

  // A second handle on the file being written, for another thread that writes other parts of it
  // at their offsets (each handle keeps its own position). kInvalidHandle where the target itself
  // is written (a device or a pipe takes its bytes only in order) or the file cannot be opened
  // again. The caller closes it before Commit.
  plat::FileHandle OpenAnotherHandle() const;

  // For writers that open the file by its name: closes this object's own handle (on Windows it
  // would keep them from reading the file back) and gives the name of the file being written,
  // the temporary file or the target itself where that is written directly. WriteAt is not used
  // after this; Commit still is.
  const std::string& HandOverPath();

  // Puts the complete file in the target's place. False when any step failed: the target is then
  // as it was and the temporary file is gone. lockOnTarget, when given, holds the lock of the file
  // being replaced (a dictionary others append to): it is held through the rename where the system
  // allows it, and in any case until the rename is done.
  bool Commit(FileLock* lockOnTarget = nullptr);

  // Gives up: the temporary file is removed, the target stays as it was.
  void Discard();

 private:
  bool Seek(uint64_t offset);  // moves file_'s pointer to offset; a failure fails the file
  bool WriteOutStaged();       // a failure fails the file

  plat::FileHandle file_ = plat::kInvalidHandle;
  plat::OutputTarget target_;
  std::string tempPath_;  // empty when there is no temporary file
  bool direct_ = false;   // the target itself is written
  bool handedOver_ = false;
  Flush flush_ = Flush::kBeforeReplacing;
  // Of file_ once the staged bytes are out, so that sequential writes need no seek.
  uint64_t position_ = 0;
  plat::StagedWrites staged_;
  bool failed_ = false;
  bool madeFolder_ = false;
};

// Writes size bytes as the file's whole new content, creating the folders on the way. The file
// changes only once all of it is written (see ReplacementFile): on failure an existing file stays
// as it was. A size of 0 creates or empties the file. Returns size, or -1.
int32_t WriteWholeFile(const char* path, const void* data, uint32_t size,
                       ReplacementFile::Flush flush = ReplacementFile::Flush::kBeforeReplacing,
                       const TemporaryFolder* temporaries = nullptr);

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
