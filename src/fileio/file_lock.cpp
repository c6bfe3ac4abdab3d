#include "fileio/file_lock.h"

bool FileLock::Acquire(const char* path, bool exclusive, Open open) {
  Release();
  reason_.clear();
  // Each round that finds the file replaced follows a finished rewrite by another run, so the
  // rounds end when the rewrites do; the bound only keeps a file system whose identities never
  // match from looping for ever.
  constexpr int kRounds = 1000;
  for (int round = 0; round < kRounds; ++round) {
    handle_ = plat::OpenFile(path, plat::kGenericRead, plat::kShareRead | plat::kShareWrite,
                             open == Open::kAlways ? plat::kOpenAlways : plat::kOpenExisting,
                             plat::kAttributeNormal);
    if (handle_ == plat::kInvalidHandle || !plat::LockFile(handle_, exclusive)) {
      reason_ = plat::LastErrorText();
      Release();
      return false;
    }
    plat::FileId locked;
    plat::FileId named;
    if (!plat::GetFileIdOfHandle(handle_, &locked)) return true;  // nothing to compare with
    if (plat::GetFileId(path, &named) && named == locked) return true;
    Release();
  }
  reason_ = "the file was replaced again each time its lock was granted";
  return false;
}

void FileLock::Release() {
  if (handle_ == plat::kInvalidHandle) return;
  plat::UnlockFile(handle_);
  plat::CloseHandle(handle_);
  handle_ = plat::kInvalidHandle;
}
