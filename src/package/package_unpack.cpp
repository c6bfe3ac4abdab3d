#include "package/package_unpack.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "app/console.h"
#include "fileio/file_access.h"
#include "fileio/memory_block.h"
#include "fileio/platform.h"
#include "fileio/replacement_file.h"
#include "package/package_format.h"

namespace {

// Deflate cannot expand a byte of input into more than 1032 bytes of output (a 258-byte match in
// two bits), so a larger claim fails anyway; refusing it early spares a block of up to 4 GiB.
bool CouldInflateTo(uint32_t payloadSize, uint32_t unpackedSize) {
  return unpackedSize <= uint64_t{payloadSize} * 1032 + 258;
}

// A member may be read and inflated only when it lies in the file, its name may become a path
// and, compressed, its size claim is possible; any other is reported as failed.
bool MayPrepare(const MemberEntry& entry, uint32_t fileSize) {
  return MemberFitsFile(entry, fileSize) && IsSafeMemberName(entry.NameText()) &&
         (entry.IsStored() || CouldInflateTo(entry.PayloadSize(), entry.unpackedSize));
}

// Bytes a member's blocks take while it is prepared and written.
uint64_t BytesNeeded(const MemberEntry& entry, uint32_t fileSize) {
  if (!MayPrepare(entry, fileSize)) return 0;
  return uint64_t{entry.storedSize} + (entry.IsStored() ? 0 : entry.unpackedSize);
}

// A block kept from member to member: fresh blocks for each of thousands of members would cost
// a page fault per page each time.
struct ReusedBlock {
  ByteBlock block;
  size_t capacity = 0;

  // Room for size bytes, the old bytes not kept; null when it cannot be had.
  uint8_t* Room(size_t size) {
    if (size > capacity || !block) {
      block.reset();  // freed first, so a large member never needs both blocks at once
      capacity = 0;
      block = AllocBytes(size);
      if (!block) return nullptr;
      capacity = size;
    }
    return block.get();
  }
  // Large blocks go back after their member, so a rare large member does not pin its memory.
  void Trim(size_t keep) {
    if (capacity > keep) {
      block.reset();
      capacity = 0;
    }
  }
};

// One member on its way: read, then (compressed) inflated, then written.
struct PreparedMember {
  bool readOk = false;  // the member may be unpacked and its bytes were read
  bool ok = false;      // content holds what is to be written
  const uint8_t* content = nullptr;
  uint32_t size = 0;
  ReusedBlock member;  // member head and payload
  ReusedBlock inflated;
};

// Reads members through one handle of the package.
class MemberReader {
 public:
  explicit MemberReader(const char* packagePath)
      : package_(plat::CreateFile(packagePath, plat::kGenericRead, plat::kShareRead,
                                  plat::kOpenExisting, plat::kAttributeNormal)) {}
  ~MemberReader() {
    if (package_ != plat::kInvalidHandle) plat::CloseHandle(package_);
  }
  MemberReader(const MemberReader&) = delete;
  MemberReader& operator=(const MemberReader&) = delete;

  // The first step for every member; a stored one is ready for writing after it.
  void Read(const MemberEntry& entry, uint32_t fileSize, PreparedMember* out) {
    out->readOk = false;
    out->ok = false;
    if (!MayPrepare(entry, fileSize)) return;
    const uint32_t payloadSize = entry.PayloadSize();
    // The member head is read too, so that a member that follows the one before in the file
    // needs no seek.
    uint8_t* member = out->member.Room(entry.storedSize);
    if (member == nullptr) return;
    // A short read means the package changed under us; its bytes must not be written as content.
    // An empty payload needs no read, even of a package that is gone by now.
    if (payloadSize != 0 && !ReadExact(entry.memberOffset, entry.storedSize, member)) return;
    out->readOk = true;
    if (entry.IsStored()) {
      out->content = member + kMemberHeadSize;
      out->size = payloadSize;
      out->ok = true;
    }
  }

 private:
  bool ReadExact(uint64_t offset, uint32_t length, uint8_t* buffer) {
    if (package_ == plat::kInvalidHandle) return false;
    // Members usually follow each other in the file: no seek is needed then.
    if (offset != position_) {
      if (!SeekFile(package_, offset)) {
        position_ = kUnknownPosition;
        return false;
      }
      position_ = offset;
    }
    uint32_t got = 0;
    const bool ok = plat::ReadFile(package_, buffer, length, &got);
    position_ = ok ? position_ + got : kUnknownPosition;
    return ok && got == length;
  }

  static constexpr uint64_t kUnknownPosition = ~uint64_t{0};
  plat::FileHandle package_;
  uint64_t position_ = 0;
};

// Inflates members with one inflate state, reset for each member instead of made anew.
class MemberInflater {
 public:
  MemberInflater() = default;
  ~MemberInflater() {
    if (ready_) inflateEnd(&stream_);
  }
  MemberInflater(const MemberInflater&) = delete;
  MemberInflater& operator=(const MemberInflater&) = delete;

  // The second step, for a compressed member that was read.
  void Inflate(const MemberEntry& entry, PreparedMember* out) {
    if (!out->readOk || entry.IsStored()) return;
    // Only inflated bytes are written, so the block needs no clearing.
    uint8_t* content = out->inflated.Room(entry.unpackedSize);
    if (content == nullptr) return;
    if (ready_) {
      if (inflateReset(&stream_) != Z_OK) return;
    } else {
      stream_ = z_stream{};
      if (inflateInit2(&stream_, -15) != Z_OK) return;
      ready_ = true;
    }
    // As InflateMember: the amount of output alone decides.
    stream_.next_in = out->member.block.get() + kMemberHeadSize;
    stream_.avail_in = entry.PayloadSize();
    stream_.next_out = content;
    stream_.avail_out = entry.unpackedSize;
    inflate(&stream_, Z_FINISH);
    if (stream_.total_out != entry.unpackedSize) return;
    out->content = content;
    out->size = entry.unpackedSize;
    out->ok = true;
  }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

// Members in flight. The writer (the calling thread) reads members ahead and writes them in
// table order, so files and console lines come out exactly as one by one; a second thread
// inflates them in between, so that inflating overlaps the file work. At most kSlots members and
// kAheadBytes of their blocks are in flight (a larger member goes alone).
constexpr uint32_t kSlots = 32;
constexpr uint64_t kAheadBytes = uint64_t{32} << 20;
constexpr size_t kKeptBlock = size_t{1} << 20;
// A side that has to wait sleeps until this many members are ready for it, or until the other
// side has to wait too: waking a thread costs far more here than inflating a small member.
constexpr uint32_t kWakeBatch = kSlots / 4;

class UnpackPipeline {
 public:
  UnpackPipeline(const PackageTable& package, const char* packagePath)
      : package_(package), reader_(packagePath) {}
  ~UnpackPipeline() { StopInflater(); }
  UnpackPipeline(const UnpackPipeline&) = delete;
  UnpackPipeline& operator=(const UnpackPipeline&) = delete;

  // Without the second thread the writer inflates every member itself, as it does the ones left
  // should the thread stop early.
  void StartInflater() {
    inflaterDone_ = false;
    try {
      thread_ = std::thread([this] { InflateAhead(); });
    } catch (const std::system_error&) {
      inflaterDone_ = true;
    }
  }

  // Member index, ready to be written.
  PreparedMember& Take(uint32_t index) {
    ReadAhead(index);
    PreparedMember& slot = slots_[index % kSlots];
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (inflated_ <= index && !inflaterDone_) {
        writerAt_ = index;
        writerWant_ = std::min(index + kWakeBatch, package_.head.memberCount);
        writerWaiting_ = true;
        if (InflaterMayGo()) inflaterWake_.notify_one();
        writerWake_.wait(lock, [&] { return WriterMayGo(); });
        writerWaiting_ = false;
      }
      if (inflated_ > index) return slot;
    }
    inflater_.Inflate(entries_[index % kSlots], &slot);
    return slot;
  }

  // The writer is done with member index and its blocks.
  void Release(uint32_t index) {
    PreparedMember& slot = slots_[index % kSlots];
    slot.member.Trim(kKeptBlock);
    slot.inflated.Trim(kKeptBlock);
    heldBytes_ -= BytesNeeded(entries_[index % kSlots], package_.fileSize);
    released_ = index + 1;
  }

 private:
  // Reads members into free slots, at least member index.
  void ReadAhead(uint32_t index) {
    const uint32_t count = package_.head.memberCount;
    while (nextRead_ < count) {
      const MemberEntry entry = ParseMemberEntry(package_.table.get() + tableAt_);
      const uint64_t need = BytesNeeded(entry, package_.fileSize);
      if (nextRead_ > index &&
          (nextRead_ - released_ >= kSlots || heldBytes_ + need > kAheadBytes)) {
        return;
      }
      tableAt_ += entry.EntrySize();
      entries_[nextRead_ % kSlots] = entry;
      reader_.Read(entry, package_.fileSize, &slots_[nextRead_ % kSlots]);
      heldBytes_ += need;
      ++nextRead_;
      std::lock_guard<std::mutex> lock(mutex_);
      read_ = nextRead_;
      if (InflaterMayGo()) inflaterWake_.notify_one();
    }
  }

  // Whether a waiting side may go on; both under mutex_. Each side that starts to wait wakes the
  // other when that lets it go on, so they never wait for each other.
  bool InflaterMayGo() const {
    return inflaterWaiting_ &&
           (stop_ || read_ >= inflaterWant_ || (read_ > inflaterAt_ && writerWaiting_));
  }
  bool WriterMayGo() const {
    return inflaterDone_ || inflated_ >= writerWant_ || (inflated_ > writerAt_ && inflaterWaiting_);
  }

  void InflateAhead() {
    try {
      InflateLoop();
    } catch (...) {
      // Only the locking could throw: the writer inflates what is left itself.
    }
    std::lock_guard<std::mutex> lock(mutex_);
    inflaterDone_ = true;
    if (writerWaiting_) writerWake_.notify_one();
  }

  void InflateLoop() {
    for (uint32_t i = 0; i < package_.head.memberCount; ++i) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (read_ <= i && !stop_) {
          inflaterAt_ = i;
          inflaterWant_ = std::min(i + kWakeBatch, package_.head.memberCount);
          inflaterWaiting_ = true;
          if (writerWaiting_ && WriterMayGo()) writerWake_.notify_one();
          inflaterWake_.wait(lock, [&] { return InflaterMayGo(); });
          inflaterWaiting_ = false;
        }
        if (stop_) return;
      }
      inflater_.Inflate(entries_[i % kSlots], &slots_[i % kSlots]);
      std::lock_guard<std::mutex> lock(mutex_);
      inflated_ = i + 1;
      if (writerWaiting_ && WriterMayGo()) writerWake_.notify_one();
    }
  }

  void StopInflater() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      inflaterWake_.notify_one();
    }
    thread_.join();
  }

  const PackageTable& package_;
  MemberReader reader_;
  MemberInflater inflater_;
  PreparedMember slots_[kSlots];
  MemberEntry entries_[kSlots];
  // The writer's own.
  uint32_t nextRead_ = 0;   // members before this one are read
  uint32_t tableAt_ = 0;    // its table entry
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

// Writes one prepared member; false when it must be reported as failed (nothing written then).
bool WriteMember(const PreparedMember& member, const MemberEntry& entry, const char* outputFolder,
                 const plat::FileId* packageId, std::string* outputPath,
                 plat::OutputTarget* target) {
  if (!member.ok) return false;
  JoinMemberPath(outputFolder, entry.NameText(), outputPath);
  plat::InspectOutputTarget(outputPath->c_str(), target);
  if (packageId != nullptr && target->kind != plat::OutputTarget::Kind::kNothing &&
      target->id == *packageId) {
    return false;  // writing it would destroy the package being read
  }
  if (!entry.IsStored()) PrintLine(kMsgUnpackOk);
  // Members go out by the thousand and can be unpacked again from the package: a flush each
  // would multiply the run's time. A failed write still leaves an existing file as it was.
  ReplacementFile file;
  if (file.OpenInspected(*target, ReplacementFile::Folders::kMake,
                         ReplacementFile::Flush::kNever) &&
      file.WriteAt(0, member.content, member.size)) {
    file.Commit();
  }
  return true;
}

}  // namespace

bool InflateMember(const uint8_t* payload, uint32_t payloadSize, uint8_t* out,
                   uint32_t unpackedSize) {
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(payload);
  stream.avail_in = payloadSize;
  stream.next_out = out;
  stream.avail_out = unpackedSize;
  // The amount of output alone decides: a stream that fills the block counts even when inflate
  // reports more pending output or bad data behind it.
  inflate(&stream, Z_FINISH);
  const uLong produced = stream.total_out;
  inflateEnd(&stream);
  return produced == unpackedSize;
}

void UnpackPackage(const char* packagePath, const char* outputFolder) {
  PackageTable package;
  if (!LoadPackageTable(packagePath, &package)) {
    PrintLine(kMsgCheckFile);
    PauseConsole();
    return;
  }
  plat::FileId packageId;
  const bool havePackageId = plat::GetFileId(packagePath, &packageId);

  UnpackPipeline pipeline(package, packagePath);
  if (package.head.memberCount > 1) pipeline.StartInflater();
  std::string outputPath;  // reused, so a member costs no path allocation
  plat::OutputTarget target;
  uint32_t at = 0;
  for (uint32_t i = 0; i < package.head.memberCount; ++i) {
    const MemberEntry entry = ParseMemberEntry(package.table.get() + at);
    at += entry.EntrySize();
    const PreparedMember& member = pipeline.Take(i);
    if (!WriteMember(member, entry, outputFolder, havePackageId ? &packageId : nullptr, &outputPath,
                     &target)) {
      PrintLine(kMsgUnpackFailed);
    }
    pipeline.Release(i);
  }
}
