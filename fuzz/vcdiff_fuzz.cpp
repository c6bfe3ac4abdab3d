// The VCDIFF decoder on any delta against any source, and the encoder's round trip.
//
// Input: a mode byte and a source length (32-bit little-endian, taken modulo the payload's size
// plus one), then the payload: its first bytes are the source, the rest the delta. Mode bit 0
// clear: the delta is decoded against the source with a bound of 1 MiB on the target (a RUN can
// make a large target from a few bytes), and must stay within it. Bit 0 set: the rest is a
// target instead, encoded against the source, and the delta must decode to it exactly.
// Both parts are copied into buffers of exactly their size, so a read past either is reported.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "patch/vcdiff.h"

using namespace fuzz_support;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Params params(data, size);
  const uint8_t mode = params.Byte();
  const uint32_t sourceLength = params.Word();
  const std::string_view rest = params.Rest();
  const size_t split = sourceLength % (rest.size() + 1);
  const std::vector<uint8_t> source(rest.begin(), rest.begin() + static_cast<long>(split));
  const std::vector<uint8_t> second(rest.begin() + static_cast<long>(split), rest.end());

  constexpr uint64_t kBound = uint64_t{1} << 20;
  std::vector<uint8_t> target;
  std::string reason;
  if ((mode & 1) == 0) {
    if (vcdiff::Decode(source, second, &target, &reason, kBound)) {
      Check(target.size() <= kBound, "the decoder made more than its bound");
    } else {
      Check(!reason.empty(), "a refusal without a reason");
      Check(target.empty(), "a refused delta left bytes behind");
    }
    return 0;
  }
  std::vector<uint8_t> delta;
  Check(vcdiff::Encode(source, second, &delta), "the encoder failed");
  Check(vcdiff::Decode(source, delta, &target, &reason), "the decoder refused the encoder's delta");
  Check(target == second, "the encoder's delta decodes to other bytes");
  return 0;
}
