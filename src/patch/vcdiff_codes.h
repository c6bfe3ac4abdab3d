// What the encoder and the decoder of vcdiff.h share: the default code table, the address cache,
// the integers and the checksum.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace vcdiff::codes {

inline constexpr uint8_t kMagic[4] = {0xD6, 0xC3, 0xC4, 0x00};

// Header and window indicator bits.
inline constexpr uint8_t kDecompress = 0x01;
inline constexpr uint8_t kCodeTable = 0x02;
inline constexpr uint8_t kAppHeader = 0x04;
inline constexpr uint8_t kSource = 0x01;
inline constexpr uint8_t kTarget = 0x02;
inline constexpr uint8_t kAdler32 = 0x04;

enum Kind : uint8_t { kNoop = 0, kAdd = 1, kRun = 2, kCopy = 3 };

inline constexpr uint8_t kModeSelf = 0;
inline constexpr uint8_t kModeHere = 1;
inline constexpr uint32_t kNearSize = 4;
inline constexpr uint32_t kSameSize = 3;
inline constexpr uint32_t kModeCount = 2 + kNearSize + kSameSize;

struct Half {
  uint8_t kind = kNoop;
  uint8_t size = 0;
  uint8_t mode = 0;
};
struct Code {
  Half first, second;
};

// The table of RFC 3284 section 5.6, built in its order.
inline std::array<Code, 256> DefaultTable() {
  std::array<Code, 256> table{};
  size_t i = 0;
  table[i++] = {{kRun, 0, 0}, {}};
  for (uint8_t size = 0; size <= 17; ++size) table[i++] = {{kAdd, size, 0}, {}};
  for (uint8_t mode = 0; mode < kModeCount; ++mode) {
    table[i++] = {{kCopy, 0, mode}, {}};
    for (uint8_t size = 4; size <= 18; ++size) table[i++] = {{kCopy, size, mode}, {}};
  }
  for (uint8_t mode = 0; mode < 6; ++mode)
    for (uint8_t add = 1; add <= 4; ++add)
      for (uint8_t copy = 4; copy <= 6; ++copy) table[i++] = {{kAdd, add, 0}, {kCopy, copy, mode}};
  for (uint8_t mode = 6; mode < kModeCount; ++mode)
    for (uint8_t add = 1; add <= 4; ++add) table[i++] = {{kAdd, add, 0}, {kCopy, 4, mode}};
  for (uint8_t mode = 0; mode < kModeCount; ++mode) table[i++] = {{kCopy, 4, mode}, {kAdd, 1, 0}};
  return table;
}

// Codes of the same table, by what they stand for, for the encoder.
inline constexpr uint8_t kRunCode = 0;
inline constexpr uint8_t AddCode(uint64_t size) {  // size 0: the size follows
  return static_cast<uint8_t>(size <= 17 ? 1 + size : 1);
}
inline constexpr uint8_t CopyCode(uint64_t size, uint8_t mode) {
  return static_cast<uint8_t>(19u + 16u * mode + (size >= 4 && size <= 18 ? size - 3 : 0u));
}
// 0 where no code stands for the pair.
inline constexpr uint8_t AddCopyCode(uint64_t add, uint64_t copy, uint8_t mode) {
  if (add < 1 || add > 4) return 0;
  if (mode < 6) {
    if (copy < 4 || copy > 6) return 0;
    return static_cast<uint8_t>(163u + 12u * mode + 3 * (add - 1) + (copy - 4));
  }
  if (copy != 4) return 0;
  return static_cast<uint8_t>(235u + 4u * (mode - 6u) + (add - 1));
}
inline constexpr uint8_t CopyAddCode(uint64_t copy, uint8_t mode, uint64_t add) {
  return static_cast<uint8_t>(copy == 4 && add == 1 ? 247 + mode : 0);
}

// The address cache of one window.
struct AddressCache {
  std::array<uint64_t, kNearSize> near{};
  std::array<uint64_t, kSameSize * 256> same{};
  uint32_t nextSlot = 0;

  void Update(uint64_t address) {
    near[nextSlot] = address;
    nextSlot = (nextSlot + 1) % kNearSize;
    same[address % same.size()] = address;
  }
};

inline size_t IntegerLength(uint64_t value) {
  size_t length = 1;
  while (value >= 128) {
    value >>= 7;
    ++length;
  }
  return length;
}

inline void PutInteger(uint64_t value, std::vector<uint8_t>* out) {
  uint8_t bytes[10];
  size_t n = 0;
  do {
    bytes[n++] = static_cast<uint8_t>(value & 127);
    value >>= 7;
  } while (value != 0);
  while (n > 1) out->push_back(static_cast<uint8_t>(bytes[--n] | 128));
  out->push_back(bytes[0]);
}

// The window checksum, fed to zlib in pieces its 32-bit lengths can hold.
inline uint32_t Adler32Of(const uint8_t* data, uint64_t size) {
  uLong adler = adler32(0, nullptr, 0);
  while (size != 0) {
    const uInt piece = static_cast<uInt>(std::min<uint64_t>(size, 1u << 30));
    adler = adler32(adler, data, piece);
    data += piece;
    size -= piece;
  }
  return static_cast<uint32_t>(adler);
}

}  // namespace vcdiff::codes
