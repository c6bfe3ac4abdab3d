// Which bytes are text of a game's encoding, for the scans that look for text in files nobody
// has described. The rules come from the system's converter once, when the judge is made (a
// table of the bytes that stand alone, of the lead bytes, and a bit for every lead and trail
// pair); judging a string then only looks bytes up in them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "formats/layout.h"

class EncodingJudge final : public TextJudge {
 public:
  // The judge of an encoding as the tools name it ("936", "cp932", "GBK"); null when the system
  // has no such encoding, or not one read a character at a time.
  static std::unique_ptr<EncodingJudge> Open(std::string_view encodingName);

  uint32_t TextAt(const uint8_t* p, const uint8_t* end) const override;

 private:
  enum ByteClass : uint8_t { kEnd, kSingle, kLead, kBad };
  EncodingJudge() = default;
  bool PairValid(uint8_t lead, uint8_t trail) const {
    const uint32_t bit = (uint32_t{lead} << 8) | trail;
    return ((pairs_[bit >> 6] >> (bit & 63)) & 1) != 0;
  }

  bool Everyday(uint8_t lead, uint8_t trail) const {
    return !gb2312_ || (lead >= 0xA1 && lead <= 0xF7 && trail >= 0xA1);
  }

  std::array<ByteClass, 256> classes_{};
  bool gb2312_ = false;
  std::array<uint64_t, 65536 / 64> pairs_{};
};
