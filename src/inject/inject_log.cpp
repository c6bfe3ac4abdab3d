#include "inject/inject_log.h"

#include <cstring>

#include "fileio/file_image.h"
#include "fileio/platform.h"

void FileLogSink::WriteLine(const char* text, uint32_t /*length*/) {
  // The string by its own terminator, then the line break.
  pending_.append(text, std::strlen(text));
  pending_.append("\r\n");
  if (pending_.size() >= kFlushSize) Flush();
}

bool FileLogSink::Flush() {
  if (pending_.empty()) return !failed_;
  // Lines hold no zero byte (each was cut at its terminator), so the batch ends at its own.
  if (AppendText(path_, pending_.c_str()) != static_cast<int32_t>(pending_.size()) && !failed_) {
    failed_ = true;
    error_ = plat::LastErrorText();
  }
  pending_.clear();
  return !failed_;
}
