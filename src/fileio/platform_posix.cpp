// POSIX implementation of the file-system layer.
//
// Sharing modes are accepted and ignored: POSIX has no mandatory file locking, so other
// processes are not kept from reading, writing or deleting a file while a call holds it.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#endif
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "fileio/memory_block.h"
#include "fileio/platform.h"

namespace plat {

namespace {

uint64_t g_writeBudget = kNoWriteFault;
HoldBetweenMoves g_holdBetweenMoves = nullptr;

}  // namespace

void SetWriteFaultAfter(uint64_t bytes) {
  g_writeBudget = bytes;
}

void SetHoldBetweenMoves(HoldBetweenMoves hold) {
  g_holdBetweenMoves = hold;
}

std::string NativePath(const char* path) {
  std::string native(path);
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return native;
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void AppendGameTextAsPath(std::string_view gameText, std::string* path) {
  path->append(gameText);
}

std::string GameTextOfPath(std::string_view path) {
  return std::string(path);
}

std::string ShownPath(std::string_view path) {
  std::string shown(path);
  std::replace(shown.begin(), shown.end(), '\\', '/');
  return shown;
}

bool IsAbsolutePath(const char* path) {
  return path != nullptr && path[0] == '/';
}

std::string LastErrorText() {
  const int error = errno;
  char buffer[256];
  // The GNU strerror_r may return a static text instead of filling the buffer.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  const char* text = ::strerror_r(error, buffer, sizeof buffer);
#else
  const char* text = ::strerror_r(error, buffer, sizeof buffer) == 0 ? buffer : nullptr;
#endif
  if (text == nullptr || text[0] == '\0') return "error " + std::to_string(error);
  return text;
}

uint32_t LastErrorCode() {
  return static_cast<uint32_t>(errno);
}

void SetLastErrorCode(uint32_t code) {
  errno = static_cast<int>(code);
}

void SetLastErrorTooLarge() {
  errno = EFBIG;
}

void SetLastErrorIsAFolder() {
  errno = EISDIR;
}

bool PathTooLong(const char* path) {
  if (path == nullptr) return false;
  // The system takes at most PATH_MAX bytes with the terminating zero, and NAME_MAX bytes a name
  // on the file systems that can hold the tools' files.
  size_t name = 0;
  size_t length = 0;
  for (const char* c = path; *c != '\0'; ++c, ++length) {
    name = (*c == '/' || *c == '\\') ? 0 : name + 1;
    if (name > NAME_MAX) return true;
  }
  return length >= PATH_MAX;
}

NameFault NameFaultOf(std::string_view /*relative*/) {
  return NameFault::kNone;
}

bool FileNamesIgnoreCase() {
  return false;
}

bool FileNamesAreText() {
  return false;
}

std::string FileKeyOf(std::string_view relative) {
  return NormalPathNames(relative, false);
}

bool GetFileId(const char* path, FileId* id) {
  if (path == nullptr || id == nullptr) return false;
  struct stat st;
  if (::stat(NativePath(path).c_str(), &st) != 0) return false;
  id->device = static_cast<uint64_t>(st.st_dev);
  id->file = static_cast<uint64_t>(st.st_ino);
  return true;
}

bool GetFileStamp(const char* path, FileStamp* stamp) {
  struct stat st;
  if (path == nullptr || stamp == nullptr || ::stat(NativePath(path).c_str(), &st) != 0) {
    return false;
  }
  stamp->size = static_cast<uint64_t>(st.st_size);
  stamp->written = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

bool IsSpecialFile(const char* path) {
  struct stat st;
  return path != nullptr && ::stat(NativePath(path).c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
         !S_ISDIR(st.st_mode);
}

bool GetFileIdOfHandle(FileHandle file, FileId* id) {
  struct stat st;
  if (file == kInvalidHandle || id == nullptr || ::fstat(static_cast<int>(file), &st) != 0) {
    return false;
  }
  id->device = static_cast<uint64_t>(st.st_dev);
  id->file = static_cast<uint64_t>(st.st_ino);
  return true;
}

namespace {

// fd, its size in *size, unless it is a folder where a file is expected: that fails like a
// missing file, closed, with errno EISDIR (or fstat's own error).
FileHandle NotAFolder(int fd, uint64_t* size) {
  struct stat st;
  const int error = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  if (error != 0) {
    ::close(fd);
    errno = error;
    return kInvalidHandle;
  }
  *size = static_cast<uint64_t>(st.st_size);
  return fd;
}

}  // namespace

FileHandle OpenFile(const char* path, uint32_t access, uint32_t /*share*/, uint32_t disposition,
                    uint32_t /*attributes*/) {
  if (path == nullptr) return kInvalidHandle;
  int flags = O_CLOEXEC;
  const bool wantRead = (access & kGenericRead) != 0;
  const bool wantWrite = (access & kGenericWrite) != 0;
  if (wantRead && wantWrite) {
    flags |= O_RDWR;
  } else if (wantWrite) {
    flags |= O_WRONLY;
  } else {
    flags |= O_RDONLY;
  }
  switch (disposition) {
    case kCreateNew:
      flags |= O_CREAT | O_EXCL;
      break;
    case kCreateAlways:
      flags |= O_CREAT | O_TRUNC;
      break;
    case kOpenExisting:
      break;
    case kOpenAlways:
      flags |= O_CREAT;
      break;
    case 5:  // truncate existing
      flags |= O_TRUNC;
      break;
    default:
      return kInvalidHandle;
  }
  const std::string native = NativePath(path);
  int fd;
  do {
    fd = ::open(native.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return kInvalidHandle;
  // A file made by this very call is an ordinary one.
  if (disposition == kCreateNew) return fd;
  uint64_t size = 0;
  return NotAFolder(fd, &size);
}

namespace {

// Opens at with flags: below its folder where one is held.
int OpenPathFrom(const PathFrom& at, int flags) {
  const bool below = at.folder != kInvalidHandle && at.rest != nullptr;
  const std::string native = NativePath(below ? at.rest : at.path);
  int fd;
  do {
    fd = below ? ::openat(static_cast<int>(at.folder), native.c_str(), flags)
               : ::open(native.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

FileHandle OpenFileForReading(const PathFrom& at, uint64_t* size) {
  if (at.path == nullptr) return kInvalidHandle;
  const int fd = OpenPathFrom(at, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kInvalidHandle;
  return NotAFolder(fd, size);
}

bool ReadFile(FileHandle file, void* buffer, uint32_t toRead, uint32_t* read) {
  if (read != nullptr) *read = 0;
  if (file == kInvalidHandle || (buffer == nullptr && toRead != 0)) return false;
  auto* out = static_cast<char*>(buffer);
  uint32_t done = 0;
  while (done < toRead) {
    const size_t chunk = std::min<size_t>(toRead - done, size_t{1} << 30);
    const ssize_t got = ::read(static_cast<int>(file), out + done, chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (read != nullptr) *read = done;
      return false;
    }
    if (got == 0) break;  // end of file
    done += static_cast<uint32_t>(got);
  }
  if (read != nullptr) *read = done;
  return true;
}

bool WriteFile(FileHandle file, const void* buffer, uint32_t toWrite, uint32_t* written) {
  if (written != nullptr) *written = 0;
  if (file == kInvalidHandle || (buffer == nullptr && toWrite != 0)) return false;
  const auto* in = static_cast<const char*>(buffer);
  uint32_t allowed = toWrite;
  if (g_writeBudget != kNoWriteFault) {
    allowed = static_cast<uint32_t>(std::min<uint64_t>(toWrite, g_writeBudget));
    g_writeBudget -= allowed;
  }
  uint32_t done = 0;
  while (done < allowed) {
    const size_t chunk = std::min<size_t>(allowed - done, size_t{1} << 30);
    const ssize_t put = ::write(static_cast<int>(file), in + done, chunk);
    if (put < 0) {
      if (errno == EINTR) continue;
      if (written != nullptr) *written = done;
      return false;
    }
    done += static_cast<uint32_t>(put);
  }
  if (written != nullptr) *written = done;
  if (done != toWrite) errno = ENOSPC;  // the test seam's full disk
  return done == toWrite;
}

uint32_t GetFileSize(FileHandle file, uint32_t* sizeHigh) {
  struct stat st;
  if (file == kInvalidHandle || ::fstat(static_cast<int>(file), &st) != 0) {
    if (sizeHigh != nullptr) *sizeHigh = 0;
    return kInvalidFileSize;
  }
  const auto size = static_cast<uint64_t>(st.st_size);
  if (sizeHigh != nullptr) *sizeHigh = static_cast<uint32_t>(size >> 32);
  return static_cast<uint32_t>(size);
}

uint32_t SetFilePointer(FileHandle file, int32_t distanceLow, int32_t* distanceHigh,
                        uint32_t origin) {
  if (file == kInvalidHandle) return kInvalidSetFilePointer;
  // With a high half the distance is one 64-bit number; without one the low half is signed.
  const int64_t distance =
      distanceHigh != nullptr
          ? static_cast<int64_t>(
                (static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                static_cast<uint32_t>(distanceLow))
          : static_cast<int64_t>(distanceLow);
  int whence = SEEK_SET;
  if (origin == kFileCurrent) whence = SEEK_CUR;
  if (origin == kFileEnd) whence = SEEK_END;
  const off_t pos = ::lseek(static_cast<int>(file), static_cast<off_t>(distance), whence);
  if (pos < 0) return kInvalidSetFilePointer;
  if (distanceHigh != nullptr)
    *distanceHigh = static_cast<int32_t>(static_cast<uint64_t>(pos) >> 32);
  return static_cast<uint32_t>(pos);
}

bool SetAttributes(const char* path, uint32_t attributes) {
  if (path == nullptr) return false;
  const std::string native = NativePath(path);
  struct stat st;
  if (::stat(native.c_str(), &st) != 0) return false;
  if (attributes & kAttributeNormal) {
    // "Normal" lifts read-only: the owner may write the file again. Nothing to change (the
    // usual case) costs no call.
    if ((st.st_mode & S_IWUSR) != 0) return true;
    return ::chmod(native.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
  }
  return true;
}

bool CloseHandle(FileHandle file) {
  if (file == kInvalidHandle) return false;
  return ::close(static_cast<int>(file)) == 0;
}

bool FlushFileBuffers(FileHandle file) {
  if (file == kInvalidHandle) return false;
  int result;
  do {
    result = ::fdatasync(static_cast<int>(file));
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

namespace {

// The replacement a system without the POSIX rename makes (see platform_win32.cpp), for the test
// seam alone: the old file aside under a free name, then the new one in.
bool MoveInTwoSteps(const std::string& source, const std::string& target) {
  std::string aside;
  struct stat info;
  for (int n = 0; n < 100 && aside.empty(); ++n) {
    std::string name =
        target + kReplacedAsideMark + std::to_string(::getpid()) + "-" + std::to_string(n);
    if (::lstat(name.c_str(), &info) != 0 && errno == ENOENT &&
        std::rename(target.c_str(), name.c_str()) == 0) {
      aside = std::move(name);
    }
  }
  if (aside.empty()) return false;
  g_holdBetweenMoves();
  if (std::rename(source.c_str(), target.c_str()) != 0) {
    const int error = errno;
    std::rename(aside.c_str(), target.c_str());
    errno = error;
    return false;
  }
  ::unlink(aside.c_str());
  return true;
}

}  // namespace

bool MoveFileReplacing(const char* from, const char* to, FileHandle* lockOnTarget) {
  if (from == nullptr || to == nullptr) return false;
  if (g_holdBetweenMoves != nullptr && lockOnTarget != nullptr && *lockOnTarget != kInvalidHandle) {
    return MoveInTwoSteps(NativePath(from), NativePath(to));
  }
  // rename() replaces in one step and needs no write permission on the replaced file.
  return std::rename(NativePath(from).c_str(), NativePath(to).c_str()) == 0;
}

std::vector<std::string> ReplacedAsidesOf(const char* path) {
  std::vector<std::string> asides;
  if (path == nullptr || path[0] == '\0') return asides;
  const std::string native = NativePath(path);
  const size_t cut = native.find_last_of('/');
  const std::string folder = cut == std::string::npos ? std::string() : native.substr(0, cut + 1);
  const std::string prefix =
      (cut == std::string::npos ? native : native.substr(cut + 1)) + kReplacedAsideMark;
  DIR* const listing = ::opendir(folder.empty() ? "." : folder.c_str());
  if (listing == nullptr) return asides;
  while (const dirent* entry = ::readdir(listing)) {
    if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0) {
      asides.push_back(folder + entry->d_name);
    }
  }
  ::closedir(listing);
  return asides;
}

bool RemoveFile(const char* path) {
  return path != nullptr && ::unlink(NativePath(path).c_str()) == 0;
}

bool LockFile(FileHandle file, bool exclusive) {
  if (file == kInvalidHandle) return false;
  int result;
  do {
    result = ::flock(static_cast<int>(file), exclusive ? LOCK_EX : LOCK_SH);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool UnlockFile(FileHandle file) {
  return file != kInvalidHandle && ::flock(static_cast<int>(file), LOCK_UN) == 0;
}

bool TryLockFile(FileHandle file, bool exclusive) {
  if (file == kInvalidHandle) return false;
  int result;
  do {
    result = ::flock(static_cast<int>(file), (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool SetFileLength(FileHandle file, uint64_t length) {
  if (file == kInvalidHandle || length > static_cast<uint64_t>(INT64_MAX)) return false;
  int result;
  do {
    result = ::ftruncate(static_cast<int>(file), static_cast<off_t>(length));
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

uint32_t GetCurrentProcessId() {
  return static_cast<uint32_t>(::getpid());
}

bool ProcessRunning(uint32_t id) {
  // Ids beyond pid_t name no process; 0 and negative ones would signal groups.
  if (id == 0 || id > static_cast<uint32_t>(INT_MAX)) return false;
  // Signal 0 only asks: EPERM says the process is there, of another user.
  return ::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

void InspectOutputTarget(const char* path, OutputTarget* target) {
  *target = OutputTarget();
  if (path == nullptr) return;
  target->path = NativePath(path);
  struct stat st;
  if (::lstat(target->path.c_str(), &st) != 0) return;
  if (S_ISLNK(st.st_mode)) {
    if (::stat(target->path.c_str(), &st) != 0) return;  // leads nowhere: the link makes way
    if (S_ISREG(st.st_mode)) {
      // The link stays; the file it leads to is the one replaced.
      char* resolved = ::realpath(target->path.c_str(), nullptr);
      if (resolved == nullptr) {
        target->kind = OutputTarget::Kind::kOther;  // written through the link, in place
        target->id.device = static_cast<uint64_t>(st.st_dev);
        target->id.file = static_cast<uint64_t>(st.st_ino);
        return;
      }
      target->path = resolved;
      std::free(resolved);
    }
  }
  target->id.device = static_cast<uint64_t>(st.st_dev);
  target->id.file = static_cast<uint64_t>(st.st_ino);
  if (!S_ISREG(st.st_mode)) {
    target->kind = OutputTarget::Kind::kOther;
    return;
  }
  target->kind = OutputTarget::Kind::kFile;
  // As WriteFileRange leaves a file it writes: its permissions, and writable by its owner.
  target->attributes = static_cast<uint32_t>((st.st_mode & 07777) | S_IWUSR);
}

bool SetFileAttributesByHandle(FileHandle file, uint32_t attributes) {
  return file != kInvalidHandle &&
         ::fchmod(static_cast<int>(file), static_cast<mode_t>(attributes)) == 0;
}

namespace {

bool g_copyThroughBuffer = false;

// Reads length bytes at offset, less only where the file ends; false on a read error.
bool ReadAt(int fd, uint64_t offset, uint8_t* buffer, uint32_t length, uint32_t* got) {
  uint32_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd, buffer + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      *got = done;
      return false;
    }
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  *got = done;
  return true;
}

CopyResult CopyThroughBuffer(FileHandle source, uint64_t sourceOffset, FileHandle dest,
                             uint32_t length, uint32_t* copied) {
  constexpr uint32_t kChunk = uint32_t{1} << 20;
  const uint32_t size = std::min(length, kChunk);
  const ByteBlock buffer = AllocBytes(size);
  if (!buffer) return CopyResult::kSourceFailed;  // nothing could be read
  while (*copied < length) {
    uint32_t got = 0;
    if (!ReadAt(static_cast<int>(source), sourceOffset + *copied, buffer.get(),
                std::min(length - *copied, size), &got) ||
        got == 0) {
      return CopyResult::kSourceFailed;
    }
    uint32_t written = 0;
    const bool writeOk = WriteFile(dest, buffer.get(), got, &written);
    *copied += written;
    if (!writeOk) return CopyResult::kWriteFailed;
  }
  return CopyResult::kCopied;
}

#if defined(__linux__)
// A pipe whose writing end has the given status flags and a megabyte of room; false, with
// nothing left open, where either cannot be had.
bool MakeMegabytePipe(int writeFlags, int* readEnd, int* writeEnd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  constexpr int kSize = 1 << 20;
  if ((writeFlags != 0 && ::fcntl(fds[1], F_SETFL, writeFlags) != 0) ||
      ::fcntl(fds[1], F_SETPIPE_SZ, kSize) < kSize) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  *readEnd = fds[0];
  *writeEnd = fds[1];
  return true;
}

// The pipe a thread moves long copies through, made at its first one and kept until the thread
// ends.
class CopyPipe {
 public:
  CopyPipe() = default;
  ~CopyPipe() { Close(); }
  CopyPipe(const CopyPipe&) = delete;
  CopyPipe& operator=(const CopyPipe&) = delete;

  // False where no pipe of kCopyPipeSize can be had: copy_file_range's own steps are as good.
  bool Ready() {
    if (!tried_) {
      tried_ = true;
      MakeMegabytePipe(0, &readEnd_, &writeEnd_);
    }
    return writeEnd_ >= 0;
  }
  int ReadEnd() const { return readEnd_; }
  int WriteEnd() const { return writeEnd_; }

  // Bytes that could not be written out are dropped with the pipe; the next copy makes another.
  void Drop() {
    Close();
    tried_ = false;
  }

  static constexpr uint32_t kCopyPipeSize = uint32_t{1} << 20;  // as MakeMegabytePipe makes

 private:
  void Close() {
    if (readEnd_ >= 0) ::close(readEnd_);
    if (writeEnd_ >= 0) ::close(writeEnd_);
    readEnd_ = writeEnd_ = -1;
  }

  int readEnd_ = -1;
  int writeEnd_ = -1;
  bool tried_ = false;
};

thread_local CopyPipe t_copyPipe;

// Copies what it can of length bytes by splicing them through the thread's pipe: the source's
// pages go in by reference, and each megabyte goes out in one write. copy_file_range writes in
// steps of 64 KiB, each beginning in a page the step before filled in part where the two offsets
// do not share their place in a page (the package commands' usual case), which costs it about a
// third more than a copy between like offsets; a step this long fills the destination in whole
// large pages. Stops at the source's end or the first failure, leaving the rest (and the reason)
// to the slower paths.
void SpliceThroughPipe(int source, uint64_t sourceOffset, int dest, uint32_t length,
                       uint32_t* copied) {
  CopyPipe& pipe = t_copyPipe;
  if (!pipe.Ready()) return;
  while (*copied < length) {
    loff_t from = static_cast<loff_t>(sourceOffset + *copied);
    const ssize_t in = ::splice(source, &from, pipe.WriteEnd(), nullptr,
                                std::min(length - *copied, CopyPipe::kCopyPipeSize), SPLICE_F_MOVE);
    if (in < 0 && errno == EINTR) continue;
    if (in <= 0) return;  // the pipe is empty
    auto left = static_cast<size_t>(in);
    while (left > 0) {
      const ssize_t out = ::splice(pipe.ReadEnd(), nullptr, dest, nullptr, left, SPLICE_F_MOVE);
      if (out < 0 && errno == EINTR) continue;
      if (out <= 0) {
        pipe.Drop();
        return;
      }
      *copied += static_cast<uint32_t>(out);
      left -= static_cast<size_t>(out);
    }
  }
}

// Shorter copies gain nothing from the pipe's long steps and would pay its second call.
constexpr uint32_t kPipeCopyMinimum = uint32_t{256} << 10;
#endif

}  // namespace

void SetCopyThroughBuffer(bool always) {
  g_copyThroughBuffer = always;
}

bool CopiesInsideSystem() {
#if defined(__linux__)
  return !g_copyThroughBuffer && g_writeBudget == kNoWriteFault;
#else
  return false;
#endif
}

uint32_t UsableProcessors() {
  const uint32_t machine = std::max(1U, std::thread::hardware_concurrency());
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    return std::clamp(static_cast<uint32_t>(CPU_COUNT(&set)), 1U, machine);
  }
#endif
  return machine;
}

CopyResult CopyFileRange(FileHandle source, uint64_t sourceOffset, FileHandle dest, uint32_t length,
                         uint32_t* copied) {
  *copied = 0;
  if (source == kInvalidHandle) return CopyResult::kSourceFailed;
  if (dest == kInvalidHandle) return CopyResult::kWriteFailed;
#if defined(__linux__)
  // The write fault counts bytes in WriteFile, so it needs the buffer path.
  if (!g_copyThroughBuffer && g_writeBudget == kNoWriteFault) {
    if (length >= kPipeCopyMinimum) {
      SpliceThroughPipe(static_cast<int>(source), sourceOffset, static_cast<int>(dest), length,
                        copied);
    }
    while (*copied < length) {
      loff_t from = static_cast<loff_t>(sourceOffset + *copied);
      const ssize_t n = ::copy_file_range(static_cast<int>(source), &from, static_cast<int>(dest),
                                          nullptr, length - *copied, 0);
      if (n < 0 && errno == EINTR) continue;
      // Not supported here (other file systems or kinds of file), or an error, or the source's
      // end: the buffer path does the rest and tells which side failed.
      if (n <= 0) break;
      *copied += static_cast<uint32_t>(n);
    }
    if (*copied == length) return CopyResult::kCopied;
  }
#endif
  uint32_t rest = 0;
  const CopyResult result =
      CopyThroughBuffer(source, sourceOffset + *copied, dest, length - *copied, &rest);
  *copied += rest;
  return result;
}

StagedWrites::~StagedWrites() {
  Close();
}

bool StagedWrites::Open(FileHandle dest) {
  Close();
#if defined(__linux__)
  // The test seams count or refuse bytes on the buffer path: nothing is staged under them.
  if (dest == kInvalidHandle || g_copyThroughBuffer || g_writeBudget != kNoWriteFault) return false;
  // A full pipe makes a piece go out instead of waiting; a megabyte of room, or nothing gained.
  int readEnd = -1;
  int writeEnd = -1;
  if (!MakeMegabytePipe(O_NONBLOCK, &readEnd, &writeEnd)) return false;
  dest_ = dest;
  readEnd_ = readEnd;
  writeEnd_ = writeEnd;
  return true;
#else
  (void)dest;
  return false;
#endif
}

bool StagedWrites::Stage(const void* data, uint32_t size) {
#if defined(__linux__)
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint32_t done = 0;
  while (done < size) {
    if (!IsOpen()) return false;
    const ssize_t n = ::write(static_cast<int>(writeEnd_), bytes + done, size - done);
    if (n > 0) {
      done += static_cast<uint32_t>(n);
      pending_ += static_cast<uint64_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A pipe full of staged bytes makes room by writing them out; any other failure sends the
    // rest, staged bytes first, directly.
    const bool full = n < 0 && errno == EAGAIN && pending_ > 0;
    if (!WriteOut()) return false;
    if (!full) {
      uint32_t written = 0;
      return WriteFile(dest_, bytes + done, size - done, &written) && written == size - done;
    }
  }
  return true;
#else
  (void)data;
  return size == 0;
#endif
}

CopyResult StagedWrites::StageCopy(FileHandle source, uint64_t sourceOffset, uint32_t length) {
#if defined(__linux__)
  if (source == kInvalidHandle) return CopyResult::kSourceFailed;
  uint32_t done = 0;
  while (done < length) {
    if (!IsOpen()) return CopyResult::kWriteFailed;
    loff_t from = static_cast<loff_t>(sourceOffset + done);
    const ssize_t n = ::splice(static_cast<int>(source), &from, static_cast<int>(writeEnd_),
                               nullptr, length - done, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    if (n > 0) {
      done += static_cast<uint32_t>(n);
      pending_ += static_cast<uint64_t>(n);
      continue;
    }
    if (n == 0) return CopyResult::kSourceFailed;  // it ends early
    if (errno == EINTR) continue;
    const bool full = errno == EAGAIN && pending_ > 0;
    if (!WriteOut()) return CopyResult::kWriteFailed;
    if (!full) {
      // Not a source the system stages from (or it failed): CopyFileRange tells which side.
      uint32_t copied = 0;
      return CopyFileRange(source, sourceOffset + done, dest_, length - done, &copied);
    }
  }
  return CopyResult::kCopied;
#else
  (void)source;
  (void)sourceOffset;
  (void)length;
  return CopyResult::kWriteFailed;
#endif
}

bool StagedWrites::WriteOut() {
#if defined(__linux__)
  while (pending_ > 0) {
    const ssize_t n = ::splice(static_cast<int>(readEnd_), nullptr, static_cast<int>(dest_),
                               nullptr, static_cast<size_t>(pending_), SPLICE_F_MOVE);
    if (n > 0) {
      pending_ -= static_cast<uint64_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    const int error = n < 0 ? errno : EIO;
    Close();
    errno = error;
    return false;
  }
#endif
  return true;
}

void StagedWrites::Close() {
  if (readEnd_ != kInvalidHandle) ::close(static_cast<int>(readEnd_));
  if (writeEnd_ != kInvalidHandle) ::close(static_cast<int>(writeEnd_));
  readEnd_ = writeEnd_ = dest_ = kInvalidHandle;
  pending_ = 0;
}

bool MakeDirectory(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  return ::mkdir(NativePath(path).c_str(), 0777) == 0;
}

bool IsDirectory(const char* path) {
  struct stat st;
  return path != nullptr && ::stat(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool RemoveEmptyFolder(const char* path) {
  return path != nullptr && path[0] != '\0' && ::rmdir(NativePath(path).c_str()) == 0;
}

std::string ExecutablePath() {
  std::string path(PATH_MAX, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<size_t>(length) >= path.size()) return std::string();
  path.resize(static_cast<size_t>(length));
  return path;
}

namespace {

#if defined(__linux__)
// Whether the folder open at fd matches names byte for byte: only file systems known to, and of
// those that can fold case folder by folder, only a folder that does not.
bool MatchesNamesExactly(int fd) {
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return false;
  constexpr unsigned long kExt = 0xEF53;  // ext2, ext3 and ext4
  constexpr unsigned long kBtrfs = 0x9123683E;
  constexpr unsigned long kTmpfs = 0x01021994;
  const auto type = static_cast<unsigned long>(fs.f_type);
  if (type == kBtrfs) return true;
  if (type != kExt && type != kTmpfs) return false;
  constexpr long kCaseFoldFlag = 0x40000000;  // FS_CASEFOLD_FL
  long flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return errno == ENOTTY;  // no flags: no folding
  return (flags & kCaseFoldFlag) == 0;
}
#endif

}  // namespace

void ListFolderNames(const PathFrom& where, FolderNames* names, FileHandle* keep) {
  names->exact = false;
  names->entries.clear();
  if (keep != nullptr) *keep = kInvalidHandle;
#if defined(__linux__)
  if (where.path == nullptr || where.path[0] == '\0') return;
  const int fd = OpenPathFrom(where, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  if (!MatchesNamesExactly(fd)) {
    ::close(fd);
    return;
  }
  // The records straight from the system: readdir's stream would look at the folder twice more
  // before its first record, and a rebuild lists a folder for every few members. A record: inode
  // (8 bytes), next position (8), its own length (2), type (1), then the name and a zero byte.
  constexpr size_t kLengthAt = 16;
  constexpr size_t kTypeAt = 18;
  constexpr size_t kNameAt = 19;
  alignas(8) char buffer[32768];
  for (;;) {
    const long got = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      names->exact = got == 0;
      break;
    }
    const auto end = static_cast<size_t>(got);
    for (size_t at = 0; at + kNameAt < end;) {
      uint16_t length = 0;
      std::memcpy(&length, buffer + at + kLengthAt, sizeof length);
      if (length <= kNameAt || length > end - at) break;
      const auto type = static_cast<unsigned char>(buffer[at + kTypeAt]);
      const std::string_view name(buffer + at + kNameAt,
                                  strnlen(buffer + at + kNameAt, length - kNameAt));
      at += length;
      if (name == "." || name == "..") continue;
      bool folder = type == DT_DIR;
      if (type == DT_UNKNOWN) {
        struct stat st;
        const std::string text(name);
        folder = ::fstatat(fd, text.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      }
      names->entries.push_back({std::string(name), folder});
    }
  }
  if (!names->exact) names->entries.clear();
  if (keep != nullptr && names->exact) {
    *keep = fd;
  } else {
    ::close(fd);
  }
#else
  (void)where;
#endif
}

std::string CurrentDirectory() {
  std::string dir(PATH_MAX, '\0');
  while (::getcwd(dir.data(), dir.size()) == nullptr) {
    if (errno != ERANGE || dir.size() > (size_t{1} << 20)) return std::string();
    dir.resize(dir.size() * 2);
  }
  dir.resize(std::char_traits<char>::length(dir.c_str()));
  return dir;
}

void GetSystemTime(SystemTime* time) {
  if (time == nullptr) return;
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct tm utc;
  ::gmtime_r(&now.tv_sec, &utc);
  time->year = static_cast<uint16_t>(utc.tm_year + 1900);
  time->month = static_cast<uint16_t>(utc.tm_mon + 1);
  time->dayOfWeek = static_cast<uint16_t>(utc.tm_wday);
  time->day = static_cast<uint16_t>(utc.tm_mday);
  time->hour = static_cast<uint16_t>(utc.tm_hour);
  time->minute = static_cast<uint16_t>(utc.tm_min);
  time->second = static_cast<uint16_t>(utc.tm_sec);
  time->milliseconds = static_cast<uint16_t>(now.tv_nsec / 1000000);
}

bool OpenMissingStandardStreams() {
  bool all = true;
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is fd itself, as 0 .. fd-1 are open by now; dup2 makes sure.
    const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null == -1) {
      all = false;
      continue;
    }
    if (null != fd) {
      if (::dup2(null, fd) == -1) all = false;
      ::close(null);
    }
  }
  return all;
}

bool WriteConsoleText(std::FILE*, std::string_view, unsigned) {
  return false;
}

}  // namespace plat
