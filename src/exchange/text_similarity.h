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

// The index of the text of texts most like the given one and close enough (the first of
// equals), or -1 when none is: every text compared, the measure's own definition of the answer.
ptrdiff_t ClosestByScan(const std::vector<std::string>& texts, std::string_view text);

// The texts that translations were made for, searched for the one closest to a new text, with
// the same answer as ClosestByScan. Indexes of their bytes and of their pairs of bytes bound the
// texts compared, rarest first: a text that lacks k of the n bytes of a new text has at most
// n - k bytes in common with it, and one that lacks j of its n - 1 pairs at most
// (2n + m - j) / 3 (each byte left out or put in breaks at most two pairs); the search stops once
// no text left unseen could reach the best found so far.
class Candidates {
 public:
  // threads: how many threads index the texts.
  explicit Candidates(std::vector<std::string> texts, uint32_t threads = 1);

  ptrdiff_t Closest(std::string_view text) const;

  // Closest for each text, the texts shared among up to `threads` threads.
  std::vector<ptrdiff_t> ClosestOfAll(const std::vector<std::string>& texts,
                                      uint32_t threads) const;

 private:
  struct Search;
  ptrdiff_t Closest(std::string_view text, Search& search) const;

  // The texts are kept shortest first (their rank); the k-th occurrence of a key (a byte, or
  // two bytes in a row) in a text is one token, and each token lists the ranks of the texts
  // holding it, so in the order of their lengths.
  struct TokenIndex {
    std::vector<uint32_t> base;   // token (key, k) is number base[key] + k - 1
    std::vector<uint64_t> start;  // token t's texts: ranks[start[t]] up to start[t + 1]
    std::vector<uint32_t> ranks;
  };
  // Per text, its bytes counted in 32 classes, which bounds what it has in common with another
  // without reading it.
  struct Counts {
    uint8_t of[32];
  };
  static Counts CountsOf(std::string_view text);
  static void Keys(std::string_view text, bool pairs, std::vector<uint32_t>* keys);
  void Build(bool pairs, uint32_t threads, TokenIndex* index) const;

  std::string_view Text(size_t rank) const {
    return {textBytes_.data() + textAt_[rank], lengths_[rank]};
  }

  std::string textBytes_;          // the texts one after the other, by rank
  std::vector<uint64_t> textAt_;   // by rank: where the text starts in textBytes_
  std::vector<uint32_t> lengths_;  // by rank
  std::vector<uint32_t> indexOf_;  // by rank: the number the caller gave the text
  std::vector<Counts> counts_;     // by rank
  TokenIndex bytes_;               // keys of one byte
  TokenIndex pairs_;               // keys of two bytes in a row
};

}  // namespace text_similarity
