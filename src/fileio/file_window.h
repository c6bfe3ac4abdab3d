// A file read front to back through one reused buffer, for passes over files far larger than
// the part they look at at once: the window holds a stretch of the file and moves on when later
// bytes are asked for. Reading into the same buffer again and again costs no fresh memory, which
// on some systems costs more than the read itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fileio/memory_block.h"
#include "fileio/platform.h"

class FileWindow {
 public:
  // The buffer a window starts with; it grows only for a stretch asked for that is larger.
  static constexpr size_t kDefaultCapacity = size_t{1} << 20;

  FileWindow() = default;
  ~FileWindow();
  FileWindow(const FileWindow&) = delete;
  FileWindow& operator=(const FileWindow&) = delete;

  // False when the file cannot be opened or read, or holds 4 GiB or more (plat::LastErrorText()
  // tells why, as after FileSizeOf).
  bool Open(const char* path, size_t capacity = kDefaultCapacity);
  // Lets go of the file and the buffer.
  void Close();
  uint32_t FileSize() const { return size_; }
  size_t Capacity() const { return capacity_; }

  // Makes the window hold the file's bytes from begin up to end (end at most the file's size),
  // and as many behind them as the buffer takes; where it holds the last byte of the file, 4
  // zero bytes follow it, as in a FileImage. Returns where byte begin lies, valid until the next
  // call. Null when a read fails or comes short (the file changed) or memory is short.
  const uint8_t* Hold(uint64_t begin, uint64_t end);

  // The stretch held now: bytes [Base(), Base() + Length()).
  uint64_t Base() const { return base_; }
  uint64_t Length() const { return length_; }

 private:
  plat::FileHandle file_ = plat::kInvalidHandle;
  ByteBlock buffer_;
  size_t capacity_ = 0;  // bytes of file the buffer takes, besides the 4 zero bytes
  uint64_t base_ = 0;
  uint64_t length_ = 0;
  uint32_t size_ = 0;
};
