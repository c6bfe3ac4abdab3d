/*
 * Inflates raw deflate streams through one libdeflate decompressor, allocated with the object and
 * freed with it. If that allocation fails, InflateExact answers false, as it does for a stream it
 * cannot take.
 */
#include <libdeflate.h>

#include "formats/package/fast_inflate.h"

FastInflater::FastInflater() : decoder_(libdeflate_alloc_decompressor()) {}

FastInflater::~FastInflater() {
  if (decoder_ != nullptr)
    libdeflate_free_decompressor(static_cast<libdeflate_decompressor*>(decoder_));
}

bool FastInflater::InflateExact(const uint8_t* payload, uint32_t payloadSize, uint8_t* out,
                                uint32_t size) {
  if (decoder_ == nullptr) return false;
  size_t produced = 0;
  // Bytes behind the stream's last block are ignored, as zlib ignores them.
  const libdeflate_result result = libdeflate_deflate_decompress(
      static_cast<libdeflate_decompressor*>(decoder_), payload, payloadSize, out, size, &produced);
  // Given a place for the count, libdeflate reports success for short output too, so the size is
  // compared.
  return result == LIBDEFLATE_SUCCESS && produced == size;
}

bool FastInflater::Available() {
  return true;
}
