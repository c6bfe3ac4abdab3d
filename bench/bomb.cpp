// Writes a package whose one member claims 4,000,000,000 bytes and holds a raw deflate stream of
// that many zero bytes (about 4 MB): what a package costs the unpacker when a member is far
// larger than the memory it may take.
//
//   bench_bomb OUT.pak [CLAIM]
//
// CLAIM, the member's UnpackedSize, defaults to the stream's size; a larger one makes the
// member fail after the whole stream, a smaller one keeps its first CLAIM bytes.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kContent = 4000000000ull;

void PutLe32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: bench_bomb OUT.pak [CLAIM]\n");
    return 2;
  }
  const uint32_t claim =
      argc == 3 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : kContent;
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return 1;
  std::vector<unsigned char> zeros(1 << 20, 0);
  std::vector<unsigned char> out(1 << 20);
  std::string payload;
  for (uint64_t left = kContent; left > 0 || z.avail_in > 0;) {
    if (z.avail_in == 0) {
      const uint32_t piece = static_cast<uint32_t>(left < zeros.size() ? left : zeros.size());
      z.next_in = zeros.data();
      z.avail_in = piece;
      left -= piece;
    }
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
    payload.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
  }
  for (int status = Z_OK; status != Z_STREAM_END;) {
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    status = deflate(&z, Z_FINISH);
    payload.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
  }
  deflateEnd(&z);

  const std::string name = "bomb.bin";
  const auto stored = static_cast<uint32_t>(16 + payload.size());
  std::string pak;
  PutLe32(pak, 0);
  PutLe32(pak, 0);
  PutLe32(pak, 16 + stored);  // the table follows the member
  PutLe32(pak, 1);
  for (int i = 0; i < 4; ++i) PutLe32(pak, 0);  // member head
  pak += payload;
  PutLe32(pak, 0);
  PutLe32(pak, 0);
  PutLe32(pak, stored);
  PutLe32(pak, claim);
  pak.push_back(static_cast<char>(name.size()));
  pak.push_back(0);
  pak.push_back(0);
  pak.push_back(0);
  PutLe32(pak, 16);
  pak += name;
  std::FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr || std::fwrite(pak.data(), 1, pak.size(), f) != pak.size() ||
      std::fclose(f) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::printf("%s: %zu bytes, a member of %u bytes claimed\n", argv[1], pak.size(),
              static_cast<unsigned>(claim));
  return 0;
}
