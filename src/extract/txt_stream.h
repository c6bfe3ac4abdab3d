// A TXT dictionary appended record by record as a walk finds its strings, without building the
// dictionary first: the same bytes as HMRStringDict::AppendToTXTFile of the dictionary the walk
// would have filled (record numbers from 0, CHI empty), in the same locked, all-or-nothing step.
// The records are composed into buffers of 1 MiB; a second thread writes the full ones while the
// walk goes on, where the system gives one (else the walk writes them itself, same bytes).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "dict/string_dict.h"
#include "fileio/locked_append.h"
#include "fileio/memory_block.h"

class TxtStream {
 public:
  TxtStream() = default;
  ~TxtStream();  // an append not finished is cut back
  TxtStream(const TxtStream&) = delete;
  TxtStream& operator=(const TxtStream&) = delete;

  // Takes the file's lock (making the file when missing) and judges what it holds, as
  // AppendToTXTFile does, then starts the append with the header line. status kAppended when
  // records may follow; otherwise the file is untouched and the stream takes none.
  // twoThreads: write on a second thread (for large inputs).
  TxtAppend Begin(const char* path, bool twoThreads);

  // The next record: ENG and Remark00 as given, CHI empty.
  void Add(const char* eng, uint32_t engLength, const char* remark, uint32_t remarkLength);

  // The trailer, the last writes, and the append kept (or cut back when a write failed).
  TxtAppend Finish();

  uint32_t Count() const { return count_; }

 private:
  static constexpr uint32_t kBuffers = 4;
  static constexpr uint32_t kBufferSize = 1U << 20;

  void Put(const char* data, uint64_t size);
  void HandOn();  // the current buffer goes to be written; the next free one is taken
  void WriterLoop();
  void StopWriter();

  LockedAppend file_;
  ByteBlock block_;  // kBuffers buffers of kBufferSize
  char* current_ = nullptr;
  uint32_t currentIndex_ = 0;
  uint32_t used_ = 0;
  uint32_t count_ = 0;
  uint64_t body_ = 0;  // the bytes of the append so far
  bool tooLarge_ = false;
  bool begun_ = false;
  bool finished_ = false;

  // Between the walk and the writer: full buffers in order, each with its length.
  std::thread writer_;
  std::mutex mutex_;
  std::condition_variable changed_;
  uint32_t lengths_[kBuffers] = {};
  uint32_t fullFirst_ = 0;  // index of the oldest buffer waiting to be written
  uint32_t fullCount_ = 0;  // buffers waiting or being written
  bool stop_ = false;
  bool writeFailed_ = false;
};
