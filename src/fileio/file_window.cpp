/*
 * Slides one reused buffer along a file: Open measures the file and allocates the buffer, Hold
 * refills it, and Close lets both go. base_ and length_ tell which bytes of the file the buffer
 * holds from its start. Bytes already held are moved to the front, so overlapping requests in a
 * forward pass do not read them twice.
 */
#include "fileio/file_window.h"

#include <algorithm>
#include <cstring>

#include "fileio/file_access.h"
#include "fileio/file_image.h"
#include "fileio/platform.h"

FileWindow::~FileWindow() {
  Close();
}

void FileWindow::Close() {
  if (file_ != plat::kInvalidHandle) plat::CloseHandle(file_);
  file_ = plat::kInvalidHandle;
  buffer_.reset();
  base_ = 0;
  length_ = 0;
}

bool FileWindow::Open(const char* path, size_t capacity) {
  // The size query gives the same refusals and reasons as reading the whole file would.
  Close();
  const int64_t size = FileSizeOf(path);
  if (size == -1) return false;
  file_ = plat::OpenFile(path, plat::kGenericRead, plat::kShareRead, plat::kOpenExisting,
                         plat::kAttributeNormal);
  if (file_ == plat::kInvalidHandle) return false;
  capacity_ = std::max<size_t>(capacity, 16);
  buffer_ = AllocBytes(capacity_ + kImagePadding);
  if (!buffer_) return false;
  size_ = static_cast<uint32_t>(size);
  base_ = 0;
  length_ = 0;
  return true;
}

const uint8_t* FileWindow::Hold(uint64_t begin, uint64_t end) {
  // Close leaves size_ alone, so the missing buffer is what refuses a call before Open or after
  // Close.
  if (!buffer_ || begin > end || end > size_) return nullptr;
  if (begin >= base_ && end <= base_ + length_) return buffer_.get() + (begin - base_);
  // What the window holds from begin on stays; the rest is read behind it.
  uint64_t kept = 0;
  // With bytes 0 to 1000 held, a request for 900 to 1100 keeps the last 100 and reads on from
  // 1000. Source and target may overlap, hence memmove.
  if (begin >= base_ && begin < base_ + length_) {
    kept = base_ + length_ - begin;
    std::memmove(buffer_.get(), buffer_.get() + (begin - base_), static_cast<size_t>(kept));
  }
  if (end - begin > capacity_) {
    const size_t capacity = static_cast<size_t>(std::max<uint64_t>(end - begin, 2 * capacity_));
    ByteBlock larger = AllocBytes(capacity + kImagePadding);
    if (!larger) return nullptr;
    std::memcpy(larger.get(), buffer_.get(), static_cast<size_t>(kept));
    buffer_ = std::move(larger);
    capacity_ = capacity;
  }
  base_ = begin;
  length_ = kept;
  const uint64_t want = std::min<uint64_t>(capacity_, size_ - begin);
  if (length_ < want && !SeekFile(file_, begin + length_)) {
    length_ = 0;
    return nullptr;
  }
  // One read may deliver less than asked, so it is repeated; 0 bytes means the file ended before
  // size_. With length_ at 0 the next call reads afresh.
  while (length_ < want) {
    uint32_t got = 0;
    if (!plat::ReadFile(file_, buffer_.get() + length_, static_cast<uint32_t>(want - length_),
                        &got) ||
        got == 0) {
      length_ = 0;
      return nullptr;
    }
    length_ += got;
  }
  if (base_ + length_ == size_) std::memset(buffer_.get() + length_, 0, kImagePadding);
  return buffer_.get();
}
