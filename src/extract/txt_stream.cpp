#include "extract/txt_stream.h"

#include <cstring>
#include <system_error>

#include "dict/txt_file.h"
#include "dict/txt_format.h"

TxtStream::~TxtStream() {
  StopWriter();
}

TxtAppend TxtStream::Begin(const char* path, bool twoThreads) {
  TxtAppend result;
  char header[160];
  const auto headerLength = static_cast<uint32_t>(FormatTxtHeader(header));
  // Every allocation comes before the file is opened, as in AppendToTXTFile.
  block_ = AllocBytes(size_t{kBuffers} * kBufferSize);
  if (!block_) {
    result.status = TxtAppend::Status::kOutOfMemory;
    return result;
  }
  OpenForAppend(path, true, &file_, &result);
  if (result.status != TxtAppend::Status::kAppended) return result;
  if (twoThreads) {
    try {
      writer_ = std::thread([this] { WriterLoop(); });
    } catch (const std::system_error&) {
      // No second thread: the walk writes its buffers itself.
    }
  }
  begun_ = true;
  current_ = reinterpret_cast<char*>(block_.get());
  std::memcpy(current_, header, headerLength);
  used_ = headerLength;
  return result;
}

void TxtStream::Put(const char* data, uint64_t size) {
  while (size > 0) {
    if (used_ == kBufferSize) HandOn();
    const uint64_t room = kBufferSize - used_;
    const uint64_t piece = size < room ? size : room;
    std::memcpy(current_ + used_, data, piece);
    used_ += static_cast<uint32_t>(piece);
    data += piece;
    size -= piece;
  }
}

void TxtStream::Add(const char* eng, uint32_t engLength, const char* remark,
                    uint32_t remarkLength) {
  if (!begun_ || finished_ || tooLarge_) return;
  const uint64_t size = TxtRecordSize(count_, engLength, 0, remarkLength);
  body_ += size;
  if (body_ > UINT32_MAX) {
    // As large a dictionary could not have been held for AppendToTXTFile either.
    tooLarge_ = true;
    return;
  }
  if (used_ + size > kBufferSize) {
    HandOn();
    if (size > kBufferSize) {
      // A record larger than a buffer goes in pieces: its mark and number are the front of the
      // same record without texts.
      using namespace txt_format;
      // The record without texts: its pieces and a number of at most 10 digits.
      char empty[192];
      static_assert(kRecordMarkLength + 10 + Len(kBeforeEng) + Len(kBeforeChi) +
                        Len(kBeforeRemark) + Len(kRecordEnd) <=
                    sizeof empty);
      const char* emptyEnd = PutTxtRecord(empty, count_, nullptr, 0, nullptr, 0, nullptr, 0);
      const uint64_t headLength = static_cast<uint64_t>(emptyEnd - empty) - Len(kBeforeEng) -
                                  Len(kBeforeChi) - Len(kBeforeRemark) - Len(kRecordEnd);
      Put(empty, headLength);
      Put(kBeforeEng, Len(kBeforeEng));
      Put(eng, engLength);
      Put(kBeforeChi, Len(kBeforeChi));
      Put(kBeforeRemark, Len(kBeforeRemark));
      Put(remark, remarkLength);
      Put(kRecordEnd, Len(kRecordEnd));
      ++count_;
      return;
    }
  }
  PutTxtRecord(current_ + used_, count_, eng, engLength, nullptr, 0, remark, remarkLength);
  used_ += static_cast<uint32_t>(size);
  ++count_;
}

void TxtStream::HandOn() {
  if (used_ == 0) return;
  if (!writer_.joinable()) {
    if (!file_.Write(current_, used_)) writeFailed_ = true;
    used_ = 0;
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  lengths_[currentIndex_] = used_;
  ++fullCount_;
  changed_.notify_all();
  // Buffers are written in turn: the next one is free once fewer than all wait.
  changed_.wait(lock, [this] { return fullCount_ < kBuffers; });
  currentIndex_ = (currentIndex_ + 1) % kBuffers;
  current_ = reinterpret_cast<char*>(block_.get()) + size_t{currentIndex_} * kBufferSize;
  used_ = 0;
}

void TxtStream::WriterLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return fullCount_ > 0 || stop_; });
    if (fullCount_ == 0) return;  // stopped with nothing left
    const uint32_t index = fullFirst_;
    const uint32_t length = lengths_[index];
    const bool skip = writeFailed_;
    lock.unlock();
    // After a failed write the rest is not written: the append is cut back anyway.
    bool ok = true;
    if (!skip) {
      ok = file_.Write(reinterpret_cast<const char*>(block_.get()) + size_t{index} * kBufferSize,
                       length);
    }
    lock.lock();
    if (!ok) writeFailed_ = true;
    fullFirst_ = (fullFirst_ + 1) % kBuffers;
    --fullCount_;
    changed_.notify_all();
  }
}

void TxtStream::StopWriter() {
  if (!writer_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  writer_.join();
}

TxtAppend TxtStream::Finish() {
  TxtAppend result;
  result.oldSize = file_.OldSize();
  result.newSize = result.oldSize;
  if (!begun_ || finished_) {
    result.status = TxtAppend::Status::kWriteFailed;
    return result;
  }
  finished_ = true;
  if (!tooLarge_) {
    using namespace txt_format;
    Put(kTrailer, Len(kTrailer));
    HandOn();
  }
  StopWriter();
  if (tooLarge_) {
    result.status =
        file_.CutBack() ? TxtAppend::Status::kOutOfMemory : TxtAppend::Status::kCutBackFailed;
    result.reason = file_.Reason();
    return result;
  }
  if (!file_.Commit()) {
    result.status =
        file_.CutBackFailed() ? TxtAppend::Status::kCutBackFailed : TxtAppend::Status::kWriteFailed;
    result.reason = file_.Reason();
    return result;
  }
  result.newSize = result.oldSize + file_.Written();
  return result;
}
