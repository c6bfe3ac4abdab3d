// The faster inflater against zlib's rule, on any stream and any size: whenever it answers, zlib
// inflates the stream to exactly that size, to the same bytes (fast_inflate.h).
//
// Input: a mode byte, a size change and a damage position (32-bit little-endian each), then the
// payload. Mode bit 0 clear: the payload is content, deflated here at level (mode bits 1-4) % 10,
// with the content's size changed by (size change % 9) - 4 as the unpacked size, so that the
// streams are mostly well-formed (neither inflater is instrumented, so coverage cannot lead the
// fuzzer into them); mode bits 5-7 then pick a damage at the position: none, one bit flipped,
// cut off, bytes behind. Bit 0 set: the payload is the stream itself, and the damage position,
// below 65536, its unpacked size.
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "formats/package/fast_inflate.h"
#include "formats/package/package_unpack.h"
#include "fuzz_support.h"

using namespace fuzz_support;

namespace {

std::string RawDeflate(std::string_view content, int level) {
  z_stream stream{};
  if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    Fail("deflateInit2");
  }
  std::string out(deflateBound(&stream, static_cast<uLong>(content.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  stream.avail_in = static_cast<uInt>(content.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) Fail("deflate");
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FastInflater fast;
  Params params(data, size);
  const uint8_t mode = params.Byte();
  const int32_t sizeChange = static_cast<int32_t>(params.Word() % 9) - 4;
  const uint32_t at = params.Word();
  const std::string_view rest = params.Rest();

  std::string stream;
  uint32_t unpackedSize = 0;
  if ((mode & 1) != 0) {
    stream.assign(rest);
    unpackedSize = at % (uint32_t{1} << 16);
  } else {
    stream = RawDeflate(rest, ((mode >> 1) & 15) % 10);
    unpackedSize = static_cast<uint32_t>(
        std::max<int64_t>(0, int64_t{sizeChange} + static_cast<int64_t>(rest.size())));
    if (!stream.empty()) {
      switch (mode >> 5) {
        case 1:
        case 2:
          stream[at / 8 % stream.size()] ^= static_cast<char>(1 << (at % 8));
          break;
        case 3:
          stream.resize(at % stream.size());
          break;
        case 4:
          stream += std::string(at % 7 + 1, static_cast<char>(at >> 8));
          break;
        default:
          break;
      }
    }
  }

  const auto* payload = reinterpret_cast<const uint8_t*>(stream.data());
  const auto payloadSize = static_cast<uint32_t>(stream.size());
  std::vector<uint8_t> byFast(unpackedSize + 1);
  if (!fast.InflateExact(payload, payloadSize, byFast.data(), unpackedSize)) return 0;
  std::vector<uint8_t> byZlib(unpackedSize + 1);
  Check(InflateMember(payload, payloadSize, byZlib.data(), unpackedSize),
        "answered a stream zlib does not inflate to its size");
  Check(std::memcmp(byFast.data(), byZlib.data(), unpackedSize) == 0,
        "the faster inflater and zlib gave different bytes");
  return 0;
}
