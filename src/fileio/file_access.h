// The three helpers through which every file is read or written. Each call opens its file, does
// its one job and closes it again; results are plain integers, -1 meaning failure.
#pragma once

#include <cstdint>

#include "fileio/platform.h"

// Offset meaning "the current end of the file" (both 32-bit halves all ones).
inline constexpr uint64_t kAppendOffset = ~uint64_t{0};

struct FileReadRequest {
  const char* fileName = nullptr;  // null makes the call fail
  void* buffer = nullptr;          // null turns the call into a size query
  uint64_t offset = 0;             // where reading begins
  uint64_t length = 0;             // bytes to read; only the low half is used
  plat::OpenFileFn openFileHook = nullptr;
  plat::ReadFileFn readFileHook = nullptr;
  plat::GetFileSizeFn getFileSizeHook = nullptr;
  plat::SetFilePointerFn setFilePointerHook = nullptr;
  plat::CloseHandleFn closeHandleHook = nullptr;
};

struct FileWriteRequest {
  const char* fileName = nullptr;  // null makes the call fail
  const void* buffer = nullptr;    // null makes the call fail
  uint64_t offset = 0;             // kAppendOffset appends
  uint64_t length = 0;             // 0: the zero-terminated length of buffer; else the low half
  uint32_t disposition = 0;        // plat::kCreateAlways or plat::kOpenAlways
  plat::OpenFileFn openFileHook = nullptr;
  plat::WriteFileFn writeFileHook = nullptr;
  plat::SetAttributesFn setAttributesHook = nullptr;
  plat::SetFilePointerFn setFilePointerHook = nullptr;
  plat::CloseHandleFn closeHandleHook = nullptr;
};

// With a buffer: the number of bytes read (less than asked where the file ends first).
// Without one: the file's size. -1 on failure, and for a file of 0xFFFFFFFF bytes or more (too
// large, as plat::LastErrorText() then says).
int32_t ReadFileRange(FileReadRequest request);

// The size of the file at path, a 32-bit figure; -1 when it cannot be opened (a folder neither)
// or holds 0xFFFFFFFF bytes or more. plat::LastErrorText() tells why right after a failure.
int64_t FileSizeOf(const char* path);
// The size of an open file, all 64 bits of it; false when the system cannot tell it.
bool FileSizeOf(plat::FileHandle file, uint64_t* size);

// The number of bytes written, or -1.
int32_t WriteFileRange(FileWriteRequest request);

// Creates the folders on the way to a file about to be written. Non-zero when the file's own
// folder was made by this call, 0 otherwise (including when it existed already).
int EnsureDirectoryForFile(const char* path);

// EnsureDirectoryForFile for a caller that opens the file by other means: false when the file's
// folder is not there afterwards, the last error then saying why it could not be made.
bool MakeFoldersForFile(const char* path);

// Moves a file's pointer to offset from its start, all 64 bits of it; false when it did not get
// there.
bool SeekFile(plat::FileHandle file, uint64_t offset);
