/*
 * Builds package bytes in memory for the tests. Stored and Deflated prepare members, and
 * BuildPackage lays them out behind a 16-byte head, noting where each one lands, then appends the
 * table that points back to them. Overrides change only the numbers written into the head and
 * table, never where the bytes go, so a package can contradict itself on purpose.
 */
#include "package/package_builder.h"

#include <zlib.h>

#include <cstdlib>

namespace package_test {

using testing_support::Le16;
using testing_support::Le32;

namespace {

// Compresses in a single call: deflateBound gives room for the worst case, so Z_FINISH must reach
// the stream's end, and the buffer is then cut to the length produced.
Bytes Deflate(const Bytes& content, int windowBits) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    std::abort();
  }
  Bytes out(deflateBound(&stream, content.size()), '\0');
  // The cast is needed where zlib declares next_in without const; deflate only reads the input.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  stream.avail_in = static_cast<uInt>(content.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace

Bytes RawDeflate(const Bytes& content) {
  return Deflate(content, -15);
}
Bytes ZlibDeflate(const Bytes& content) {
  return Deflate(content, 15);
}

TestMember Stored(const Bytes& name, const Bytes& content) {
  TestMember member;
  member.name = name;
  member.payload = content;
  member.unpackedSize = static_cast<uint32_t>(content.size());
  return member;
}

TestMember Deflated(const Bytes& name, const Bytes& content) {
  TestMember member;
  member.name = name;
  member.payload = RawDeflate(content);
  member.unpackedSize = static_cast<uint32_t>(content.size());
  return member;
}

// The 16 that BuildPackage adds to its offsets relies on opaque8 being 8 bytes long, which is not
// checked.
Bytes Head(const Bytes& opaque8, uint32_t tableOffset, uint32_t memberCount) {
  return opaque8 + Le32(tableOffset) + Le32(memberCount);
}

// An entry is 24 fixed bytes and the name without a terminator, so a 5-byte name gives 29.
Bytes Entry(uint32_t opaqueA, uint32_t opaqueB, uint32_t storedSize, uint32_t unpackedSize,
            uint16_t opaqueC, uint32_t memberOffset, const Bytes& name) {
  return Le32(opaqueA) + Le32(opaqueB) + Le32(storedSize) + Le32(unpackedSize) +
         Le16(static_cast<uint16_t>(name.size())) + Le16(opaqueC) + Le32(memberOffset) + name;
}

Bytes BuildPackage(const std::vector<TestMember>& members, const PackageLayout& layout) {
  std::vector<size_t> order = layout.placement;
  if (order.empty()) {
    for (size_t i = 0; i < members.size(); ++i) order.push_back(i);
  }
  Bytes body;
  // A member left out of the placement keeps offset 0 and still gets a table entry.
  std::vector<uint32_t> offsets(members.size(), 0);
  for (size_t index : order) {
    body += layout.gap;
    // Taken after the gap. With a 4-byte gap and 5-byte payloads, the members start at 20 and 45
    // and the table at 66.
    offsets[index] = static_cast<uint32_t>(16 + body.size());
    body += members[index].memberHead + members[index].payload;
  }
  const auto tableOffset = static_cast<uint32_t>(16 + body.size());
  Bytes table;
  for (size_t i = 0; i < members.size(); ++i) {
    const TestMember& m = members[i];
    // Any override from 0 up is used as given; by default the size counts the 16-byte member head.
    const auto stored = m.storedSize >= 0 ? static_cast<uint32_t>(m.storedSize)
                                          : static_cast<uint32_t>(16 + m.payload.size());
    const auto offset = m.memberOffset >= 0 ? static_cast<uint32_t>(m.memberOffset) : offsets[i];
    table += Entry(m.opaqueA, m.opaqueB, stored, m.unpackedSize, m.opaqueC, offset, m.name);
  }
  const auto count = layout.memberCount >= 0 ? static_cast<uint32_t>(layout.memberCount)
                                             : static_cast<uint32_t>(members.size());
  const auto headTable =
      layout.tableOffset >= 0 ? static_cast<uint32_t>(layout.tableOffset) : tableOffset;
  return Head(layout.headOpaque, headTable, count) + body + table + layout.afterTable;
}

}  // namespace package_test
