#include "fileio/file_access.h"

#include <cstring>
#include <string>

namespace {

uint32_t Low(uint64_t v) {
  return static_cast<uint32_t>(v);
}
int32_t HighSigned(uint64_t v) {
  return static_cast<int32_t>(static_cast<uint32_t>(v >> 32));
}

// A size query in the system's halves; false when it failed. All ones in the low half with a high
// half of 0 is a failure only when an error was set: a file of exactly 0xFFFFFFFF bytes gives it
// too.
bool SizeInHalves(plat::GetFileSizeFn getFileSize, plat::FileHandle file, uint64_t* size) {
  plat::SetLastErrorCode(0);
  uint32_t high = 0;
  const uint32_t low = getFileSize(file, &high);
  if (low == plat::kInvalidFileSize && high == 0 && plat::LastErrorCode() != 0) return false;
  *size = uint64_t{high} << 32 | low;
  return true;
}

}  // namespace

int32_t ReadFileRange(FileReadRequest request) {
  try {
    if (request.fileName == nullptr) return -1;
    const auto createFile = request.openFileHook ? request.openFileHook : &plat::OpenFile;
    const auto readFile = request.readFileHook ? request.readFileHook : &plat::ReadFile;
    const auto getFileSize = request.getFileSizeHook ? request.getFileSizeHook : &plat::GetFileSize;
    const auto setFilePointer =
        request.setFilePointerHook ? request.setFilePointerHook : &plat::SetFilePointer;
    const auto closeHandle = request.closeHandleHook ? request.closeHandleHook : &plat::CloseHandle;

    const plat::FileHandle file = createFile(request.fileName, plat::kGenericRead, plat::kShareRead,
                                             plat::kOpenExisting, plat::kAttributeNormal);
    if (file == plat::kInvalidHandle) return -1;

    uint64_t wholeSize = 0;
    if (!SizeInHalves(getFileSize, file, &wholeSize)) {
      const uint32_t error = plat::LastErrorCode();
      closeHandle(file);
      plat::SetLastErrorCode(error);
      return -1;
    }
    // Sizes are 32-bit; reading only the low part would silently truncate the data. And
    // 0xFFFFFFFF is the failure's -1 here, so a file of exactly that size is too large as well.
    if (wholeSize >= plat::kInvalidFileSize) {
      closeHandle(file);
      plat::SetLastErrorTooLarge();
      return -1;
    }
    const auto size = static_cast<uint32_t>(wholeSize);
    int32_t offsetHigh = HighSigned(request.offset);
    setFilePointer(file, static_cast<int32_t>(Low(request.offset)), &offsetHigh, plat::kFileBegin);

    if (request.buffer == nullptr) {
      closeHandle(file);
      return static_cast<int32_t>(size);
    }
    uint32_t got = 0;
    if (!readFile(file, request.buffer, Low(request.length), &got)) {
      closeHandle(file);
      return -1;
    }
    closeHandle(file);
    return static_cast<int32_t>(got);
  } catch (...) {
    return -1;
  }
}

int64_t FileSizeOf(const char* path) {
  FileReadRequest query;
  query.fileName = path;
  const int32_t size = ReadFileRange(query);
  return size == -1 ? -1 : int64_t{static_cast<uint32_t>(size)};
}

bool FileSizeOf(plat::FileHandle file, uint64_t* size) {
  return SizeInHalves(&plat::GetFileSize, file, size);
}

int32_t WriteFileRange(FileWriteRequest request) {
  try {
    if (request.fileName == nullptr || request.buffer == nullptr) return -1;
    const auto createFile = request.openFileHook ? request.openFileHook : &plat::OpenFile;
    const auto writeFile = request.writeFileHook ? request.writeFileHook : &plat::WriteFile;
    const auto setAttributes =
        request.setAttributesHook ? request.setAttributesHook : &plat::SetAttributes;
    const auto setFilePointer =
        request.setFilePointerHook ? request.setFilePointerHook : &plat::SetFilePointer;
    const auto closeHandle = request.closeHandleHook ? request.closeHandleHook : &plat::CloseHandle;

    // Lets a read-only file be written; fails harmlessly for a file not there yet.
    setAttributes(request.fileName, plat::kAttributeNormal);

    const plat::FileHandle file =
        createFile(request.fileName, plat::kGenericWrite, plat::kShareWrite, request.disposition,
                   plat::kAttributeNormal);
    if (file == plat::kInvalidHandle) return -1;

    if (request.offset == kAppendOffset) {
      int32_t zeroHigh = 0;
      setFilePointer(file, 0, &zeroHigh, plat::kFileEnd);
    } else {
      int32_t offsetHigh = HighSigned(request.offset);
      setFilePointer(file, static_cast<int32_t>(Low(request.offset)), &offsetHigh,
                     plat::kFileBegin);
    }

    const uint32_t count =
        request.length == 0
            ? static_cast<uint32_t>(std::strlen(static_cast<const char*>(request.buffer)))
            : Low(request.length);
    uint32_t written = 0;
    const int32_t result =
        writeFile(file, request.buffer, count, &written) ? static_cast<int32_t>(written) : -1;
    closeHandle(file);
    return result;
  } catch (...) {
    return -1;
  }
}

int EnsureDirectoryForFile(const char* path) {
  if (path == nullptr || path[0] == '\0' || path[1] == '\0') return 0;
  // Working copy with one separator; long paths are handled whole.
  std::string folder(path);
  for (char& c : folder) {
    if (c == '/') c = plat::kSeparator;
  }
  const size_t last = folder.rfind(plat::kSeparator);
  if (last == std::string::npos) return 0;
  folder.resize(last);
  if (plat::MakeDirectory(folder.c_str())) return 1;
  // Already there (the usual case when many files go to one folder): nothing to make.
  if (plat::IsDirectory(folder.c_str())) return 0;

  // A parent is missing, or the folder exists: make every folder on the way. Cutting from index
  // 1 on lets a one-letter first folder ("a\b\file") be made too; a cut at index 0 would only
  // name the root.
  // The first folder that could not be made says why (a read-only disk, no permission); the
  // folders below it then fail only for want of it, "No such file or directory".
  bool failed = false;
  uint32_t firstError = 0;
  for (size_t i = 1; i < folder.size(); ++i) {
    if (folder[i] != plat::kSeparator) continue;
    folder[i] = '\0';
    if (!plat::MakeDirectory(folder.c_str()) && !failed) {
      const uint32_t error = plat::LastErrorCode();
      if (!plat::IsDirectory(folder.c_str())) {
        failed = true;
        firstError = error;
      }
    }
    folder[i] = plat::kSeparator;
  }
  if (plat::MakeDirectory(folder.c_str())) return 1;
  if (failed) plat::SetLastErrorCode(firstError);
  return 0;
}

bool MakeFoldersForFile(const char* path) {
  if (path == nullptr) return false;
  if (EnsureDirectoryForFile(path) != 0) return true;
  std::string folder(path);
  for (char& c : folder) {
    if (c == '/') c = plat::kSeparator;
  }
  const size_t last = folder.rfind(plat::kSeparator);
  if (last == std::string::npos || last == 0) return true;  // the current folder, or the root
  folder.resize(last);
  const uint32_t error = plat::LastErrorCode();
  if (!plat::IsDirectory(folder.c_str())) {
    plat::SetLastErrorCode(error);
    return false;
  }
  return true;
}

bool SeekFile(plat::FileHandle file, uint64_t offset) {
  int32_t high = HighSigned(offset);
  const uint32_t low =
      plat::SetFilePointer(file, static_cast<int32_t>(Low(offset)), &high, plat::kFileBegin);
  return ((uint64_t{static_cast<uint32_t>(high)} << 32) | low) == offset;
}
