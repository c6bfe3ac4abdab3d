// How alike two texts are, by the measure gettext's msgmerge uses to offer the translation of a
// changed text as fuzzy: twice the length of their longest common subsequence of bytes over
// the sum of their lengths, and a text is close enough from 0.6 on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace text_similarity {

// The length of the longest common subsequence of the bytes of two texts.
size_t CommonLength(std::string_view a, std::string_view b);

// The texts that translations were made for, searched for the one closest to a new text.
class Candidates {
 public:
  explicit Candidates(std::vector<std::string> texts) : texts_(std::move(texts)) {}

  // The index of the text most like the given one and close enough (the first of equals), or
  // -1 when none is.
  ptrdiff_t Closest(std::string_view text) const;

 private:
  std::vector<std::string> texts_;
};

}  // namespace text_similarity
