/*
 * Reads one package member into memory and turns its payload into content, by copying it or by
 * inflating it. The table's refusal is checked before the sizes are used, and the member's own
 * head may then settle its kind. On failure the reason is set and false returned.
 */
#include "formats/package/member_content.h"

#include <zlib.h>

#include <cstring>

#include "formats/package/fast_inflate.h"

bool ReadMemberImage(unpack::MemberReader& reader, const TableMember& listed, FileImage* image,
                     std::string* reason) {
  if (listed.refusal != MemberRefusal::kNone) {
    *reason = MemberRefusalText(listed.refusal);
    return false;
  }
  const MemberEntry& entry = listed.entry;
  const ByteBlock member = AllocBytes(entry.storedSize);
  if (!member) {
    *reason = "not enough memory for the member";
    return false;
  }
  if (!reader.ReadExact(entry.memberOffset, entry.storedSize, member.get())) {
    *reason = "the package ends early or cannot be read (it changed while it was read)";
    return false;
  }
  // Equal sizes alone cannot tell a rebuilt member from a compressed one, so the bytes just read
  // decide. The kind must be known before ContentSize: with both sizes 116, a rebuilt member holds
  // 100 bytes, a compressed one 116.
  const MemberKind kind = entry.MayBeRebuilt() ? KindOfMember(entry, member.get()) : listed.kind;
  const uint32_t size = ContentSize(entry, kind);
  image->bytes = AllocBytes(uint64_t{size} + kImagePadding);
  // The size stays 0 until the content is complete, so a failure below leaves an image of size 0.
  image->size = 0;
  if (!image->bytes) {
    *reason = "not enough memory for the member";
    return false;
  }
  std::memset(image->data() + size, 0, kImagePadding);
  if (kind != MemberKind::kCompressed) {
    std::memcpy(image->data(), member.get() + kMemberHeadSize, size);
    image->size = size;
    return true;
  }
  // As the unpacker: a stream that the faster inflater takes whole holds what zlib gives; any
  // other is left to zlib, where the amount of output alone decides.
  uint8_t* const payload = member.get() + kMemberHeadSize;
  if (FastInflater().InflateExact(payload, entry.PayloadSize(), image->data(), size)) {
    image->size = size;
    return true;
  }
  z_stream stream{};
  // Negative window bits tell zlib to expect raw deflate, with no header or checksum; 15 allows
  // the full 32 KB window.
  if (inflateInit2(&stream, -15) != Z_OK) {
    *reason = "not enough memory to inflate the member";
    return false;
  }
  stream.next_in = payload;
  stream.avail_in = entry.PayloadSize();
  stream.next_out = image->data();
  stream.avail_out = size;
  inflate(&stream, Z_FINISH);
  // The count is read before inflateEnd, while the stream state is still in place.
  const bool whole = stream.total_out == size;
  inflateEnd(&stream);
  if (!whole) {
    *reason = "its compressed data does not inflate to the member's size";
    return false;
  }
  image->size = size;
  return true;
}
