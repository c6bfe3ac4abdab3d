// The limit zlib sets for unpacking: reads every member of a package and inflates the
// compressed ones into memory, writing nothing. Buffers are reused, so no time goes to memory
// that a file write would need.
//
//   bench_inflate PACKAGE
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// Assembles the value byte by byte, lowest first, so neither the alignment of p nor the host's
// byte order matters: 01 02 00 00 gives 0x0201, 513.
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// One pread may return fewer bytes than asked, so the loop goes on from where it stopped. End of
// file before size bytes counts as failure, just as an error does; a size of zero succeeds without
// reading.
bool ReadAt(int fd, void* buffer, size_t size, off_t offset) {
  auto* out = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    const ssize_t got = pread(fd, out, size, offset);
    if (got <= 0) return false;
    out += got;
    size -= static_cast<size_t>(got);
    offset += got;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_inflate PACKAGE\n");
    return 2;
  }
  const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  const off_t fileSize = lseek(fd, 0, SEEK_END);
  uint8_t head[16];
  if (fileSize < 16 || !ReadAt(fd, head, 16, 0)) return 1;
  const uint32_t tableOffset = Le32(head + 8);
  const uint32_t count = Le32(head + 12);
  if (tableOffset > fileSize) return 1;
  std::vector<uint8_t> table(static_cast<size_t>(fileSize - tableOffset));
  if (!ReadAt(fd, table.data(), table.size(), tableOffset)) return 1;

  std::vector<uint8_t> payload;
  std::vector<uint8_t> content;
  uint64_t inflated = 0;
  uint64_t stored = 0;
  uint32_t failed = 0;
  size_t at = 0;
  // An entry is read only if its 24 fixed bytes lie inside the table, so a table that ends early
  // ends the loop whatever count says.
  for (uint32_t i = 0; i < count && at + 24 <= table.size(); ++i) {
    const uint8_t* e = table.data() + at;
    const uint32_t storedSize = Le32(e + 8);
    const uint32_t unpacked = Le32(e + 12);
    const uint32_t nameLength = uint32_t{e[16]} | uint32_t{e[17]} << 8;
    const uint32_t offset = Le32(e + 20);
    // Stepped before the skips below, so that each continue moves on to the next entry. A name of
    // 10 bytes makes a step of 34.
    at += 24 + nameLength;
    if (storedSize < 16) continue;
    const uint32_t payloadSize = storedSize - 16;
    if (payload.size() < payloadSize) payload.resize(payloadSize);
    if (!ReadAt(fd, payload.data(), payloadSize, off_t{offset} + 16)) return 1;
    // Equal sizes are taken to mean a payload kept uncompressed: it is read and counted, but not
    // inflated.
    if (payloadSize == unpacked) {
      stored += payloadSize;
      continue;
    }
    if (content.size() < unpacked) content.resize(unpacked);
    z_stream z{};
    // Negative window bits select raw deflate, without zlib header or checksum, with a window of
    // up to 32 KiB.
    if (inflateInit2(&z, -15) != Z_OK) return 1;
    z.next_in = payload.data();
    z.avail_in = payloadSize;
    z.next_out = content.data();
    z.avail_out = unpacked;
    // The output has room for the whole member, so one call with Z_FINISH is enough; the byte
    // count tells whether it came out complete.
    inflate(&z, Z_FINISH);
    if (z.total_out != unpacked) ++failed;
    inflated += z.total_out;
    inflateEnd(&z);
  }
  close(fd);
  std::printf("members %u inflated_bytes %llu stored_bytes %llu failed %u\n", count,
              static_cast<unsigned long long>(inflated), static_cast<unsigned long long>(stored),
              failed);
  return 0;
}
