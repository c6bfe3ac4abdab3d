#include "formats/package/unpack_pipeline.h"

#include <algorithm>
#include <system_error>

namespace unpack {

void UnpackPipeline::StartInflater() {
  inflaterDone_ = false;
  try {
    thread_ = std::thread([this] { InflateAhead(); });
  } catch (const std::system_error&) {
    inflaterDone_ = true;
  }
}

PreparedMember& UnpackPipeline::Take(uint32_t index) {
  ReadAhead(index);
  PreparedMember& slot = slots_[index % kSlots];
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (inflated_ <= index && !inflaterDone_) {
      writerAt_ = index;
      writerWant_ = std::min(index + kWakeBatch, count_);
      writerWaiting_ = true;
      if (InflaterMayGo()) inflaterWake_.notify_one();
      writerWake_.wait(lock, [&] { return WriterMayGo(); });
      writerWaiting_ = false;
    }
    if (inflated_ > index) return slot;
  }
  inflater_.Inflate(members_[index].entry, &slot);
  return slot;
}

void UnpackPipeline::Release(uint32_t index) {
  PreparedMember& slot = slots_[index % kSlots];
  slot.member.Trim(kKeptBlock);
  slot.inflated.Trim(kKeptBlock);
  heldBytes_ -= reader_.BytesNeeded(members_[index]);
  released_ = index + 1;
}

void UnpackPipeline::ReadAhead(uint32_t index) {
  while (nextRead_ < count_) {
    const TableMember& member = members_[nextRead_];
    const uint64_t need = reader_.BytesNeeded(member);
    if (nextRead_ > index && (nextRead_ - released_ >= kSlots || heldBytes_ + need > kAheadBytes)) {
      return;
    }
    reader_.Read(member, &slots_[nextRead_ % kSlots]);
    heldBytes_ += need;
    ++nextRead_;
    std::lock_guard<std::mutex> lock(mutex_);
    read_ = nextRead_;
    if (InflaterMayGo()) inflaterWake_.notify_one();
  }
}

void UnpackPipeline::InflateAhead() {
  try {
    InflateLoop();
  } catch (...) {
    // Only the locking could throw: the writer inflates what is left itself.
  }
  std::lock_guard<std::mutex> lock(mutex_);
  inflaterDone_ = true;
  if (writerWaiting_) writerWake_.notify_one();
}

void UnpackPipeline::InflateLoop() {
  for (uint32_t i = 0; i < count_; ++i) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (read_ <= i && !stop_) {
        inflaterAt_ = i;
        inflaterWant_ = std::min(i + kWakeBatch, count_);
        inflaterWaiting_ = true;
        if (writerWaiting_ && WriterMayGo()) writerWake_.notify_one();
        inflaterWake_.wait(lock, [&] { return InflaterMayGo(); });
        inflaterWaiting_ = false;
      }
      if (stop_) return;
    }
    inflater_.Inflate(members_[i].entry, &slots_[i % kSlots]);
    std::lock_guard<std::mutex> lock(mutex_);
    inflated_ = i + 1;
    if (writerWaiting_ && WriterMayGo()) writerWake_.notify_one();
  }
}

void UnpackPipeline::StopInflater() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    inflaterWake_.notify_one();
  }
  thread_.join();
}

}  // namespace unpack
