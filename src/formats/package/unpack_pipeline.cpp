/*
 * Passes package members from a preparing thread to the writer through a ring of slots, member
 * index modulo kSlots. PrepareLoop fills a slot without holding the mutex and then raises
 * prepared_, which Take waits for; Release raises released_, which frees the slot for a later
 * member. The writer has to call Take and then Release for one index after the other. Once
 * preparerDone_ is set, Take prepares the remaining members itself.
 */
#include "formats/package/unpack_pipeline.h"

#include <algorithm>
#include <system_error>

namespace unpack {

void UnpackPipeline::StartPreparer() {
  // Cleared before the thread exists; cleared afterwards, it could overwrite the true that a
  // quickly finished PrepareAhead has set, and Take would wait for ever.
  preparerDone_ = false;
  try {
    thread_ = std::thread([this] { PrepareAhead(); });
  } catch (const std::system_error&) {
    preparerDone_ = true;
  }
}

PreparedMember& UnpackPipeline::Take(uint32_t index) {
  PreparedMember& slot = slots_[index % kSlots];
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (prepared_ <= index && !preparerDone_) {
      writerAt_ = index;
      // With index 5 of 100 members the writer sleeps until 13 are prepared; with only 10 members
      // the cap makes that 10.
      writerWant_ = std::min(index + kWakeBatch, count_);
      writerWaiting_ = true;
      if (PreparerMayGo()) preparerWake_.notify_one();
      writerWake_.wait(lock, [&] { return WriterMayGo(); });
      writerWaiting_ = false;
    }
    if (prepared_ > index) return slot;
  }
  // No second thread (any more): the members before index are written, so their slots are free.
  reader_.Read(members_[index], &slot);
  inflater_.Inflate(members_[index].entry, &slot);
  return slot;
}

void UnpackPipeline::Release(uint32_t index) {
  PreparedMember& slot = slots_[index % kSlots];
  slot.member.Trim(kKeptBlock);
  slot.inflated.Trim(kKeptBlock);
  std::lock_guard<std::mutex> lock(mutex_);
  released_ = index + 1;
  // A member that Take prepared itself lies at or beyond prepared_ and is not taken off here.
  if (index < prepared_) heldBytes_ -= aheadReader_.BytesNeeded(members_[index]);
  if (PreparerMayGo()) preparerWake_.notify_one();
}

void UnpackPipeline::PrepareAhead() {
  try {
    PrepareLoop();
  } catch (...) {
    // Only the locking could throw: the writer prepares what is left itself.
  }
  std::lock_guard<std::mutex> lock(mutex_);
  preparerDone_ = true;
  if (writerWaiting_) writerWake_.notify_one();
}

void UnpackPipeline::PrepareLoop() {
  for (uint32_t i = 0; i < count_; ++i) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!Fits(i) && !stop_) {
        preparerAt_ = i;
        preparerWant_ = std::min(released_ + kWakeBatch, count_);
        preparerWaiting_ = true;
        if (writerWaiting_ && WriterMayGo()) writerWake_.notify_one();
        preparerWake_.wait(lock, [&] { return PreparerMayGo(); });
        preparerWaiting_ = false;
      }
      if (stop_) return;
      heldBytes_ += aheadReader_.BytesNeeded(members_[i]);
    }
    PreparedMember& slot = slots_[i % kSlots];
    aheadReader_.Read(members_[i], &slot);
    inflater_.Inflate(members_[i].entry, &slot);
    std::lock_guard<std::mutex> lock(mutex_);
    prepared_ = i + 1;
    if (writerWaiting_ && WriterMayGo()) writerWake_.notify_one();
  }
}

void UnpackPipeline::StopPreparer() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    preparerWake_.notify_one();
  }
  thread_.join();
}

}  // namespace unpack
