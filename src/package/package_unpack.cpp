#include "package/package_unpack.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "fileio/file_access.h"
#include "fileio/memory_block.h"
#include "fileio/platform.h"
#include "fileio/replacement_file.h"
#include "package/package_format.h"
#include "package/span_copy.h"

namespace {

// Deflate cannot expand a byte of input into more than 1032 bytes of output (a 258-byte match in
// two bits), so a larger claim fails anyway; refusing it early spares the work.
bool CouldInflateTo(uint32_t payloadSize, uint32_t unpackedSize) {
  return unpackedSize <= uint64_t{payloadSize} * 1032 + 258;
}

// Why a member is refused before anything of it is read.
enum class Refusal : uint8_t { kNone, kOutsideFile, kUnsafeName, kImpossibleSize };

Refusal RefusalOf(const MemberEntry& entry, uint32_t fileSize) {
  if (!MemberFitsFile(entry, fileSize)) return Refusal::kOutsideFile;
  if (!IsSafeMemberName(entry.NameText())) return Refusal::kUnsafeName;
  // Sizes that may belong to a rebuilt member are possible for a stream as well.
  if (!entry.IsStored() && !CouldInflateTo(entry.PayloadSize(), entry.unpackedSize)) {
    return Refusal::kImpossibleSize;
  }
  return Refusal::kNone;
}

const char* RefusalText(Refusal refusal) {
  switch (refusal) {
    case Refusal::kOutsideFile:
      return "the member does not lie inside the package file";
    case Refusal::kUnsafeName:
      return "the member's name could lead outside the output folder";
    case Refusal::kImpossibleSize:
      return "no compressed data of this length inflates to the member's size";
    case Refusal::kNone:
      break;
  }
  return "";
}

// Members this large go piece by piece from the package into their files.
bool IsPiecewise(const MemberEntry& entry) {
  return entry.storedSize > kPiecewiseMemberSize ||
         (!entry.IsStored() && entry.unpackedSize > kPiecewiseMemberSize);
}

// Bytes a member's blocks take while it is prepared and written.
uint64_t BytesNeeded(const MemberEntry& entry, uint32_t fileSize) {
  if (RefusalOf(entry, fileSize) != Refusal::kNone) return 0;
  if (IsPiecewise(entry)) return kMemberHeadSize;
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
  Refusal refusal = Refusal::kNone;
  MemberKind kind = MemberKind::kStored;
  bool piecewise = false;  // only the member head was read: the rest goes piece by piece
  bool readOk = false;     // the member may be unpacked and its bytes were read
  bool ok = false;         // content holds what is to be written
  const uint8_t* content = nullptr;
  uint32_t size = 0;
  ReusedBlock member;  // member head and payload
  ReusedBlock inflated;
};

// Reads members through one handle of the package.
class MemberReader {
 public:
  explicit MemberReader(const char* packagePath)
      : package_(plat::OpenFile(packagePath, plat::kGenericRead, plat::kShareRead,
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
    out->kind = KindByTable(entry);
    out->piecewise = false;
    out->refusal = RefusalOf(entry, fileSize);
    if (out->refusal != Refusal::kNone) return;
    const uint32_t payloadSize = entry.PayloadSize();
    if (IsPiecewise(entry)) {
      uint8_t* head = out->member.Room(kMemberHeadSize);
      if (head == nullptr) return;
      if (entry.MayBeRebuilt()) {
        if (!ReadExact(entry.memberOffset, kMemberHeadSize, head)) return;
        out->kind = KindOfMember(entry, head);
      }
      out->piecewise = true;
      out->readOk = true;
      return;
    }
    // The member head is read too, so that a member that follows the one before in the file
    // needs no seek, and so that a rebuilt member is told by it.
    uint8_t* member = out->member.Room(entry.storedSize);
    if (member == nullptr) return;
    // A short read means the package changed under us; its bytes must not be written as content.
    // An empty payload needs no read, even of a package that is gone by now, unless its head
    // decides its kind.
    if ((payloadSize != 0 || entry.MayBeRebuilt()) &&
        !ReadExact(entry.memberOffset, entry.storedSize, member)) {
      return;
    }
    out->readOk = true;
    if (entry.MayBeRebuilt()) out->kind = KindOfMember(entry, member);
    if (out->kind != MemberKind::kCompressed) {
      out->content = member + kMemberHeadSize;
      out->size = payloadSize;
      out->ok = true;
    }
  }

  // Reads exactly length bytes at offset.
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

  plat::FileHandle Handle() const { return package_; }

 private:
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

  // The second step, for a compressed member that was read whole.
  void Inflate(const MemberEntry& entry, PreparedMember* out) {
    if (!out->readOk || out->piecewise || out->kind != MemberKind::kCompressed) return;
    // Only inflated bytes are written, so the block needs no clearing.
    uint8_t* content = out->inflated.Room(entry.unpackedSize);
    if (content == nullptr) return;
    if (!Ready()) return;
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

  // A fresh stream for the caller; null when none can be had.
  z_stream* Fresh() { return Ready() ? &stream_ : nullptr; }

 private:
  bool Ready() {
    if (ready_) return inflateReset(&stream_) == Z_OK;
    stream_ = z_stream{};
    if (inflateInit2(&stream_, -15) != Z_OK) return false;
    ready_ = true;
    return true;
  }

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

  // The writer's handle of the package, for members read piece by piece.
  MemberReader& Reader() { return reader_; }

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

// Output pieces of a member inflated piece by piece, and the input read for each.
constexpr uint32_t kPieceSize = uint32_t{1} << 20;

enum class PieceOutcome : uint8_t { kInflated, kNotInflated, kReadFailed, kNoMemory };

// Inflates a member from the package into file (or into nothing, when file is null or fails), a
// piece at a time, under the rules of one whole inflate call: the member is inflated when exactly
// UnpackedSize bytes come out, the bytes of a longer stream beyond them dropped; a stream that
// ends or breaks off earlier is not. The file's first failure is kept in writeError.
PieceOutcome InflatePiecewise(MemberReader& reader, const MemberEntry& entry, z_stream* stream,
                              ReplacementFile* file, std::string* writeError) {
  if (stream == nullptr) return PieceOutcome::kNoMemory;
  const ByteBlock in = AllocBytes(kPieceSize);
  const ByteBlock out = AllocBytes(kPieceSize);
  if (!in || !out) return PieceOutcome::kNoMemory;
  // A reset stream still points at the input of the member before.
  stream->next_in = nullptr;
  stream->avail_in = 0;
  uint64_t readAt = uint64_t{entry.memberOffset} + kMemberHeadSize;
  uint32_t unread = entry.PayloadSize();
  uint32_t produced = 0;
  while (produced < entry.unpackedSize) {
    if (stream->avail_in == 0 && unread > 0) {
      const uint32_t piece = std::min(unread, kPieceSize);
      if (!reader.ReadExact(readAt, piece, in.get())) return PieceOutcome::kReadFailed;
      readAt += piece;
      unread -= piece;
      stream->next_in = in.get();
      stream->avail_in = piece;
    }
    const uint32_t room = std::min(entry.unpackedSize - produced, kPieceSize);
    stream->next_out = out.get();
    stream->avail_out = room;
    const int status = inflate(stream, unread == 0 ? Z_FINISH : Z_NO_FLUSH);
    const uint32_t got = room - stream->avail_out;
    if (got > 0 && file != nullptr && file->Writable() &&
        !file->WriteAt(produced, out.get(), got)) {
      *writeError = plat::LastErrorText();
    }
    produced += got;
    // The stream's end, bad data, or nothing more to come from the input: the size decides.
    if (status == Z_STREAM_END || status == Z_DATA_ERROR || status == Z_NEED_DICT ||
        status == Z_MEM_ERROR || status == Z_STREAM_ERROR ||
        (got == 0 && stream->avail_in == 0 && unread == 0)) {
      break;
    }
  }
  return produced == entry.unpackedSize ? PieceOutcome::kInflated : PieceOutcome::kNotInflated;
}

// Writes the prepared members into the output folder, one after the other in table order.
class MemberWriter {
 public:
  MemberWriter(const char* packagePath, const char* outputFolder, MemberReader& reader,
               Reporter& report)
      : packagePath_(packagePath), outputFolder_(outputFolder), reader_(reader), report_(report) {
    havePackageId_ = plat::GetFileId(packagePath, &packageId_);
  }

  // Writes member, reports it when it is not written, and tells what became of it.
  void Write(const PreparedMember& member, const MemberEntry& entry, UnpackedMember* told) {
    told->name = entry.NameText();
    told->kind = member.kind;
    told->content = false;
    told->written = false;
    if (member.refusal != Refusal::kNone) {
      Refuse(entry, RefusalText(member.refusal));
      return;
    }
    if (!member.readOk) {
      Refuse(entry, "the package changed while it was read");
      return;
    }
    if (!member.piecewise && !member.ok) {
      NotInflated(entry);
      return;
    }
    JoinMemberPath(outputFolder_, told->name, &outputPath_);
    // A name too long for the system fails at once, not after a try at every folder on the way.
    const bool tooLong = plat::PathTooLong(outputPath_.c_str());
    if (!tooLong) plat::InspectOutputTarget(outputPath_.c_str(), &target_);
    if (!tooLong && havePackageId_ && target_.kind != plat::OutputTarget::Kind::kNothing &&
        target_.id == packageId_) {
      Refuse(entry, "its file would overwrite the package being unpacked");
      return;
    }
    // Members go out by the thousand and can be unpacked again from the package: a flush each
    // would multiply the run's time. A failed write still leaves an existing file as it was.
    std::string writeError;
    ReplacementFile file;
    if (tooLong) {
      writeError = "the path is longer than the system allows";
    } else if (!file.OpenInspected(target_, ReplacementFile::Folders::kMake,
                                   ReplacementFile::Flush::kNever)) {
      writeError = plat::LastErrorText();
    }
    ReplacementFile* sink = writeError.empty() ? &file : nullptr;
    if (!member.piecewise) {
      told->content = true;
      if (sink != nullptr && !file.WriteAt(0, member.content, member.size)) {
        writeError = plat::LastErrorText();
      }
    } else if (member.kind == MemberKind::kCompressed) {
      switch (InflatePiecewise(reader_, entry, pieceInflater_.Fresh(), sink, &writeError)) {
        case PieceOutcome::kInflated:
          told->content = true;
          break;
        case PieceOutcome::kNotInflated:
          NotInflated(entry);
          return;
        case PieceOutcome::kReadFailed:
          Refuse(entry, "the package changed while it was read");
          return;
        case PieceOutcome::kNoMemory:
          Refuse(entry, "not enough memory to inflate it");
          return;
      }
    } else {
      told->content = true;
      if (sink != nullptr &&
          !CopySpan(reader_.Handle(), uint64_t{entry.memberOffset} + kMemberHeadSize,
                    entry.PayloadSize(), 0, &file)) {
        told->content = false;
        Refuse(entry, "the package changed while it was read");
        return;
      }
      if (sink != nullptr && !file.Writable()) writeError = plat::LastErrorText();
    }
    if (writeError.empty()) {
      if (file.Commit()) {
        told->written = true;
        return;
      }
      writeError = plat::LastErrorText();
    }
    file.Discard();
    Problem problem;
    problem.kind = Problem::Kind::kWrite;
    problem.path = outputPath_;
    problem.member = std::string(told->name);
    problem.reason = writeError;
    report_.Report(std::move(problem));
  }

 private:
  void Refuse(const MemberEntry& entry, const char* reason) {
    Problem problem;
    problem.kind = Problem::Kind::kInvalid;
    problem.path = packagePath_;
    problem.member = std::string(entry.NameText());
    problem.reason = reason;
    report_.Report(std::move(problem));
  }

  void NotInflated(const MemberEntry& entry) {
    char reason[96];
    std::snprintf(reason, sizeof reason, "its compressed data does not inflate to %u bytes",
                  static_cast<unsigned>(entry.unpackedSize));
    Refuse(entry, reason);
  }

  const char* packagePath_;
  const char* outputFolder_;
  MemberReader& reader_;
  Reporter& report_;
  MemberInflater pieceInflater_;  // the writer's own: the other one belongs to the second thread
  plat::FileId packageId_;
  bool havePackageId_ = false;
  std::string outputPath_;  // reused, so a member costs no path allocation
  plat::OutputTarget target_;
};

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

UnpackResult UnpackPackage(const char* packagePath, const char* outputFolder, Reporter& report,
                           UnpackListener& listener) {
  UnpackResult result;
  PackageTable package;
  result.fault = LoadPackageTable(packagePath, &package);
  if (result.fault != PackageFault::kNone) {
    ReportPackageFault(packagePath, result.fault, report);
    return result;
  }
  UnpackPipeline pipeline(package, packagePath);
  if (package.head.memberCount > 1) pipeline.StartInflater();
  MemberWriter writer(packagePath, outputFolder, pipeline.Reader(), report);
  UnpackedMember told;
  uint32_t at = 0;
  for (uint32_t i = 0; i < package.head.memberCount; ++i) {
    const MemberEntry entry = ParseMemberEntry(package.table.get() + at);
    at += entry.EntrySize();
    told.index = i;
    writer.Write(pipeline.Take(i), entry, &told);
    pipeline.Release(i);
    ++(told.written ? result.written : result.failed);
    listener.Member(told);
  }
  return result;
}
