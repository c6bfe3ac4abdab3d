// A faster inflater for a member inflated whole, where the build has one (libdeflate on Linux;
// the Windows build has none and goes on with zlib alone). It answers only for a stream that
// decodes completely to exactly the member's size: zlib unpacks such a stream to the same bytes.
// Every other stream (cut off, damaged, longer or shorter than the size) gets no answer and is
// left to zlib, whose outcome stays the rule for those.
#pragma once

#include <cstdint>

class FastInflater {
 public:
  FastInflater();
  ~FastInflater();
  FastInflater(const FastInflater&) = delete;
  FastInflater& operator=(const FastInflater&) = delete;

  // True when payload is one complete raw deflate stream of exactly size bytes, now in out
  // (room for size bytes). False: no answer, and out may hold anything.
  bool InflateExact(const uint8_t* payload, uint32_t payloadSize, uint8_t* out, uint32_t size);

  // Whether this build has a faster inflater at all (for the benchmarks' notes and the tests).
  static bool Available();

 private:
  void* decoder_ = nullptr;
};
