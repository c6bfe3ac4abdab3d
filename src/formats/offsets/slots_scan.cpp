#include "formats/offsets/slots_scan.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "formats/scan_tally.h"

namespace {

// Fixed places that explain the texts a packed run would say more about the file.
constexpr double kFixedPlacesBonus = 1.1;
// An empty slot is no evidence against a stride, but a stride half the true one finds every
// other slot empty: a little cost tells them apart.
constexpr double kEmptyCost = 0.25;
// The first slot may follow a head's bytes without a zero between: then its text is taken
// for the table's first when it is longer than the few bytes a head's numbers read as.
constexpr double kHeadTextCost = 2;
// The strides are guessed from the distances between the first texts of the file, each to the
// next few.
constexpr size_t kSampledTexts = 1 << 14;
constexpr size_t kNeighbours = 8;
constexpr size_t kStridesTried = 6;
// A stride whose first places are mostly noise is no table's: the whole walk is spared.
constexpr size_t kTriedPlaces = 1024;

// The texts that begin after a zero byte (or at the start), in file order: where, how long.
std::vector<std::pair<uint32_t, uint32_t>> SampleTexts(const uint8_t* image, uint32_t size,
                                                       const TextJudge& judge) {
  std::vector<std::pair<uint32_t, uint32_t>> texts;
  uint64_t p = 0;
  while (p < size && texts.size() < kSampledTexts) {
    if (image[p] == 0) {
      p = scan::SkipZeros(image, p, size);
      continue;
    }
    const uint32_t length = judge.TextAt(image + p, image + size);
    if (length != 0) {
      texts.emplace_back(static_cast<uint32_t>(p), length);
      p += length + 1;
      continue;
    }
    // Past the rest of this string: the next candidate follows a zero.
    const void* zero = std::memchr(image + p, 0, size - p);
    p = zero == nullptr ? size : static_cast<uint64_t>(static_cast<const uint8_t*>(zero) - image);
  }
  return texts;
}

struct Candidate {
  uint32_t stride = 0;
  uint32_t start = 0;
  scan::PlaceTally tally;
  double score = 0;
};

// The slot walk of one stride and phase: the start (a place of that phase) from which on the
// walk is worth the most, the earliest of equals, and the tally from there.
Candidate BestStart(const uint8_t* image, uint32_t size, uint32_t stride, uint32_t phase,
                    const TextJudge& judge) {
  // Each place judged within the table, and as its first place, which may follow a head.
  std::vector<scan::PlaceTally> places;
  std::vector<scan::PlaceTally> firsts;
  places.reserve(size / stride + 1);
  for (uint64_t p = phase; p < size; p += stride) {
    scan::PlaceTally one;
    scan::JudgePlace(image, size, p, judge, &one);
    places.push_back(one);
    scan::PlaceTally first;
    if (one.noise != 0) scan::JudgePlace(image, size, p, judge, &first, true);
    firsts.push_back(one.noise != 0 ? first : one);
  }
  // From the end: the start from which on the walk is worth the most.
  Candidate best;
  best.stride = stride;
  scan::PlaceTally suffix;  // of the places behind i
  double bestWorth = 0;
  size_t bestIndex = places.size();
  for (size_t i = places.size(); i-- > 0;) {
    // A text right behind the bytes of a head must say more than a few bytes of it would.
    const scan::PlaceTally& first = firsts[i];
    // At the start of the file nothing can stand before the table: any text there is its first.
    const double firstWorth = places[i].noise != 0                ? first.worth - kHeadTextCost
                              : phase + uint64_t{stride} * i == 0 ? std::max(first.worth, 1.0)
                                                                  : first.worth;
    if (first.texts != 0 && firstWorth > 0 && suffix.worth + firstWorth >= bestWorth) {
      bestWorth = suffix.worth + firstWorth;
      bestIndex = i;
      best.tally = suffix;
      best.tally.places += first.places;
      best.tally.texts += first.texts;
      best.tally.worth += first.worth;
    }
    suffix.places += places[i].places;
    suffix.texts += places[i].texts;
    suffix.empties += places[i].empties;
    suffix.noise += places[i].noise;
    suffix.worth += places[i].worth;
  }
  if (bestIndex == places.size()) return best;
  // A table's first slots may be empty: the zero bytes before its first text are its slots.
  while (bestIndex > 0 && places[bestIndex - 1].empties == 1) {
    --bestIndex;
    best.tally.Empty();
  }
  best.start = static_cast<uint32_t>(phase + uint64_t{stride} * bestIndex);
  // The walk goes on for size bytes from the start: places in the zero bytes behind the file
  // are handed over empty.
  for (uint64_t d = uint64_t{stride} * (places.size() - bestIndex); d < size; d += stride) {
    if (best.start + d >= uint64_t{size} + 4) break;
    best.tally.Empty();
  }
  best.score = (best.tally.worth - kEmptyCost * best.tally.empties) * kFixedPlacesBonus;
  return best;
}

// Whether the places of a stride from the first sampled text of its phase on look like a table
// at all, before the whole walk is judged.
bool Promising(const uint8_t* image, uint32_t size, uint32_t stride, uint32_t phase,
               const std::vector<std::pair<uint32_t, uint32_t>>& texts, const TextJudge& judge) {
  uint64_t from = phase;
  for (const auto& text : texts) {
    if (text.first % stride == phase) {
      from = text.first;
      break;
    }
  }
  scan::PlaceTally tally;
  for (uint64_t p = from, n = 0; p < size && n < kTriedPlaces; p += stride, ++n) {
    scan::JudgePlace(image, size, p, judge, &tally);
  }
  return tally.texts >= 3 && tally.noise * 4 <= tally.texts;
}

}  // namespace

void ScanSlots(const uint8_t* image, uint32_t size, const TextJudge& judge,
               std::vector<ScanProposal>* proposals) {
  const std::vector<std::pair<uint32_t, uint32_t>> texts = SampleTexts(image, size, judge);
  if (texts.size() < 3) return;
  // The distance to the next text finds the stride of a table with few empty slots; to the next
  // few texts, that of one with many (or with more than a text in a slot) among its multiples.
  std::unordered_map<uint32_t, uint32_t> nearest;
  std::unordered_map<uint32_t, uint32_t> distances;
  for (size_t i = 0; i < texts.size(); ++i) {
    for (size_t j = i + 1; j < texts.size() && j <= i + kNeighbours; ++j) {
      const uint32_t d = texts[j].first - texts[i].first;
      if (d > kSlotsLargestStride) break;
      if (d < kSlotsSmallestStride) continue;
      ++distances[d];
      if (j == i + 1) ++nearest[d];
    }
  }
  std::vector<uint32_t> strides;
  auto takeTop = [&strides](const std::unordered_map<uint32_t, uint32_t>& counts, size_t n) {
    std::vector<std::pair<uint32_t, uint32_t>> ranked(counts.begin(), counts.end());
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
      return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    for (size_t k = 0; k < ranked.size() && k < n; ++k) {
      if (ranked[k].second >= 2 &&
          std::find(strides.begin(), strides.end(), ranked[k].first) == strides.end()) {
        strides.push_back(ranked[k].first);
      }
    }
  };
  takeTop(nearest, kStridesTried);
  takeTop(distances, kStridesTried / 2);
  std::vector<Candidate> found;
  for (const uint32_t stride : strides) {
    // The phase most of the sampled texts share for this stride.
    std::unordered_map<uint32_t, uint32_t> phases;
    for (const auto& text : texts) ++phases[text.first % stride];
    uint32_t phase = 0;
    uint32_t most = 0;
    for (const auto& [p, n] : phases) {
      if (n > most || (n == most && p < phase)) {
        phase = p;
        most = n;
      }
    }
    if (!Promising(image, size, stride, phase, texts, judge)) continue;
    Candidate candidate = BestStart(image, size, stride, phase, judge);
    if (!candidate.tally.Convincing() || candidate.score <= 0) continue;
    found.push_back(candidate);
  }
  for (const Candidate& c : found) {
    ScanProposal proposal;
    proposal.values[kSlotsStrideValue] = c.stride;
    proposal.values[kSlotsStartValue] = c.start;
    proposal.score = c.score;
    proposal.strings = c.tally.places;
    proposals->push_back(proposal);
  }
}
