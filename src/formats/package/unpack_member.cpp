#include "formats/package/unpack_member.h"

#include <algorithm>

#include "fileio/file_access.h"
#include "fileio/replacement_file.h"
#include "formats/package/package_unpack.h"

namespace unpack {

bool MemberReader::IsPiecewise(const MemberEntry& entry) const {
  return entry.storedSize > piecewiseSize_ ||
         (!entry.IsStored() && entry.unpackedSize > piecewiseSize_);
}

uint64_t MemberReader::BytesNeeded(const TableMember& member) const {
  const MemberEntry& entry = member.entry;
  if (member.refusal != MemberRefusal::kNone) return 0;
  if (IsPiecewise(entry)) return kMemberHeadSize;
  return uint64_t{entry.storedSize} + (entry.IsStored() ? 0 : entry.unpackedSize);
}

void MemberReader::Read(const TableMember& packageMember, PreparedMember* out) {
  const MemberEntry& entry = packageMember.entry;
  out->readOk = false;
  out->ok = false;
  out->kind = packageMember.kind;
  out->piecewise = false;
  if (packageMember.refusal != MemberRefusal::kNone) return;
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

bool MemberReader::ReadExact(uint64_t offset, uint32_t length, uint8_t* buffer) {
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

void MemberInflater::Inflate(const MemberEntry& entry, PreparedMember* out) {
  if (!out->readOk || out->piecewise || out->kind != MemberKind::kCompressed) return;
  // Only inflated bytes are written, so the block needs no clearing.
  uint8_t* content = out->inflated.Room(entry.unpackedSize);
  if (content == nullptr) return;
  const uint8_t* payload = out->member.block.get() + kMemberHeadSize;
  if (fast_.InflateExact(payload, entry.PayloadSize(), content, entry.unpackedSize)) {
    out->content = content;
    out->size = entry.unpackedSize;
    out->ok = true;
    return;
  }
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

bool MemberInflater::Ready() {
  if (ready_) return inflateReset(&stream_) == Z_OK;
  stream_ = z_stream{};
  if (inflateInit2(&stream_, -15) != Z_OK) return false;
  ready_ = true;
  return true;
}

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

}  // namespace unpack
