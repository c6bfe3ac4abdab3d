#include "fileio/locked_append.h"

#include "fileio/file_access.h"

LockedAppend::~LockedAppend() {
  if (!done_) CutBack();
  Close();
}

void LockedAppend::Close() {
  if (write_ != plat::kInvalidHandle) plat::CloseHandle(write_);
  write_ = plat::kInvalidHandle;
  lock_.Release();
}

void LockedAppend::Fail() {
  if (!failed_) reason_ = plat::LastErrorText();
  failed_ = true;
}

bool LockedAppend::Open(const char* path) {
  if (path == nullptr || lock_.Held()) return false;
  path_ = path;
  // The lock is held through a handle for reading: a file that turns out to be no file to append
  // to (a read-only game file named by mistake) is then never opened for writing at all.
  if (!lock_.Acquire(path, true, FileLock::Open::kAlways)) {
    reason_ = lock_.Reason();
    failed_ = true;
    Close();
    return false;
  }
  // The size is taken under the lock: an append that held it before has ended.
  if (!FileSizeOf(lock_.Handle(), &oldSize_)) {
    Fail();
    Close();
    return false;
  }
  return true;
}

uint32_t LockedAppend::ReadOld(uint64_t offset, void* buffer, uint32_t size) {
  if (!lock_.Held() || offset >= oldSize_) return 0;
  if (oldSize_ - offset < size) size = static_cast<uint32_t>(oldSize_ - offset);
  uint32_t got = 0;
  if (!SeekFile(lock_.Handle(), offset) || !plat::ReadFile(lock_.Handle(), buffer, size, &got)) {
    return 0;
  }
  return got;
}

bool LockedAppend::Write(const void* data, uint32_t size) {
  if (failed_ || done_ || !lock_.Held()) return false;
  if (write_ == plat::kInvalidHandle) {
    // A read-only dictionary is made writable, as every write of these tools does.
    plat::SetAttributes(path_.c_str(), plat::kAttributeNormal);
    write_ =
        plat::OpenFile(path_.c_str(), plat::kGenericWrite, plat::kShareRead | plat::kShareWrite,
                       plat::kOpenExisting, plat::kAttributeNormal);
    if (write_ == plat::kInvalidHandle || !SeekFile(write_, oldSize_)) {
      Fail();
      return false;
    }
  }
  uint32_t put = 0;
  const bool ok = plat::WriteFile(write_, data, size, &put);
  written_ += put;
  if (!ok) Fail();
  return ok;
}

bool LockedAppend::CutBack() {
  done_ = true;
  if (written_ == 0) return true;
  if (write_ == plat::kInvalidHandle || !plat::SetFileLength(write_, oldSize_)) {
    if (reason_.empty()) reason_ = plat::LastErrorText();
    cutBackFailed_ = true;
    return false;
  }
  written_ = 0;
  return true;
}

bool LockedAppend::Commit() {
  if (done_) return false;
  if (failed_) {
    CutBack();
    Close();
    return false;
  }
  done_ = true;
  Close();
  return true;
}
