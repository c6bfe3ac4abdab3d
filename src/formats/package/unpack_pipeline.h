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

// Members in flight. The writer (the calling thread) reads members ahead and writes them in
// table order, so files and console lines come out exactly as one by one; a second thread
// inflates them in between, so that inflating overlaps the file work. At most kSlots members and
// kAheadBytes of their blocks are in flight (a larger member goes alone).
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
        reader_(packagePath, piecewiseSize) {}
  ~UnpackPipeline() { StopInflater(); }
  UnpackPipeline(const UnpackPipeline&) = delete;
  UnpackPipeline& operator=(const UnpackPipeline&) = delete;

  // Without the second thread the writer inflates every member itself, as it does the ones left
  // should the thread stop early.
  void StartInflater();

  // The writer's handle of the package, for members read piece by piece.
  MemberReader& Reader() { return reader_; }

  // Member index, ready to be written.
  PreparedMember& Take(uint32_t index);

  // The writer is done with member index and its blocks.
  void Release(uint32_t index);

 private:
  // Reads members into free slots, at least member index.
  void ReadAhead(uint32_t index);

  // Whether a waiting side may go on; both under mutex_. Each side that starts to wait wakes the
  // other when that lets it go on, so they never wait for each other.
  bool InflaterMayGo() const {
    return inflaterWaiting_ &&
           (stop_ || read_ >= inflaterWant_ || (read_ > inflaterAt_ && writerWaiting_));
  }
  bool WriterMayGo() const {
    return inflaterDone_ || inflated_ >= writerWant_ || (inflated_ > writerAt_ && inflaterWaiting_);
  }

  // The second thread's work: every member inflated in table order, as they are read.
  void InflateAhead();
  void InflateLoop();
  void StopInflater();

  std::span<const TableMember> members_;  // of the package's table, in table order
  uint32_t count_;
  MemberReader reader_;
  MemberInflater inflater_;
  PreparedMember slots_[kSlots];
  // The writer's own.
  uint32_t nextRead_ = 0;   // members before this one are read
  uint32_t released_ = 0;   // members before this one are written
  uint64_t heldBytes_ = 0;  // what the members read and not written need
  // Shared, under mutex_.
  std::mutex mutex_;
  std::condition_variable inflaterWake_;
  std::condition_variable writerWake_;
  uint32_t read_ = 0;      // nextRead_ as the inflater may see it
  uint32_t inflated_ = 0;  // members before this one are ready for writing
  // What a waiting side waits for: member At, better all members before Want.
  uint32_t writerAt_ = 0;
  uint32_t writerWant_ = 0;
  uint32_t inflaterAt_ = 0;
  uint32_t inflaterWant_ = 0;
  bool writerWaiting_ = false;
  bool inflaterWaiting_ = false;
  bool stop_ = false;
  bool inflaterDone_ = true;  // no second thread, or it has stopped
  std::thread thread_;
};

}  // namespace unpack
