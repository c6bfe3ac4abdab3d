/*
 * Duplicates a file under a stamped sibling name before the original is replaced. The caller takes
 * one stamp and passes it to KeepCopyOf, which tries numbered names from KeptCopyPath until one
 * can be created. It then copies, flushes and closes, and a failure at any of these steps removes
 * the new file.
 */
#include "fileio/kept_copy.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "fileio/file_access.h"
#include "fileio/platform.h"

std::string KeptCopyPath(const std::string& path, const std::string& stamp, int n) {
  const size_t slash = path.find_last_of("/\\");
  const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  // A dot in a folder name is no extension either: for "a.b/game" dot is 1 and nameAt 4, so the
  // stamp goes at the end.
  size_t dot = path.rfind('.');
  // A leading dot names a hidden file, not an extension.
  if (dot == std::string::npos || dot <= nameAt) dot = path.size();
  std::string kept = path.substr(0, dot) + ".before-" + stamp;
  if (n > 1) {
    kept += '-';
    kept += std::to_string(n);
  }
  return kept + path.substr(dot);
}

std::string KeptCopyStamp() {
  plat::SystemTime now{};
  plat::GetSystemTime(&now);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04u%02u%02u-%02u%02u%02u", unsigned{now.year},
                unsigned{now.month}, unsigned{now.day}, unsigned{now.hour}, unsigned{now.minute},
                unsigned{now.second});
  return stamp;
}

bool KeepCopyOf(const char* path, const std::string& stamp, std::string* kept,
                std::string* reason) {
  const plat::FileHandle source =
      plat::OpenFile(path, plat::kGenericRead, plat::kShareRead | plat::kShareWrite,
                     plat::kOpenExisting, plat::kAttributeNormal);
  if (source == plat::kInvalidHandle) {
    *reason = plat::LastErrorText();
    return false;
  }
  uint64_t size = 0;
  bool ok = FileSizeOf(source, &size);
  plat::FileHandle copy = plat::kInvalidHandle;
  // An earlier run's copy of the same second is never written over.
  for (int n = 1; ok && n <= 100 && copy == plat::kInvalidHandle; ++n) {
    *kept = KeptCopyPath(path, stamp, n);
    copy = plat::OpenFile(kept->c_str(), plat::kGenericWrite, plat::kShareRead, plat::kCreateNew,
                          plat::kAttributeNormal);
  }
  ok = ok && copy != plat::kInvalidHandle;
  for (uint64_t at = 0; ok && at < size;) {
    // Lengths are 32-bit, so a 2.5 GiB file goes in steps of 1, 1 and 0.5 GiB; an empty file skips
    // the loop.
    const auto length = static_cast<uint32_t>(std::min<uint64_t>(size - at, 1u << 30));
    uint32_t done = 0;
    ok = plat::CopyFileRange(source, at, copy, length, &done) == plat::CopyResult::kCopied;
    at += done;
  }
  if (ok) ok = plat::FlushFileBuffers(copy);
  // Taken before the closing and removing below, which may replace the last error.
  if (!ok) *reason = plat::LastErrorText();
  if (copy != plat::kInvalidHandle) {
    const bool closed = plat::CloseHandle(copy);
    if (ok && !closed) *reason = plat::LastErrorText();
    ok = ok && closed;
    // Only a file created by this call gets here, so an earlier copy is never removed.
    if (!ok) plat::RemoveFile(kept->c_str());
  }
  plat::CloseHandle(source);
  if (!ok) kept->clear();
  return ok;
}
