// Command 9's two threads and the members between them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>

#include "formats/package/package_format.h"
#include "formats/package/unpack_member.h"

namespace unpack {

// Members in flight. A second thread reads members ahead through a handle of its own and
// inflates them; the writer (the calling thread) takes them in table order, so files and console
// lines come out exactly as one by one, and spends its time on the files alone. At most kSlots
// members and kAheadBytes of their blocks are in flight (a larger member goes alone).
inline constexpr uint32_t kSlots = 32;
inline constexpr uint64_t kAheadBytes = uint64_t{32} << 20;
inline constexpr size_t kKeptBlock = size_t{1} << 20;
// A side that has to wait sleeps until this many members are ready for it, or until the other
// side has to wait too: waking a thread costs far more here than inflating a small member.
inline constexpr uint32_t kWakeBatch = kSlots / 4;

class UnpackPipeline {
 public:
  UnpackPipeline(std::span<const TableMember> members, const char* packagePath,
                 uint32_t piecewiseSize)
      : members_(members),
        count_(static_cast<uint32_t>(members.size())),
        reader_(packagePath, piecewiseSize),
        aheadReader_(packagePath, piecewiseSize) {}
  ~UnpackPipeline() { StopPreparer(); }
  UnpackPipeline(const UnpackPipeline&) = delete;
  UnpackPipeline& operator=(const UnpackPipeline&) = delete;

  // Without the second thread the writer reads and inflates every member itself, as it does the
  // ones left should the thread stop early.
  void StartPreparer();

  // The writer's handle of the package, for members read piece by piece.
  MemberReader& Reader() { return reader_; }

  // Member index, ready to be written.
  PreparedMember& Take(uint32_t index);

  // The writer is done with member index and its blocks.
  void Release(uint32_t index);

 private:
  // Whether a waiting side may go on; both under mutex_. Each side that starts to wait wakes the
  // other when that lets it go on, so they never wait for each other.
  bool PreparerMayGo() const {
    return preparerWaiting_ &&
           (stop_ || (Fits(preparerAt_) && (released_ >= preparerWant_ || writerWaiting_)));
  }
  bool WriterMayGo() const {
    return preparerDone_ || prepared_ >= writerWant_ || (prepared_ > writerAt_ && preparerWaiting_);
  }
  // Whether member index may be prepared now: its slot is free, and its blocks fit beside those
  // of the members in flight, or it is the only one.
  bool Fits(uint32_t index) const {
    return index - released_ < kSlots &&
           (index == released_ ||
            heldBytes_ + aheadReader_.BytesNeeded(members_[index]) <= kAheadBytes);
  }

  // The second thread's work: every member read and inflated in table order.
  void PrepareAhead();
  void PrepareLoop();
  void StopPreparer();

  std::span<const TableMember> members_;  // of the package's table, in table order
  uint32_t count_;
  MemberReader reader_;       // the writer's
  MemberReader aheadReader_;  // the second thread's
  MemberInflater inflater_;   // the second thread's, or the writer's when there is none
  PreparedMember slots_[kSlots];
  // Shared, under mutex_.
  std::mutex mutex_;
  std::condition_variable preparerWake_;
  std::condition_variable writerWake_;
  uint32_t prepared_ = 0;   // members before this one are ready for writing
  uint32_t released_ = 0;   // members before this one are written
  uint64_t heldBytes_ = 0;  // what the members prepared and not written need
  // What a waiting side waits for: member At, better all members before Want.
  uint32_t writerAt_ = 0;
  uint32_t writerWant_ = 0;
  uint32_t preparerAt_ = 0;
  uint32_t preparerWant_ = 0;
  bool writerWaiting_ = false;
  bool preparerWaiting_ = false;
  bool stop_ = false;
  bool preparerDone_ = true;  // no second thread, or it has stopped
  std::thread thread_;
};

}  // namespace unpack
