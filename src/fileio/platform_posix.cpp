// POSIX implementation of the file-system layer.
//
// Sharing modes are accepted and ignored: POSIX has no mandatory file locking, so other
// processes are not kept from reading, writing or deleting a file while a call holds it.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <linux/fs.h>
#include <sys/ioctl.h>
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

#include "fileio/memory_block.h"
#include "fileio/platform.h"

namespace plat {

namespace {

uint64_t g_writeBudget = kNoWriteFault;

}  // namespace

void SetWriteFaultAfter(uint64_t bytes) {
  g_writeBudget = bytes;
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

void SetLastErrorTooLarge() {
  errno = EFBIG;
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
  // A folder where a file is expected fails like a missing file.
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    errno = error;
    return kInvalidHandle;
  }
  return fd;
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

bool MoveFileReplacing(const char* from, const char* to, FileHandle* /*lockOnTarget*/) {
  if (from == nullptr || to == nullptr) return false;
  // rename() replaces in one step and needs no write permission on the replaced file.
  return std::rename(NativePath(from).c_str(), NativePath(to).c_str()) == 0;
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

}  // namespace

void SetCopyThroughBuffer(bool always) {
  g_copyThroughBuffer = always;
}

CopyResult CopyFileRange(FileHandle source, uint64_t sourceOffset, FileHandle dest, uint32_t length,
                         uint32_t* copied) {
  *copied = 0;
  if (source == kInvalidHandle) return CopyResult::kSourceFailed;
  if (dest == kInvalidHandle) return CopyResult::kWriteFailed;
#if defined(__linux__)
  // The write fault counts bytes in WriteFile, so it needs the buffer path.
  if (!g_copyThroughBuffer && g_writeBudget == kNoWriteFault) {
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

bool MakeDirectory(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  return ::mkdir(NativePath(path).c_str(), 0777) == 0;
}

bool IsDirectory(const char* path) {
  struct stat st;
  return path != nullptr && ::stat(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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

void ListFolderNames(const char* path, FolderNames* names) {
  names->exact = false;
  names->entries.clear();
#if defined(__linux__)
  if (path == nullptr || path[0] == '\0') return;
  int fd;
  do {
    fd = ::open(NativePath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return;
  if (!MatchesNamesExactly(fd)) {
    ::close(fd);
    return;
  }
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  for (;;) {
    errno = 0;
    const struct dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      names->exact = errno == 0;
      break;
    }
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    bool folder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st;
      folder = ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    names->entries.push_back({name, folder});
  }
  ::closedir(dir);
  if (!names->exact) names->entries.clear();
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

bool WriteConsoleText(std::FILE*, std::string_view, unsigned) {
  return false;
}

}  // namespace plat
