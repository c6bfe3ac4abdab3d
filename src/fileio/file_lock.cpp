#include "fileio/file_lock.h"

#include "fileio/file_access.h"

namespace {

// A handle on an old file that a rewrite has moved aside and still holds locked: the rewrite
// stands between its two moves (plat::kReplacedAsideMark). kInvalidHandle when none stands: those
// that cannot be opened any more are on their way out (the rewrite is done), and those nobody
// holds were left by a run that was killed.
plat::FileHandle RewriteBetweenMoves(const char* path) {
  const uint32_t error = plat::LastErrorCode();  // why the path could not be opened, kept
  for (const std::string& aside : plat::ReplacedAsidesOf(path)) {
    const plat::FileHandle handle =
        plat::OpenFile(aside.c_str(), plat::kGenericRead, plat::kShareRead | plat::kShareWrite,
                       plat::kOpenExisting, plat::kAttributeNormal);
    if (handle == plat::kInvalidHandle) continue;
    if (!plat::TryLockFile(handle, false)) return handle;
    plat::UnlockFile(handle);
    plat::CloseHandle(handle);
  }
  plat::SetLastErrorCode(error);
  return plat::kInvalidHandle;
}

// Until the rewrite lets its old file go, when the new one is in place.
void WaitForRewrite(plat::FileHandle aside) {
  plat::LockFile(aside, false);
  plat::UnlockFile(aside);
  plat::CloseHandle(aside);
}

}  // namespace

bool FileLock::Acquire(const char* path, bool exclusive, Open open) {
  Release();
  reason_.clear();
  // Each round that finds the file replaced follows a finished rewrite by another run, so the
  // rounds end when the rewrites do; the bound only keeps a file system whose identities never
  // match from looping for ever.
  constexpr int kRounds = 1000;
  for (int round = 0; round < kRounds; ++round) {
    handle_ = plat::OpenFile(path, plat::kGenericRead, plat::kShareRead | plat::kShareWrite,
                             plat::kOpenExisting, plat::kAttributeNormal);
    if (handle_ == plat::kInvalidHandle) {
      reason_ = plat::LastErrorText();
      // Where the system has no POSIX rename, a rewrite leaves nothing at the path between its
      // two moves; a file made there then would be replaced by the second, with all added to it.
      const plat::FileHandle aside = RewriteBetweenMoves(path);
      if (aside != plat::kInvalidHandle) {
        WaitForRewrite(aside);
        continue;
      }
      if (open == Open::kExisting) return false;
      handle_ = plat::OpenFile(path, plat::kGenericRead, plat::kShareRead | plat::kShareWrite,
                               plat::kOpenAlways, plat::kAttributeNormal);
      if (handle_ == plat::kInvalidHandle) {
        reason_ = plat::LastErrorText();
        return false;
      }
      reason_.clear();
    }
    if (!plat::LockFile(handle_, exclusive)) {
      reason_ = plat::LastErrorText();
      Release();
      return false;
    }
    plat::FileId locked;
    plat::FileId named;
    if (!plat::GetFileIdOfHandle(handle_, &locked)) return true;  // nothing to compare with
    if (!plat::GetFileId(path, &named) || !(named == locked)) {
      Release();
      continue;
    }
    // A file made between a rewrite's two moves (by a run that looked just before the first) is
    // empty, since every run that locks it comes here: it is let go, for the second move to
    // replace, and the new file is waited for.
    uint64_t size = 0;
    if (FileSizeOf(handle_, &size) && size == 0) {
      const plat::FileHandle aside = RewriteBetweenMoves(path);
      if (aside != plat::kInvalidHandle) {
        Release();
        WaitForRewrite(aside);
        continue;
      }
    }
    return true;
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
