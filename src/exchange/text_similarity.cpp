#include "exchange/text_similarity.h"

#include <algorithm>
#include <bitset>

namespace text_similarity {

namespace {

// The bit-parallel count of Hyyrö: for each byte of b, the bits of the a positions it can extend
// a common subsequence to; 64 positions of a per word.
class Pattern {
 public:
  explicit Pattern(std::string_view a) : length_(a.size()), words_((a.size() + 63) / 64) {
    masks_.assign(256 * words_, 0);
    for (size_t k = 0; k < a.size(); ++k) {
      masks_[static_cast<uint8_t>(a[k]) * words_ + k / 64] |= uint64_t{1} << (k % 64);
    }
  }

  size_t CommonLength(std::string_view b, std::vector<uint64_t>* scratch) const {
    if (length_ == 0 || b.empty()) return 0;
    std::vector<uint64_t>& v = *scratch;
    v.assign(words_, ~uint64_t{0});
    for (const char c : b) {
      const uint64_t* mask = &masks_[static_cast<uint8_t>(c) * words_];
      uint64_t carry = 0;
      for (size_t w = 0; w < words_; ++w) {
        const uint64_t u = v[w] & mask[w];
        const uint64_t partial = v[w] + u;
        const uint64_t sum = partial + carry;
        carry = (partial < v[w] || sum < partial) ? 1 : 0;
        v[w] = sum | (v[w] - u);
      }
    }
    size_t zeros = 0;
    for (size_t w = 0; w < words_; ++w) {
      const size_t bits = w + 1 < words_ ? 64 : length_ - 64 * w;
      const uint64_t used = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
      zeros += bits - std::bitset<64>(v[w] & used).count();
    }
    return zeros;
  }

 private:
  size_t length_;
  size_t words_;
  std::vector<uint64_t> masks_;
};

}  // namespace

size_t CommonLength(std::string_view a, std::string_view b) {
  std::vector<uint64_t> scratch;
  return Pattern(a).CommonLength(b, &scratch);
}

ptrdiff_t Candidates::Closest(std::string_view text) const {
  const Pattern pattern(text);
  std::vector<uint64_t> scratch;
  // The best so far as the fraction common / total: 2 * common / total is the measure. Close
  // enough from 0.6 on: gettext adds a small bonus to the measure before it asks for more than
  // 0.6.
  uint64_t bestCommon = 3;
  uint64_t bestTotal = 10;
  bool found = false;
  ptrdiff_t best = -1;
  for (size_t k = 0; k < texts_.size(); ++k) {
    const std::string& other = texts_[k];
    const uint64_t total = text.size() + other.size();
    if (total == 0) continue;
    // No more in common than the shorter text: skip what cannot win.
    const uint64_t most = std::min(text.size(), other.size());
    auto beats = [&](uint64_t common) {
      return found ? common * bestTotal > bestCommon * total
                   : common * bestTotal >= bestCommon * total;
    };
    if (!beats(most)) continue;
    const uint64_t common = pattern.CommonLength(other, &scratch);
    if (beats(common)) {
      bestCommon = common;
      bestTotal = total;
      best = static_cast<ptrdiff_t>(k);
      found = true;
    }
  }
  return best;
}

}  // namespace text_similarity
