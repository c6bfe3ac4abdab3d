// The decoder of vcdiff.h: every length is checked against the bytes that hold it and every COPY
// against U before a byte is read or written, so a hostile delta is refused with its reason.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "patch/vcdiff.h"
#include "patch/vcdiff_codes.h"

namespace vcdiff {
namespace {

using namespace codes;

const std::array<Code, 256>& Table() {
  static const std::array<Code, 256> table = DefaultTable();
  return table;
}

// A range of the delta, read from the front.
struct Reader {
  const uint8_t* at = nullptr;
  const uint8_t* end = nullptr;

  uint64_t Left() const { return static_cast<uint64_t>(end - at); }
  bool Byte(uint8_t* value) {
    if (at == end) return false;
    *value = *at++;
    return true;
  }
  // False when the range ends inside the integer or it does not fit in 64 bits.
  bool Integer(uint64_t* value) {
    uint64_t v = 0;
    for (;;) {
      if (at == end || (v >> 57) != 0) return false;
      const uint8_t byte = *at++;
      v = (v << 7) | (byte & 127);
      if ((byte & 128) == 0) break;
    }
    *value = v;
    return true;
  }
  Reader Take(uint64_t length) {  // the caller has checked length <= Left()
    Reader part{at, at + length};
    at += length;
    return part;
  }
};

// Bytes of a window decoded so far may be read by a COPY that overlaps what it writes: then each
// byte is read after it was written, as the format wants. What such a COPY writes repeats the
// d = to - from bytes before it, so it goes in pieces of d, 2d, 4d... each read from where the
// first began (a whole number of repeats back), not byte by byte.
void CopyWithin(uint8_t* out, uint64_t from, uint64_t to, uint64_t size) {
  while (size != 0) {
    const uint64_t piece = std::min(size, to - from);
    std::memcpy(out + to, out + from, piece);
    to += piece;
    size -= piece;
  }
}

class WindowDecoder {
 public:
  WindowDecoder(std::span<const uint8_t> source, std::vector<uint8_t>* target, std::string* reason,
                uint64_t maxTargetSize)
      : source_(source), target_(target), reason_(reason), maxTargetSize_(maxTargetSize) {}

  // One window from file; false with the reason.
  bool Decode(Reader* file, uint64_t number);

 private:
  bool Fail(const std::string& what) {
    *reason_ = "window " + std::to_string(number_) + ": " + what;
    return false;
  }
  bool Instructions(Reader inst, Reader data, Reader addr, const uint8_t* segment,
                    uint64_t segmentLength, uint8_t* out, uint64_t size);

  std::span<const uint8_t> source_;
  std::vector<uint8_t>* target_;
  std::string* reason_;
  uint64_t maxTargetSize_;
  uint64_t number_ = 0;
};

bool WindowDecoder::Decode(Reader* file, uint64_t number) {
  number_ = number;
  uint8_t indicator = 0;
  file->Byte(&indicator);  // the caller saw a byte there
  if ((indicator & ~(kSource | kTarget | kAdler32)) != 0)
    return Fail("unknown bits in the window indicator");
  if ((indicator & kSource) && (indicator & kTarget))
    return Fail("the window names both a source and a target segment");
  const uint64_t before = target_->size();  // bytes of the target decoded by earlier windows
  uint64_t segmentLength = 0;
  uint64_t segmentPosition = 0;
  if (indicator & (kSource | kTarget)) {
    if (!file->Integer(&segmentLength) || !file->Integer(&segmentPosition))
      return Fail("the file ends inside the window's segment");
    const uint64_t whole = (indicator & kSource) ? source_.size() : before;
    if (segmentPosition > whole || segmentLength > whole - segmentPosition)
      return Fail("the segment (" + std::to_string(segmentLength) + " bytes at " +
                  std::to_string(segmentPosition) + ") lies outside the " +
                  ((indicator & kSource) ? "source file (" : "target decoded so far (") +
                  std::to_string(whole) + " bytes)");
  }
  uint64_t deltaLength = 0;
  if (!file->Integer(&deltaLength)) return Fail("the file ends inside the window's delta length");
  if (deltaLength > file->Left())
    return Fail("the window's delta (" + std::to_string(deltaLength) +
                " bytes) runs past the end of the file");
  Reader window = file->Take(deltaLength);
  uint64_t size = 0;
  uint8_t deltaIndicator = 0;
  uint64_t dataLength = 0, instLength = 0, addrLength = 0;
  if (!window.Integer(&size) || !window.Byte(&deltaIndicator) || !window.Integer(&dataLength) ||
      !window.Integer(&instLength) || !window.Integer(&addrLength))
    return Fail("the window's delta ends inside its header");
  if (deltaIndicator != 0) return Fail("compressed sections are not supported");
  uint32_t adler = 0;
  if (indicator & kAdler32) {
    if (window.Left() < 4) return Fail("the window's delta ends inside its Adler-32");
    for (int i = 0; i < 4; ++i) adler = (adler << 8) | *window.at++;
  }
  if (dataLength > window.Left() || instLength > window.Left() - dataLength ||
      addrLength != window.Left() - dataLength - instLength)
    return Fail("the section lengths (" + std::to_string(dataLength) + " + " +
                std::to_string(instLength) + " + " + std::to_string(addrLength) +
                ") do not add up to the " + std::to_string(window.Left()) +
                " bytes the window holds");
  if (size > maxTargetSize_ - before)
    return Fail("the target would be larger than " + std::to_string(maxTargetSize_) + " bytes");
  Reader data = window.Take(dataLength);
  Reader inst = window.Take(instLength);
  Reader addr = window.Take(addrLength);

  try {
    target_->resize(before + size);
  } catch (const std::bad_alloc&) {
    *reason_ = "not enough memory for the target";
    return false;
  } catch (const std::length_error&) {
    *reason_ = "not enough memory for the target";
    return false;
  }
  const uint8_t* segment =
      (indicator & kSource) ? source_.data() + segmentPosition : target_->data() + segmentPosition;
  uint8_t* out = target_->data() + before;
  if (!Instructions(inst, data, addr, segment, segmentLength, out, size)) return false;
  if ((indicator & kAdler32) && Adler32Of(out, size) != adler)
    return Fail(
        "the decoded bytes do not match the window's Adler-32 (is the source the file "
        "the patch was made for?)");
  return true;
}

bool WindowDecoder::Instructions(Reader inst, Reader data, Reader addr, const uint8_t* segment,
                                 uint64_t segmentLength, uint8_t* out, uint64_t size) {
  const std::array<Code, 256>& table = Table();
  AddressCache cache;
  uint64_t pos = 0;
  while (inst.Left() != 0) {
    const Code& code = table[*inst.at++];
    for (const Half* half : {&code.first, &code.second}) {
      if (half->kind == kNoop) continue;
      uint64_t n = half->size;
      if (n == 0 && !inst.Integer(&n)) return Fail("the instructions section ends inside a size");
      if (n > size - pos)
        return Fail("the instructions make more than the window's " + std::to_string(size) +
                    " bytes");
      if (half->kind == kAdd) {
        if (n > data.Left()) return Fail("an ADD reads past the end of the data section");
        if (n != 0) std::memcpy(out + pos, data.at, n);  // out is null in an empty target
        data.at += n;
      } else if (half->kind == kRun) {
        uint8_t byte = 0;
        if (!data.Byte(&byte)) return Fail("a RUN reads past the end of the data section");
        if (n != 0) std::memset(out + pos, byte, n);
      } else {
        const uint64_t here = segmentLength + pos;
        uint64_t address = 0;
        const uint8_t mode = half->mode;
        if (mode >= 2 + kNearSize) {
          uint8_t b = 0;
          if (!addr.Byte(&b)) return Fail("the addresses section ends inside an address");
          address = cache.same[(mode - 2 - kNearSize) * 256u + b];
        } else {
          uint64_t value = 0;
          if (!addr.Integer(&value)) return Fail("the addresses section ends inside an address");
          if (mode == kModeSelf) {
            address = value;
          } else if (mode == kModeHere) {
            if (value > here) return Fail("a COPY reaches before the start of its segment");
            address = here - value;
          } else {
            const uint64_t base = cache.near[mode - 2];
            address = value > ~uint64_t{0} - base ? ~uint64_t{0} : base + value;
          }
        }
        if (address >= here)
          return Fail("a COPY from " + std::to_string(address) +
                      " reads past the bytes decoded so far (" + std::to_string(here) + ")");
        cache.Update(address);
        uint64_t done = 0;
        if (address < segmentLength && n != 0) {
          done = std::min(n, segmentLength - address);
          std::memcpy(out + pos, segment + address, done);
        }
        if (done < n) CopyWithin(out, address + done - segmentLength, pos + done, n - done);
      }
      pos += n;
    }
  }
  if (pos != size)
    return Fail("the instructions make " + std::to_string(pos) + " bytes, not the window's " +
                std::to_string(size));
  if (data.Left() != 0 || addr.Left() != 0)
    return Fail("the data or addresses section holds bytes no instruction uses");
  return true;
}

// The target sizes the windows from file on declare, summed, as far as their framing reads; the
// room a target is given at once, so that it is not moved as it grows.
uint64_t DeclaredSize(Reader file) {
  uint64_t total = 0;
  while (file.Left() != 0) {
    uint8_t indicator = 0;
    uint64_t value = 0, deltaLength = 0, size = 0;
    file.Byte(&indicator);
    if ((indicator & (kSource | kTarget)) && (!file.Integer(&value) || !file.Integer(&value)))
      break;
    if (!file.Integer(&deltaLength) || deltaLength > file.Left()) break;
    Reader window = file.Take(deltaLength);
    if (!window.Integer(&size) || size > ~uint64_t{0} - total) break;
    total += size;
  }
  return total;
}

}  // namespace

bool Decode(std::span<const uint8_t> source, std::span<const uint8_t> delta,
            std::vector<uint8_t>* target, std::string* reason, uint64_t maxTargetSize) {
  target->clear();
  Reader file{delta.data(), delta.data() + delta.size()};
  const size_t magicSeen = std::min<size_t>(4, delta.size());
  if (magicSeen != 0 && std::memcmp(delta.data(), kMagic, magicSeen) != 0) {
    *reason = "not a VCDIFF file (its first bytes are not D6 C3 C4 00)";
    return false;
  }
  if (delta.size() < 5) {
    *reason = "the file ends inside its header";
    return false;
  }
  file.at += 4;
  uint8_t indicator = 0;
  file.Byte(&indicator);
  if (indicator & kDecompress) {
    *reason = "the delta uses secondary compression, which is not supported";
    return false;
  }
  if (indicator & kCodeTable) {
    *reason = "the delta uses a code table of its own, which is not supported";
    return false;
  }
  if (indicator & ~kAppHeader) {
    *reason = "unknown bits in the header indicator";
    return false;
  }
  if (indicator & kAppHeader) {
    uint64_t length = 0;
    if (!file.Integer(&length) || length > file.Left()) {
      *reason = "the file ends inside its application header";
      return false;
    }
    file.at += length;
  }
  // At most what a delta of this size could plausibly make, so that a few hostile bytes that
  // declare gigabytes do not take the memory before their instructions are read.
  const uint64_t plausible = 2 * uint64_t{source.size()} + 64 * uint64_t{delta.size()} + (1u << 20);
  try {
    target->reserve(std::min({DeclaredSize(file), maxTargetSize, plausible}));
  } catch (const std::bad_alloc&) {
    // the windows grow it as they come
  } catch (const std::length_error&) {
  }
  WindowDecoder windows(source, target, reason, maxTargetSize);
  for (uint64_t number = 1; file.Left() != 0; ++number) {
    if (!windows.Decode(&file, number)) {
      target->clear();
      return false;
    }
  }
  return true;
}

bool Decode(std::span<const uint8_t> source, std::span<const uint8_t> delta,
            std::vector<uint8_t>* target, std::string* reason) {
  return Decode(source, delta, target, reason, 0xFFFFFFFFu);
}

}  // namespace vcdiff
