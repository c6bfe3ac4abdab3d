// Fixed-width numbers as the file formats store them, read and written a byte at a time: the
// result is the same on any machine and at any address, aligned or not.
#pragma once

#include <cstdint>

inline uint16_t ReadLe16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

inline uint32_t ReadLe32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) |
         (uint32_t{bytes[3]} << 24);
}

inline uint32_t ReadBe32(const uint8_t* bytes) {
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
         uint32_t{bytes[3]};
}

inline void StoreLe32(uint8_t* bytes, uint32_t value) {
  for (int k = 0; k < 4; ++k) bytes[k] = static_cast<uint8_t>(value >> (8 * k));
}

inline void StoreBe32(uint8_t* bytes, uint32_t value) {
  for (int k = 0; k < 4; ++k) bytes[k] = static_cast<uint8_t>(value >> (24 - 8 * k));
}
