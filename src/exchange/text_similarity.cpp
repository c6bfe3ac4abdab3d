#include "exchange/text_similarity.h"

#include <algorithm>
#include <array>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <atomic>
#include <bit>
#include <system_error>
#include <thread>
#include <utility>

namespace text_similarity {

namespace {

// The bit-parallel count of Hyyrö: for each byte of b, the bits of the a positions it can extend
// a common subsequence to; 64 positions of a per word.
class Pattern {
 public:
  Pattern() = default;
  explicit Pattern(std::string_view a) { Reset(a); }

  void Reset(std::string_view a) {
    length_ = a.size();
    words_ = (a.size() + 63) / 64;
    masks_.assign(256 * words_, 0);
    for (size_t k = 0; k < a.size(); ++k) {
      masks_[static_cast<uint8_t>(a[k]) * words_ + k / 64] |= uint64_t{1} << (k % 64);
    }
  }

  size_t CommonLength(std::string_view b, std::vector<uint64_t>* scratch) const {
    if (length_ == 0 || b.empty()) return 0;
    if (words_ == 1) {
      // Most texts fit one word: no carries to pass on.
      uint64_t v = ~uint64_t{0};
      for (const char c : b) {
        const uint64_t u = v & masks_[static_cast<uint8_t>(c)];
        v = (v + u) | (v - u);
      }
      const uint64_t used = length_ == 64 ? ~uint64_t{0} : (uint64_t{1} << length_) - 1;
      return static_cast<size_t>(std::popcount(~v & used));
    }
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
      zeros += bits - static_cast<size_t>(std::popcount(v[w] & used));
    }
    return zeros;
  }

 private:
  size_t length_ = 0;
  size_t words_ = 0;
  std::vector<uint64_t> masks_;
};

// The best text so far as the fraction common / total: 2 * common / total is the measure. Close
// enough from 0.6 on: gettext adds a small bonus to the measure before it asks for more than
// 0.6, so before any text is found the bar is 3 / 10, reached or passed.
struct Best {
  uint64_t common = 3;
  uint64_t total = 10;
  bool found = false;
  ptrdiff_t index = -1;

  // Whether a text with at most `most` bytes in common among `sum` could still win.
  bool Reachable(uint64_t most, uint64_t sum) const { return most * total >= common * sum; }
  void Offer(uint64_t inCommon, uint64_t sum, ptrdiff_t at) {
    const uint64_t left = inCommon * total;
    const uint64_t right = common * sum;
    const bool wins = found ? left > right || (left == right && at < index) : left >= right;
    if (!wins) return;
    common = inCommon;
    total = sum;
    index = at;
    found = true;
  }
};

// How many times faster a text is looked at in the walk over the lengths than through a token.
constexpr uint64_t kWindowFactor = 1;

}  // namespace

size_t CommonLength(std::string_view a, std::string_view b) {
  std::vector<uint64_t> scratch;
  return Pattern(a).CommonLength(b, &scratch);
}

ptrdiff_t ClosestByScan(const std::vector<std::string>& texts, std::string_view text) {
  const Pattern pattern(text);
  std::vector<uint64_t> scratch;
  Best best;
  for (size_t k = 0; k < texts.size(); ++k) {
    const uint64_t total = text.size() + texts[k].size();
    if (total == 0 || !best.Reachable(std::min(text.size(), texts[k].size()), total)) continue;
    best.Offer(pattern.CommonLength(texts[k], &scratch), total, static_cast<ptrdiff_t>(k));
  }
  return best.index;
}

// What one thread's searches reuse.
struct Candidates::Search {
  Pattern pattern;
  std::vector<uint64_t> scratch;
  // Per text, the number of the last search that compared it (one byte: a thread has one of
  // these for every old text; cleared once in 255 searches).
  std::vector<uint8_t> seen;
  uint8_t round = 0;
  std::vector<uint32_t> keys;
  // (texts holding it, token) of the text, for bytes and pairs
  std::vector<std::pair<uint64_t, uint32_t>> tokens[2];
  std::vector<uint64_t> sums[2];  // the texts holding the first k tokens, for each k
};

void Candidates::Keys(std::string_view text, bool pairs, std::vector<uint32_t>* keys) {
  keys->clear();
  if (!pairs) {
    for (const char c : text) keys->push_back(static_cast<uint8_t>(c));
  } else {
    for (size_t i = 1; i < text.size(); ++i) {
      keys->push_back(uint32_t{static_cast<uint8_t>(text[i - 1])} << 8 |
                      static_cast<uint8_t>(text[i]));
    }
  }
  std::sort(keys->begin(), keys->end());
}

namespace {

// The classes bytes are counted in: a letter of either case each, the blank, the digits, the
// rest of ASCII, and bytes from 0x80 on in three.
constexpr auto kClassOf = [] {
  std::array<uint8_t, 256> classes{};
  for (size_t c = 0; c < 256; ++c) {
    if (c >= 'a' && c <= 'z') {
      classes[c] = static_cast<uint8_t>(c - 'a');
    } else if (c >= 'A' && c <= 'Z') {
      classes[c] = static_cast<uint8_t>(c - 'A');
    } else if (c == ' ') {
      classes[c] = 26;
    } else if (c >= '0' && c <= '9') {
      classes[c] = 27;
    } else if (c < 0x80) {
      classes[c] = 28;
    } else {
      classes[c] = static_cast<uint8_t>(29 + c % 3);
    }
  }
  return classes;
}();

}  // namespace

Candidates::Counts Candidates::CountsOf(std::string_view text) {
  Counts counts{};
  if (text.size() >= 255) {
    std::fill(std::begin(counts.of), std::end(counts.of), uint8_t{255});  // bounds nothing
    return counts;
  }
  for (const char c : text) ++counts.of[kClassOf[static_cast<uint8_t>(c)]];
  return counts;
}

namespace {

// At most this many bytes in common: the sum of the smaller count of each class.
uint64_t CommonBound(const uint8_t* a, const uint8_t* b) {
#if defined(__SSE2__)
  const __m128i low = _mm_min_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
  const __m128i high = _mm_min_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 16)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16)));
  const __m128i sums = _mm_add_epi64(_mm_sad_epu8(low, _mm_setzero_si128()),
                                     _mm_sad_epu8(high, _mm_setzero_si128()));
  return static_cast<uint64_t>(_mm_cvtsi128_si32(sums)) +
         static_cast<uint64_t>(_mm_extract_epi16(sums, 4));
#else
  uint64_t sum = 0;
  for (int c = 0; c < 32; ++c) sum += std::min(a[c], b[c]);
  return sum;
#endif
}

}  // namespace

namespace {

// Runs job(part, first, last) for each of `parts` parts of 0 .. count - 1, on up to that many
// threads (the rest of the work on this one where the system gives no more).
template <typename Job>
void OnParts(size_t count, size_t parts, const Job& job) {
  auto run = [&](size_t part) { job(part, count * part / parts, count * (part + 1) / parts); };
  std::vector<std::thread> workers;
  size_t started = 1;
  for (; started < parts; ++started) {
    try {
      workers.emplace_back(run, started);
    } catch (const std::system_error&) {
      break;
    }
  }
  run(0);
  for (size_t part = started; part < parts; ++part) run(part);
  for (std::thread& worker : workers) worker.join();
}

// Calls use(key, k) for the k-th occurrence (from 0) of each key of the text's sorted keys.
template <typename Use>
void EachOccurrence(const std::vector<uint32_t>& keys, const Use& use) {
  uint32_t run = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    run = i > 0 && keys[i - 1] == keys[i] ? run + 1 : 0;
    use(keys[i], run);
  }
}

}  // namespace

void Candidates::Build(bool pairs, uint32_t threads, TokenIndex* index) const {
  const size_t count = lengths_.size();
  const uint32_t keyCount = pairs ? 65536 : 256;
  // Three passes over the texts in the same parts, each text's keys made anew in each: far less
  // memory than keeping every key of every text, and each pass on every core.
  const size_t parts = std::clamp<size_t>(count / 64, 1, std::max(threads, 1u));
  // As many tokens for a key as the most any text holds of it.
  std::vector<std::vector<uint32_t>> mostOf(parts);
  OnParts(count, parts, [&](size_t part, size_t first, size_t last) {
    std::vector<uint32_t>& most = mostOf[part];
    most.assign(keyCount, 0);
    std::vector<uint32_t> keys;
    for (size_t rank = first; rank < last; ++rank) {
      Keys(Text(rank), pairs, &keys);
      EachOccurrence(keys,
                     [&](uint32_t key, uint32_t k) { most[key] = std::max(most[key], k + 1); });
    }
  });
  index->base.assign(keyCount + 1, 0);
  for (uint32_t key = 0; key < keyCount; ++key) {
    uint32_t most = 0;
    for (const std::vector<uint32_t>& of : mostOf) most = std::max(most, of[key]);
    index->base[key + 1] = index->base[key] + most;
  }
  decltype(mostOf)().swap(mostOf);
  const uint32_t tokenCount = index->base[keyCount];
  // How many texts of each part hold each token, then where each part writes its ranks of it:
  // after those of the parts before, so that each token's ranks ascend.
  std::vector<std::vector<uint64_t>> at(parts);
  OnParts(count, parts, [&](size_t part, size_t first, size_t last) {
    std::vector<uint64_t>& held = at[part];
    held.assign(tokenCount, 0);
    std::vector<uint32_t> keys;
    for (size_t rank = first; rank < last; ++rank) {
      Keys(Text(rank), pairs, &keys);
      EachOccurrence(keys, [&](uint32_t key, uint32_t k) { ++held[index->base[key] + k]; });
    }
  });
  index->start.assign(uint64_t{tokenCount} + 1, 0);
  uint64_t total = 0;
  for (uint32_t t = 0; t < tokenCount; ++t) {
    index->start[t] = total;
    for (std::vector<uint64_t>& held : at) {
      const uint64_t here = held[t];
      held[t] = total;
      total += here;
    }
  }
  index->start[tokenCount] = total;
  index->ranks.resize(total);
  OnParts(count, parts, [&](size_t part, size_t first, size_t last) {
    std::vector<uint64_t>& next = at[part];
    std::vector<uint32_t> keys;
    for (size_t rank = first; rank < last; ++rank) {
      Keys(Text(rank), pairs, &keys);
      EachOccurrence(keys, [&](uint32_t key, uint32_t k) {
        index->ranks[next[index->base[key] + k]++] = static_cast<uint32_t>(rank);
      });
    }
  });
}

Candidates::Candidates(std::vector<std::string> texts, uint32_t threads) {
  // Shortest texts first, so that each token's texts come sorted by length.
  indexOf_.resize(texts.size());
  for (uint32_t k = 0; k < indexOf_.size(); ++k) indexOf_[k] = k;
  std::stable_sort(indexOf_.begin(), indexOf_.end(),
                   [&](uint32_t a, uint32_t b) { return texts[a].size() < texts[b].size(); });
  // One block of bytes for all: no allocation of its own for each text.
  uint64_t size = 0;
  for (const std::string& text : texts) size += text.size();
  textBytes_.reserve(size);
  textAt_.reserve(texts.size());
  lengths_.reserve(texts.size());
  counts_.reserve(texts.size());
  for (const uint32_t k : indexOf_) {
    textAt_.push_back(textBytes_.size());
    lengths_.push_back(static_cast<uint32_t>(texts[k].size()));
    counts_.push_back(CountsOf(texts[k]));
    textBytes_ += texts[k];
    std::string().swap(texts[k]);
  }
  std::vector<std::string>().swap(texts);  // before the indexes take their memory
  Build(false, threads, &bytes_);
  Build(true, threads, &pairs_);
}

ptrdiff_t Candidates::Closest(std::string_view text) const {
  Search search;
  return Closest(text, search);
}

ptrdiff_t Candidates::Closest(std::string_view text, Search& search) const {
  const uint64_t n = text.size();
  if (n == 0 || lengths_.empty()) return -1;  // an empty text has nothing in common with any
  if (search.seen.size() != lengths_.size() || ++search.round == 0) {
    search.seen.assign(lengths_.size(), 0);
    search.round = 1;
  }
  search.pattern.Reset(text);
  const Counts classes = CountsOf(text);

  // The text's tokens of both kinds, rarest first; a token no old text holds costs nothing.
  const TokenIndex* indexes[2] = {&bytes_, &pairs_};
  for (int kind = 0; kind < 2; ++kind) {
    const TokenIndex& index = *indexes[kind];
    auto& tokens = search.tokens[kind];
    tokens.clear();
    Keys(text, kind == 1, &search.keys);
    uint32_t run = 0;
    for (size_t i = 0; i < search.keys.size(); ++i) {
      const uint32_t key = search.keys[i];
      run = i > 0 && search.keys[i - 1] == key ? run + 1 : 0;
      const uint32_t token = index.base[key] + run;
      const uint64_t holders =
          token < index.base[key + 1] ? index.start[token + 1] - index.start[token] : 0;
      tokens.emplace_back(holders, token);
    }
    std::sort(tokens.begin(), tokens.end());
    search.sums[kind].assign(1, 0);
    for (const auto& [holders, token] : tokens) {
      search.sums[kind].push_back(search.sums[kind].back() + holders);
    }
  }

  Best best;
  // Tokens taken so far of each kind: a text unseen yet lacks all of them.
  uint64_t taken[2] = {0, 0};
  const uint64_t counts[2] = {search.tokens[0].size(), search.tokens[1].size()};
  for (;;) {
    // An unseen text of length m has at most min(m, n - bytes, (2n + m - pairs) / 3) in
    // common, a fraction of n + m that is largest where m meets the smaller of the other two:
    // twice that length is the smaller of 2 (n - bytes) and 2n - pairs.
    const uint64_t twice = std::min(2 * (n - taken[0]), 2 * n - taken[1]);
    if (twice * best.total < best.common * (2 * n + twice)) break;
    if (taken[0] == counts[0]) break;  // all bytes taken: what is left has nothing in common
    // Only the smaller bound counts, so the tokens of one kind will end the search: go on with
    // the kind whose tokens still needed for that hold fewer texts. The search may stop once
    // twice falls to `enough`.
    const uint64_t enough = 2 * n * best.common / (best.total - best.common) -
                            (2 * n * best.common % (best.total - best.common) == 0 ? 1 : 0);
    auto cost = [&](int kind, uint64_t needed) {
      if (needed > counts[kind]) return ~uint64_t{0};
      const std::vector<uint64_t>& sums = search.sums[kind];
      return needed > taken[kind] ? sums[needed] - sums[taken[kind]] : 0;
    };
    const uint64_t bytesNeeded = n - std::min(n, enough / 2);
    const uint64_t pairsNeeded = 2 * n - std::min(2 * n, enough);
    int kind = 0;
    const uint64_t byBytes = cost(0, bytesNeeded);
    const uint64_t byPairs = taken[1] < counts[1] ? cost(1, pairsNeeded) : ~uint64_t{0};
    if (byPairs < byBytes) kind = 1;
    // The lengths a text can have and still reach the best: at most min(n, m) in common.
    const uint64_t lowest =
        (best.common * n + (best.total - best.common) - 1) / (best.total - best.common);
    const uint64_t highest = n * (best.total - best.common) / best.common;
    const auto first = static_cast<uint32_t>(
        std::lower_bound(lengths_.begin(), lengths_.end(), std::min<uint64_t>(lowest, UINT32_MAX)) -
        lengths_.begin());
    const auto last =
        static_cast<uint32_t>(std::upper_bound(lengths_.begin(), lengths_.end(),
                                               std::min<uint64_t>(highest, UINT32_MAX)) -
                              lengths_.begin());
    if (last <= first) break;  // no length can reach the best
    // Where the next token alone holds as many texts as there are of those lengths, these are
    // looked at one after the other instead, and that ends the search: in rank order they lie
    // side by side.
    // Texts side by side are looked at far faster than those a token lists here and there, so
    // the lengths are walked once the next token holds a good part of them.
    const auto [holders, token] = search.tokens[kind][taken[kind]];
    const TokenIndex& index = *indexes[kind];
    // A token no old text holds may lie past the index: it lists nothing.
    const uint32_t* const begin = index.ranks.data() + (holders != 0 ? index.start[token] : 0);
    const uint32_t* const end = begin + holders;
    const uint32_t* at =
        std::partition_point(begin, end, [&](uint32_t rank) { return rank < first; });
    const uint64_t window = last - first;
    const auto inWindow = static_cast<uint64_t>(
        std::partition_point(at, end, [&](uint32_t rank) { return rank < last; }) - at);
    if (window <= kWindowFactor * inWindow) {
      // Every text not seen yet lacks all tokens taken.
      for (uint32_t rank = first; rank < last; ++rank) {
        if (search.seen[rank] == search.round) continue;
        const uint64_t m = lengths_[rank];
        const uint64_t total = n + m;
        const uint64_t fromPairs = 2 * n + m > taken[1] ? (2 * n + m - taken[1]) / 3 : 0;
        const uint64_t most = std::min({m, n - taken[0], fromPairs});
        if (!best.Reachable(most, total) ||
            (n < 255 &&
             !best.Reachable(std::min(most, CommonBound(classes.of, counts_[rank].of)), total))) {
          continue;
        }
        best.Offer(search.pattern.CommonLength(Text(rank), &search.scratch), total, indexOf_[rank]);
      }
      break;
    }
    if (holders != 0) {
      // Seen first here, a text lacks the tokens taken before this one; that bound holds from
      // then on as the best only grows, so a text is seen once, compared or not. The ranks come
      // in the order of length: a length is read only where it changes.
      const uint64_t bytesLeft = n - taken[0];
      const uint64_t pairsTaken = taken[1];
      uint32_t lengthEnd = 0;  // the first rank past the texts of length m
      uint64_t m = 0;
      for (; at != end; ++at) {
        const uint32_t rank = *at;
        if (rank >= lengthEnd) {
          m = lengths_[rank];
          lengthEnd = static_cast<uint32_t>(
              std::upper_bound(lengths_.begin() + rank, lengths_.end(), lengths_[rank]) -
              lengths_.begin());
        }
        const uint64_t total = n + m;
        if (m > n && !best.Reachable(n, total)) break;  // longer ones lose more
        if (search.seen[rank] == search.round) continue;
        search.seen[rank] = search.round;
        const uint64_t fromPairs = 2 * n + m > pairsTaken ? (2 * n + m - pairsTaken) / 3 : 0;
        const uint64_t most = std::min({m, bytesLeft, fromPairs});
        if (!best.Reachable(most, total) ||
            (n < 255 &&
             !best.Reachable(std::min(most, CommonBound(classes.of, counts_[rank].of)), total))) {
          continue;
        }
        best.Offer(search.pattern.CommonLength(Text(rank), &search.scratch), total, indexOf_[rank]);
      }
    }
    ++taken[kind];
  }
  return best.index;
}

std::vector<ptrdiff_t> Candidates::ClosestOfAll(const std::vector<std::string>& texts,
                                                uint32_t threads) const {
  std::vector<ptrdiff_t> closest(texts.size(), -1);
  std::atomic<size_t> next{0};
  constexpr size_t kBatch = 64;
  auto work = [&] {
    Search search;
    for (;;) {
      const size_t first = next.fetch_add(kBatch);
      if (first >= texts.size()) return;
      const size_t last = std::min(texts.size(), first + kBatch);
      for (size_t i = first; i < last; ++i) closest[i] = Closest(texts[i], search);
    }
  };
  std::vector<std::thread> workers;
  const size_t wanted = std::min<size_t>(threads, (texts.size() + kBatch - 1) / kBatch);
  for (size_t k = 1; k < wanted; ++k) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads: the rest on this one, with the same answers
    }
  }
  work();
  for (std::thread& worker : workers) worker.join();
  return closest;
}

}  // namespace text_similarity
