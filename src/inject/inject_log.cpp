/*
 * Collects refused strings in a buffer and appends it to the log in batches; after a failure later
 * batches are still tried.
 */
#include "inject/inject_log.h"

#include "fileio/file_image.h"
#include "fileio/platform.h"

void FileLogSink::Refused(const TooLongText& refused) {
  pending_.append(refused.text, refused.length);
  pending_.append("\r\n");
  if (pending_.size() >= kFlushSize) Flush();
}

bool FileLogSink::Flush() {
  if (pending_.empty()) return !failed_;
  const auto size = static_cast<uint32_t>(pending_.size());
  if (AppendBytes(path_, pending_.data(), size) != static_cast<int32_t>(size) && !failed_) {
    failed_ = true;
    error_ = plat::LastErrorText();
  }
  // Cleared even when the append failed, so a later flush never repeats bytes partly written.
  pending_.clear();
  return !failed_;
}
