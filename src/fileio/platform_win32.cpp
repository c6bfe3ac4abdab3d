// Windows implementation of the file-system layer, on the wide (UTF-16) calls.
//
// Path texts inside the program are UTF-8 on Windows; they become UTF-16 only here. Every path is
// made absolute and given the "\\?\" form before it reaches the system, so that paths longer
// than MAX_PATH work on any Windows without the long-path setting; device names (NUL, CON) keep
// the "\\.\" form the system gives them.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After <windows.h>, which it needs.
#include <shellapi.h>

#include <io.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cwchar>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fileio/memory_block.h"
#include "fileio/platform.h"

namespace plat {

namespace {

uint64_t g_writeBudget = kNoWriteFault;
bool g_copyThroughBuffer = false;
HoldBetweenMoves g_holdBetweenMoves = nullptr;

// The game's texts, member names among them.
constexpr UINT kGameCodePage = 936;

HANDLE ToHandle(FileHandle file) {
  return reinterpret_cast<HANDLE>(file);
}

std::wstring Widen(std::string_view text, UINT codePage) {
  const int length = static_cast<int>(text.size());
  if (length == 0) return std::wstring();
  const int wide = ::MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
  if (wide <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(wide), L'\0');
  ::MultiByteToWideChar(codePage, 0, text.data(), length, out.data(), wide);
  return out;
}

std::string Narrow(const wchar_t* text, size_t length, UINT codePage) {
  if (length == 0) return std::string();
  const int size = ::WideCharToMultiByte(codePage, 0, text, static_cast<int>(length), nullptr, 0,
                                         nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(codePage, 0, text, static_cast<int>(length), out.data(), size, nullptr,
                        nullptr);
  return out;
}

// The path as the wide calls take it: absolute, in the "\\?\" form where it names a drive or a
// share; "\\.\" device paths and paths given in "\\?\" form already pass unchanged.
std::wstring SystemPath(const char* path) {
  std::wstring wide = Widen(path, CP_UTF8);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  if (wide.empty() || wide.rfind(L"\\\\?\\", 0) == 0 || wide.rfind(L"\\\\.\\", 0) == 0) {
    return wide;
  }
  DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return wide;
  std::wstring full(size, L'\0');
  size = ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  if (size == 0 || size >= full.size()) return wide;
  full.resize(size);
  if (full.rfind(L"\\\\.\\", 0) == 0) return full;  // a device
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  if (full.size() >= 2 && full[1] == L':') return L"\\\\?\\" + full;
  return full;
}

// Keeps the first failure's code across clean-up calls that may change it.
class SavedError {
 public:
  SavedError() : code_(::GetLastError()) {}
  ~SavedError() { ::SetLastError(code_); }

 private:
  DWORD code_;
};

}  // namespace

void SetWriteFaultAfter(uint64_t bytes) {
  g_writeBudget = bytes;
}

void SetHoldBetweenMoves(HoldBetweenMoves hold) {
  g_holdBetweenMoves = hold;
}

std::string NativePath(const char* path) {
  std::string native(path);
  std::replace(native.begin(), native.end(), '/', '\\');
  return native;
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> texts;
  texts.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) texts.push_back(Narrow(wide[i], ::wcslen(wide[i]), CP_UTF8));
  ::LocalFree(wide);
  return texts;
}

void AppendGameTextAsPath(std::string_view gameText, std::string* path) {
  const std::wstring wide = Widen(gameText, kGameCodePage);
  path->append(Narrow(wide.data(), wide.size(), CP_UTF8));
}

std::string GameTextOfPath(std::string_view path) {
  const std::wstring wide = Widen(path, CP_UTF8);
  return Narrow(wide.data(), wide.size(), kGameCodePage);
}

std::string ShownPath(std::string_view path) {
  return std::string(path);
}

NameFault NameFaultOf(std::string_view relative) {
  return WindowsNameFault(relative);
}

bool FileNamesIgnoreCase() {
  return true;
}

bool FileNamesAreText() {
  return true;
}

std::string FileKeyOf(std::string_view relative) {
  std::wstring wide = Widen(NormalPathNames(relative, true), CP_UTF8);
  // The invariant upper case is how the file system compares names without case.
  if (!wide.empty()) {
    std::wstring upper(wide.size(), L'\0');
    const int length = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(),
                                       static_cast<int>(wide.size()), upper.data(),
                                       static_cast<int>(upper.size()), nullptr, nullptr, 0);
    if (length == static_cast<int>(upper.size())) {
      wide.swap(upper);
    } else {
      for (wchar_t& c : wide) {
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
      }
    }
  }
  return Narrow(wide.data(), wide.size(), CP_UTF8);
}

bool IsAbsolutePath(const char* path) {
  if (path == nullptr) return false;
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (separator(path[0])) return true;
  const char letter = path[0];
  return ((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z')) && path[1] == ':' &&
         separator(path[2]);
}

bool PathTooLong(const char* path) {
  if (path == nullptr) return false;
  // With the "\\?\" form the system takes 32767 UTF-16 units in all, and 255 a name (NTFS);
  // UTF-8 never takes fewer bytes than UTF-16 takes units, so the bytes are an upper bound.
  size_t name = 0;
  size_t length = 0;
  for (const char* c = path; *c != '\0'; ++c, ++length) {
    if (*c == '/' || *c == '\\') {
      name = 0;
    } else if ((static_cast<unsigned char>(*c) & 0xC0) != 0x80) {
      ++name;  // a character begins here
    }
    if (name > 255) return true;
  }
  return length >= 32767 - 8 && Widen(path, CP_UTF8).size() >= 32767 - 8;
}

uint32_t LastErrorCode() {
  return static_cast<uint32_t>(::GetLastError());
}

void SetLastErrorCode(uint32_t code) {
  ::SetLastError(static_cast<DWORD>(code));
}

// Windows has no error of its own for a folder opened as a file, only "Access is denied", which
// sends users after permissions: this one, in the range Windows leaves to programs, says it.
constexpr DWORD kErrorIsAFolder = 0x20000000u | 1u;

void SetLastErrorIsAFolder() {
  ::SetLastError(kErrorIsAFolder);
}

void SetLastErrorTooLarge() {
  ::SetLastError(ERROR_FILE_TOO_LARGE);
}

namespace {

bool IdOfHandle(HANDLE handle, FileId* id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info)) return false;
  id->device = info.dwVolumeSerialNumber;
  id->file = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return true;
}

// Opens what a path names, file or folder, only to look at it.
HANDLE OpenForQuery(const std::wstring& path) {
  return ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

bool GetFileId(const char* path, FileId* id) {
  if (path == nullptr || id == nullptr) return false;
  const HANDLE handle = OpenForQuery(SystemPath(path));
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool ok = IdOfHandle(handle, id);
  ::CloseHandle(handle);
  return ok;
}

bool GetFileStamp(const char* path, FileStamp* stamp) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (path == nullptr || stamp == nullptr ||
      !::GetFileAttributesExW(SystemPath(path).c_str(), GetFileExInfoStandard, &data)) {
    return false;
  }
  stamp->size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  stamp->written = static_cast<int64_t>((uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) |
                                        data.ftLastWriteTime.dwLowDateTime);
  return true;
}

bool IsSpecialFile(const char* path) {
  if (path == nullptr) return false;
  const HANDLE handle = OpenForQuery(SystemPath(path));
  if (handle == INVALID_HANDLE_VALUE) return false;
  const DWORD type = ::GetFileType(handle);
  ::CloseHandle(handle);
  return type != FILE_TYPE_DISK && type != FILE_TYPE_UNKNOWN;
}

bool GetFileIdOfHandle(FileHandle file, FileId* id) {
  return file != kInvalidHandle && id != nullptr && IdOfHandle(reinterpret_cast<HANDLE>(file), id);
}

FileHandle OpenFile(const char* path, uint32_t access, uint32_t share, uint32_t disposition,
                    uint32_t attributes) {
  if (path == nullptr || path[0] == '\0') return kInvalidHandle;
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) return kInvalidHandle;
  DWORD shareMode = share & (FILE_SHARE_READ | FILE_SHARE_WRITE);
  // A file opened only for reading may still be renamed over: a package rebuilt onto itself
  // replaces the very file it reads from.
  if ((access & kGenericWrite) == 0) shareMode |= FILE_SHARE_DELETE;
  const HANDLE handle = ::CreateFileW(
      SystemPath(path).c_str(), access & (GENERIC_READ | GENERIC_WRITE), shareMode, nullptr,
      disposition, attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    if (::GetLastError() == ERROR_ACCESS_DENIED && IsDirectory(path)) SetLastErrorIsAFolder();
    return kInvalidHandle;
  }
  return reinterpret_cast<FileHandle>(handle);
}

bool ReadFile(FileHandle file, void* buffer, uint32_t toRead, uint32_t* read) {
  if (read != nullptr) *read = 0;
  if (file == kInvalidHandle || (buffer == nullptr && toRead != 0)) return false;
  auto* out = static_cast<char*>(buffer);
  uint32_t done = 0;
  while (done < toRead) {
    const DWORD chunk = std::min<uint32_t>(toRead - done, uint32_t{1} << 30);
    DWORD got = 0;
    if (!::ReadFile(ToHandle(file), out + done, chunk, &got, nullptr)) {
      // A pipe whose writer has gone ends like a file.
      if (::GetLastError() == ERROR_BROKEN_PIPE) break;
      if (read != nullptr) *read = done;
      return false;
    }
    if (got == 0) break;  // end of file
    done += got;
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
    const DWORD chunk = std::min<uint32_t>(allowed - done, uint32_t{1} << 30);
    DWORD put = 0;
    if (!::WriteFile(ToHandle(file), in + done, chunk, &put, nullptr) || put == 0) {
      if (written != nullptr) *written = done;
      return false;
    }
    done += put;
  }
  if (written != nullptr) *written = done;
  if (done != toWrite) ::SetLastError(ERROR_DISK_FULL);
  return done == toWrite;
}

uint32_t GetFileSize(FileHandle file, uint32_t* sizeHigh) {
  LARGE_INTEGER size;
  if (file == kInvalidHandle || !::GetFileSizeEx(ToHandle(file), &size)) {
    if (sizeHigh != nullptr) *sizeHigh = 0;
    return kInvalidFileSize;
  }
  const auto bytes = static_cast<uint64_t>(size.QuadPart);
  if (sizeHigh != nullptr) *sizeHigh = static_cast<uint32_t>(bytes >> 32);
  return static_cast<uint32_t>(bytes);
}

uint32_t SetFilePointer(FileHandle file, int32_t distanceLow, int32_t* distanceHigh,
                        uint32_t origin) {
  if (file == kInvalidHandle || origin > FILE_END) return kInvalidSetFilePointer;
  // With a high half the distance is one 64-bit number; without one the low half is signed.
  LARGE_INTEGER distance;
  distance.QuadPart =
      distanceHigh != nullptr
          ? static_cast<int64_t>(
                (static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                static_cast<uint32_t>(distanceLow))
          : static_cast<int64_t>(distanceLow);
  LARGE_INTEGER position;
  if (!::SetFilePointerEx(ToHandle(file), distance, &position, origin)) {
    return kInvalidSetFilePointer;
  }
  const auto pos = static_cast<uint64_t>(position.QuadPart);
  if (distanceHigh != nullptr) *distanceHigh = static_cast<int32_t>(pos >> 32);
  return static_cast<uint32_t>(pos);
}

bool SetAttributes(const char* path, uint32_t attributes) {
  if (path == nullptr) return false;
  const std::wstring wide = SystemPath(path);
  const DWORD current = ::GetFileAttributesW(wide.c_str());
  if (current == INVALID_FILE_ATTRIBUTES) return false;
  // "Normal" lifts read-only; hidden or system files stay so. Nothing to change costs no call.
  if ((attributes & kAttributeNormal) != 0) {
    if ((current & FILE_ATTRIBUTE_READONLY) == 0) return true;
    const DWORD lifted = current & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    return ::SetFileAttributesW(wide.c_str(), lifted != 0 ? lifted : FILE_ATTRIBUTE_NORMAL) != 0;
  }
  return ::SetFileAttributesW(wide.c_str(), attributes) != 0;
}

bool CloseHandle(FileHandle file) {
  if (file == kInvalidHandle) return false;
  return ::CloseHandle(ToHandle(file)) != 0;
}

bool FlushFileBuffers(FileHandle file) {
  if (file == kInvalidHandle) return false;
  return ::FlushFileBuffers(ToHandle(file)) != 0;
}

namespace {

// FILE_RENAME_INFO as SetFileInformationByHandle takes it for FileRenameInfoEx (Windows 10 1709
// on), declared here as older headers lack the flags form.
struct RenameInfoEx {
  DWORD flags;
  HANDLE rootDirectory;
  DWORD fileNameLength;
  WCHAR fileName[1];
};
constexpr int kFileRenameInfoEx = 22;
constexpr DWORD kRenameReplaceIfExists = 0x1;
constexpr DWORD kRenamePosixSemantics = 0x2;

// Renames with the semantics of POSIX: a target that others hold open with delete sharing (as
// this program holds the files it reads) is replaced all the same; they keep reading the old
// file. Where the system has no such rename this fails and the caller's error stands.
bool PosixRename(const std::wstring& from, const std::wstring& to) {
  SavedError keep;
  const HANDLE file = ::CreateFileW(from.c_str(), DELETE | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // The system's own form of the name: "\??\" where the Win32 form has "\\?\".
  std::wstring name = to;
  if (name.rfind(L"\\\\?\\", 0) == 0) name[1] = L'?';
  const size_t bytes = sizeof(RenameInfoEx) + name.size() * sizeof(WCHAR);
  const CBlock<uint8_t> block(static_cast<uint8_t*>(std::calloc(1, bytes)));
  bool ok = false;
  if (block) {
    auto* info = reinterpret_cast<RenameInfoEx*>(block.get());
    info->flags = kRenameReplaceIfExists | kRenamePosixSemantics;
    info->fileNameLength = static_cast<DWORD>(name.size() * sizeof(WCHAR));
    std::copy(name.begin(), name.end(), info->fileName);
    ok = ::SetFileInformationByHandle(file,
                                      static_cast<FILE_INFO_BY_HANDLE_CLASS>(kFileRenameInfoEx),
                                      info, static_cast<DWORD>(bytes)) != 0;
  }
  ::CloseHandle(file);
  return ok;
}

// A target held by another program (the running game, an editor, a virus scanner that looks at
// every new file) is tried again for about this long before the replacement fails.
constexpr int kReplaceAttempts = 20;
constexpr DWORD kReplacePauseMs = 50;

bool IsHeldOpen(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
         error == ERROR_LOCK_VIOLATION || error == ERROR_USER_MAPPED_FILE;
}

// Without the POSIX rename a file that is open (the lock's handle of this run, those of runs
// waiting for the lock) cannot be replaced, but it can be renamed away, since the handles these
// tools keep open for reading all share deletion. The new file then takes the free name while the
// lock is still held, and the runs that waited find that the path names another file and start
// over on it. The old file goes once its last handle is closed.
bool ReplaceOpenFile(const std::wstring& source, const std::wstring& target) {
  SavedError keep;
  std::wstring aside;
  for (int n = 0; n < 100 && aside.empty(); ++n) {
    std::wstring name = target + Widen(kReplacedAsideMark, CP_UTF8) +
                        std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(n);
    if (::MoveFileExW(target.c_str(), name.c_str(), 0)) aside = std::move(name);
  }
  if (aside.empty()) return false;
  if (g_holdBetweenMoves != nullptr) g_holdBetweenMoves();
  // Between the moves another run of these tools may make a file at the free name and hold it
  // for a moment, until it sees the old file aside, still locked (FileLock), and lets it go
  // unwritten: such a file is only waited for, and replaced.
  for (int attempt = 0; attempt < kReplaceAttempts; ++attempt) {
    if (::MoveFileExW(source.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      ::DeleteFileW(aside.c_str());
      return true;
    }
    if (!IsHeldOpen(::GetLastError())) break;
    ::Sleep(kReplacePauseMs);
  }
  // The old file back in its place, over such a file if one stands there.
  ::MoveFileExW(aside.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
  return false;
}

}  // namespace

bool MoveFileReplacing(const char* from, const char* to, FileHandle* lockOnTarget) {
  if (from == nullptr || to == nullptr) return false;
  const std::wstring source = SystemPath(from);
  const std::wstring target = SystemPath(to);
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    ::SetFileAttributesW(target.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  }
  for (int attempt = 0;; ++attempt) {
    if (::MoveFileExW(source.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    const DWORD error = ::GetLastError();
    if (!IsHeldOpen(error)) return false;
    // A folder in the target's place is held by nobody: no use waiting for it.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      SetLastErrorIsAFolder();
      return false;
    }
    if (PosixRename(source, target)) return true;
    if (lockOnTarget != nullptr && *lockOnTarget != kInvalidHandle &&
        ReplaceOpenFile(source, target)) {
      return true;
    }
    if (attempt + 1 == kReplaceAttempts) {
      ::SetLastError(error);
      return false;
    }
    ::Sleep(kReplacePauseMs);
  }
}

bool RemoveFile(const char* path) {
  return path != nullptr && ::DeleteFileW(SystemPath(path).c_str()) != 0;
}

std::vector<std::string> ReplacedAsidesOf(const char* path) {
  std::vector<std::string> asides;
  if (path == nullptr || path[0] == '\0') return asides;
  const std::string_view spelt(path);
  const size_t cut = spelt.find_last_of("/\\");
  const std::string folder(cut == std::string_view::npos ? std::string_view()
                                                         : spelt.substr(0, cut + 1));
  const std::wstring prefix =
      Widen(cut == std::string_view::npos ? spelt : spelt.substr(cut + 1), CP_UTF8) +
      Widen(kReplacedAsideMark, CP_UTF8);
  WIN32_FIND_DATAW found;
  const HANDLE search =
      ::FindFirstFileExW((SystemPath(path) + Widen(kReplacedAsideMark, CP_UTF8) + L"*").c_str(),
                         FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return asides;
  do {
    // The pattern may match a short name too; the long one must begin with the prefix.
    const size_t length = ::wcslen(found.cFileName);
    if (length > prefix.size() &&
        ::CompareStringOrdinal(found.cFileName, static_cast<int>(prefix.size()), prefix.c_str(),
                               static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL) {
      asides.push_back(folder + Narrow(found.cFileName, length, CP_UTF8));
    }
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return asides;
}

namespace {

// The lock lies past any data a file of these tools can have, so that it never blocks a read or
// write of the data itself (LockFileEx locks are mandatory for byte ranges).
constexpr DWORD kLockOffsetHigh = 0xFFFFFFFFu;
constexpr DWORD kLockOffsetLow = 0xFFFFFFFEu;

}  // namespace

bool LockFile(FileHandle file, bool exclusive) {
  if (file == kInvalidHandle) return false;
  OVERLAPPED at{};
  at.Offset = kLockOffsetLow;
  at.OffsetHigh = kLockOffsetHigh;
  return ::LockFileEx(ToHandle(file), exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0, 0, 1, 0, &at) != 0;
}

bool UnlockFile(FileHandle file) {
  if (file == kInvalidHandle) return false;
  OVERLAPPED at{};
  at.Offset = kLockOffsetLow;
  at.OffsetHigh = kLockOffsetHigh;
  return ::UnlockFileEx(ToHandle(file), 0, 1, 0, &at) != 0;
}

bool TryLockFile(FileHandle file, bool exclusive) {
  if (file == kInvalidHandle) return false;
  OVERLAPPED at{};
  at.Offset = kLockOffsetLow;
  at.OffsetHigh = kLockOffsetHigh;
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  return ::LockFileEx(ToHandle(file), flags, 0, 1, 0, &at) != 0;
}

bool SetFileLength(FileHandle file, uint64_t length) {
  if (file == kInvalidHandle || length > static_cast<uint64_t>(INT64_MAX)) return false;
  const HANDLE handle = ToHandle(file);
  LARGE_INTEGER zero{};
  LARGE_INTEGER kept;
  if (!::SetFilePointerEx(handle, zero, &kept, FILE_CURRENT)) return false;
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(length);
  const bool ok = ::SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(handle);
  SavedError keep;
  ::SetFilePointerEx(handle, kept, nullptr, FILE_BEGIN);
  return ok;
}

std::string LastErrorText() {
  const DWORD code = ::GetLastError();
  if (code == kErrorIsAFolder) return "Is a folder";
  wchar_t* text = nullptr;
  // English where the system has it, as the other messages are; else the system's language.
  DWORD length = 0;
  for (const DWORD language : {DWORD{MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)}, DWORD{0}}) {
    length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, language, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length != 0) break;
  }
  std::string words;
  if (length != 0 && text != nullptr) words = Narrow(text, length, CP_UTF8);
  if (text != nullptr) ::LocalFree(text);
  // One line without the closing full stop, as the messages around it are.
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' ||
                            words.back() == '.')) {
    words.pop_back();
  }
  if (words.empty()) words = "Windows error " + std::to_string(code);
  return words;
}

uint32_t GetCurrentProcessId() {
  return static_cast<uint32_t>(::GetCurrentProcessId());
}

bool ProcessRunning(uint32_t id) {
  if (id == 0) return false;
  const HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  // A process the system will not open for this user is there all the same; an id of no
  // process is refused as a wrong parameter.
  if (process == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;
  // The handle of a process that has ended stays valid while anyone holds one: it is signalled.
  const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  ::CloseHandle(process);
  return running;
}

void InspectOutputTarget(const char* path, OutputTarget* target) {
  *target = OutputTarget();
  if (path == nullptr) return;
  target->path = NativePath(path);
  const std::wstring wide = SystemPath(path);
  if (wide.rfind(L"\\\\.\\", 0) == 0) {  // NUL, CON, a pipe: written to, never replaced
    target->kind = OutputTarget::Kind::kOther;
    return;
  }
  DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  const HANDLE handle = OpenForQuery(wide);    // follows a link to what it leads to
  if (handle == INVALID_HANDLE_VALUE) return;  // a link that leads nowhere makes way
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = ::GetFileInformationByHandle(handle, &info) != 0;
  if (known) {
    target->id.device = info.dwVolumeSerialNumber;
    target->id.file = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    attributes = info.dwFileAttributes;
  }
  const bool isFile = known && ::GetFileType(handle) == FILE_TYPE_DISK &&
                      (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  if (isFile && (::GetFileAttributesW(wide.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // The link stays; the file it leads to is the one replaced.
    wchar_t buffer[1];
    const DWORD size = ::GetFinalPathNameByHandleW(handle, buffer, 1, FILE_NAME_NORMALIZED);
    std::wstring final(size, L'\0');
    const DWORD got =
        size == 0 ? 0
                  : ::GetFinalPathNameByHandleW(handle, final.data(), size, FILE_NAME_NORMALIZED);
    if (got == 0 || got >= size) {
      ::CloseHandle(handle);
      target->kind = OutputTarget::Kind::kOther;  // written through the link, in place
      return;
    }
    final.resize(got);
    target->path = Narrow(final.data(), final.size(), CP_UTF8);
  }
  ::CloseHandle(handle);
  if (!isFile) {
    target->kind = OutputTarget::Kind::kOther;
    return;
  }
  target->kind = OutputTarget::Kind::kFile;
  // As WriteFileRange leaves a file it writes: hidden or system as it was, never read-only.
  target->attributes = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                     FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
}

bool SetFileAttributesByHandle(FileHandle file, uint32_t attributes) {
  if (file == kInvalidHandle) return false;
  FILE_BASIC_INFO info{};  // zero times: left as they are
  info.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  return ::SetFileInformationByHandle(ToHandle(file), FileBasicInfo, &info, sizeof info) != 0;
}

namespace {

// Reads length bytes at offset, less only where the file ends; false on a read error. A read at
// an offset moves a synchronous handle's pointer, so the caller puts it back.
bool ReadAt(HANDLE file, uint64_t offset, uint8_t* buffer, uint32_t length, uint32_t* got) {
  uint32_t done = 0;
  while (done < length) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset + done);
    at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
    DWORD n = 0;
    if (!::ReadFile(file, buffer + done, length - done, &n, &at)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      *got = done;
      return false;
    }
    if (n == 0) break;
    done += n;
  }
  *got = done;
  return true;
}

}  // namespace

void SetCopyThroughBuffer(bool always) {
  g_copyThroughBuffer = always;
}

bool CopiesInsideSystem() {
  return false;
}

uint32_t UsableProcessors() {
  const uint32_t machine = std::max(1U, std::thread::hardware_concurrency());
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    return std::clamp(static_cast<uint32_t>(std::popcount(static_cast<uint64_t>(process))), 1U,
                      machine);
  }
  return machine;
}

CopyResult CopyFileRange(FileHandle source, uint64_t sourceOffset, FileHandle dest, uint32_t length,
                         uint32_t* copied) {
  *copied = 0;
  if (source == kInvalidHandle) return CopyResult::kSourceFailed;
  if (dest == kInvalidHandle) return CopyResult::kWriteFailed;
  const HANDLE from = ToHandle(source);
  LARGE_INTEGER zero{};
  LARGE_INTEGER kept;
  if (!::SetFilePointerEx(from, zero, &kept, FILE_CURRENT)) return CopyResult::kSourceFailed;
  constexpr uint32_t kChunk = uint32_t{1} << 20;
  const uint32_t size = std::min(length, kChunk);
  const ByteBlock buffer = AllocBytes(size);
  CopyResult result = buffer ? CopyResult::kCopied : CopyResult::kSourceFailed;
  while (result == CopyResult::kCopied && *copied < length) {
    uint32_t got = 0;
    if (!ReadAt(from, sourceOffset + *copied, buffer.get(), std::min(length - *copied, size),
                &got) ||
        got == 0) {
      result = CopyResult::kSourceFailed;
      break;
    }
    uint32_t written = 0;
    const bool writeOk = WriteFile(dest, buffer.get(), got, &written);
    *copied += written;
    if (!writeOk) result = CopyResult::kWriteFailed;
  }
  SavedError keep;
  ::SetFilePointerEx(from, kept, nullptr, FILE_BEGIN);
  return result;
}

StagedWrites::~StagedWrites() {
  Close();
}

// Nothing to gather in: every piece is written by its caller.
bool StagedWrites::Open(FileHandle /*dest*/) {
  return false;
}

bool StagedWrites::Stage(const void* /*data*/, uint32_t size) {
  return size == 0;
}

CopyResult StagedWrites::StageCopy(FileHandle /*source*/, uint64_t /*sourceOffset*/,
                                   uint32_t /*length*/) {
  return CopyResult::kWriteFailed;
}

bool StagedWrites::WriteOut() {
  return true;
}

void StagedWrites::Close() {
  pending_ = 0;
}

bool MakeDirectory(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  return ::CreateDirectoryW(SystemPath(path).c_str(), nullptr) != 0;
}

bool IsDirectory(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  const DWORD attributes = ::GetFileAttributesW(SystemPath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool RemoveEmptyFolder(const char* path) {
  return path != nullptr && path[0] != '\0' && ::RemoveDirectoryW(SystemPath(path).c_str()) != 0;
}

std::string ExecutablePath() {
  std::wstring path(32768, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (length == 0 || length >= path.size()) return std::string();
  return Narrow(path.data(), length, CP_UTF8);
}

void ListFolderNames(const PathFrom& /*folder*/, FolderNames* names, FileHandle* keep) {
  // Names match in any case here, by the system's own table: each is looked up by the system.
  names->exact = false;
  names->entries.clear();
  if (keep != nullptr) *keep = kInvalidHandle;
}

FileHandle OpenFileForReading(const PathFrom& at, uint64_t* size) {
  const FileHandle file =
      OpenFile(at.path, kGenericRead, kShareRead, kOpenExisting, kAttributeNormal);
  if (file == kInvalidHandle) return file;
  LARGE_INTEGER bytes;
  if (!::GetFileSizeEx(ToHandle(file), &bytes)) {
    SavedError keep;
    CloseHandle(file);
    return kInvalidHandle;
  }
  *size = static_cast<uint64_t>(bytes.QuadPart);
  return file;
}

std::string CurrentDirectory() {
  const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return std::string();
  std::wstring dir(size, L'\0');
  const DWORD got = ::GetCurrentDirectoryW(size, dir.data());
  if (got == 0 || got >= size) return std::string();
  return Narrow(dir.data(), got, CP_UTF8);
}

void GetSystemTime(SystemTime* time) {
  if (time == nullptr) return;
  SYSTEMTIME now;
  ::GetSystemTime(&now);
  time->year = now.wYear;
  time->month = now.wMonth;
  time->dayOfWeek = now.wDayOfWeek;
  time->day = now.wDay;
  time->hour = now.wHour;
  time->minute = now.wMinute;
  time->second = now.wSecond;
  time->milliseconds = now.wMilliseconds;
}

bool OpenMissingStandardStreams() {
  struct Standard {
    DWORD which;
    std::FILE* stream;
    const char* mode;
  };
  const Standard standards[] = {{STD_INPUT_HANDLE, stdin, "r"},
                                {STD_OUTPUT_HANDLE, stdout, "w"},
                                {STD_ERROR_HANDLE, stderr, "w"}};
  bool all = true;
  for (const Standard& standard : standards) {
    const HANDLE handle = ::GetStdHandle(standard.which);
    bool usable = handle != nullptr && handle != INVALID_HANDLE_VALUE;
    if (usable) {
      // A handle number the process did not inherit (its file closed) is no file at all.
      ::SetLastError(NO_ERROR);
      usable = ::GetFileType(handle) != FILE_TYPE_UNKNOWN || ::GetLastError() == NO_ERROR;
    }
    if (usable) continue;
    // The C runtime left the stream's descriptor without a file; freopen gives it NUL, and the
    // standard handle follows it, so that both reach the same place.
    if (std::freopen("NUL", standard.mode, standard.stream) == nullptr) {
      all = false;
      continue;
    }
    const intptr_t null = ::_get_osfhandle(::_fileno(standard.stream));
    if (null == -1 || !::SetStdHandle(standard.which, reinterpret_cast<HANDLE>(null))) all = false;
  }
  return all;
}

bool WriteConsoleText(std::FILE* stream, std::string_view text, unsigned codePage) {
  DWORD which = 0;
  if (stream == stdout) which = STD_OUTPUT_HANDLE;
  if (stream == stderr) which = STD_ERROR_HANDLE;
  if (which == 0) return false;
  const HANDLE console = ::GetStdHandle(which);
  DWORD mode = 0;
  if (console == nullptr || console == INVALID_HANDLE_VALUE || !::GetConsoleMode(console, &mode)) {
    return false;
  }
  // Text that is not UTF-8 goes out as its bytes, as it did before, not as U+FFFD.
  const DWORD flags = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
  std::wstring wide;
  if (!text.empty()) {
    const int length = ::MultiByteToWideChar(codePage, flags, text.data(),
                                             static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return false;
    wide.resize(static_cast<size_t>(length));
    ::MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), wide.data(),
                          length);
  }
  std::fflush(stream);  // what went through the stream first stays first
  DWORD written = 0;
  return ::WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written,
                         nullptr) != 0;
}

}  // namespace plat
