#include "formats/package/fast_inflate.h"

// A build without libdeflate: every member is inflated by zlib.
FastInflater::FastInflater() = default;
FastInflater::~FastInflater() = default;

bool FastInflater::InflateExact(const uint8_t*, uint32_t, uint8_t*, uint32_t) {
  return false;
}

bool FastInflater::Available() {
  return false;
}
