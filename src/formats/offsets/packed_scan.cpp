#include "formats/offsets/packed_scan.h"

#include <algorithm>
#include <cstring>

#include "formats/scan_tally.h"

namespace {

// One string of the file as the packed walk takes them: a run of non-zero bytes.
struct Piece {
  uint32_t begin;
  uint32_t length;
  bool text;
  // A text behind filler bytes inside a longer string: a run may begin with it, but a walk
  // from an earlier string takes it as part of that one.
  bool afterFiller = false;
};

// How far back in a string that is no text the end of a filler run is looked for.
constexpr uint32_t kFillerLookBack = 4096;

// Where the text behind the last run of filler bytes in [begin, end) begins, or end.
uint64_t BehindFiller(const uint8_t* image, uint64_t begin, uint64_t end) {
  const uint64_t from = end - begin > kFillerLookBack ? end - kFillerLookBack : begin;
  for (uint64_t q = end; q > from + scan::kFillerRun; --q) {
    if (scan::FillerBefore(image, q)) return q;
  }
  return end;
}

std::vector<Piece> Pieces(const uint8_t* image, uint32_t size, const TextJudge& judge) {
  std::vector<Piece> pieces;
  uint64_t p = 0;
  while (p < size) {
    if (image[p] == 0) {
      p = scan::SkipZeros(image, p, size);
      continue;
    }
    uint32_t length = judge.TextAt(image + p, image + size);
    const bool text = length != 0;
    if (!text) {
      const void* zero = std::memchr(image + p, 0, size - p);
      const uint64_t end =
          zero == nullptr ? size : static_cast<uint64_t>(static_cast<const uint8_t*>(zero) - image);
      length = static_cast<uint32_t>(end - p);
    }
    const uint64_t end = p + length;
    const uint64_t tail = text ? end : BehindFiller(image, p, end);
    if (tail < end && judge.TextAt(image + tail, image + size) == end - tail) {
      pieces.push_back({static_cast<uint32_t>(p), static_cast<uint32_t>(tail - p), false});
      pieces.push_back(
          {static_cast<uint32_t>(tail), static_cast<uint32_t>(end - tail), true, true});
    } else {
      pieces.push_back({static_cast<uint32_t>(p), length, text});
    }
    p = end + 1;
  }
  return pieces;
}

double WorthOf(const Piece& piece) {
  return piece.text ? scan::TextWorth(piece.length) : -scan::kNoiseCost;
}

// A span of pieces and the run in it worth the most together (Kadane), if any is worth anything.
struct Span {
  size_t from;
  size_t to;
  size_t first = 0;
  size_t last = 0;
  double worth = 0;
};

Span BestRun(const std::vector<Piece>& pieces, size_t from, size_t to) {
  Span span{from, to};
  double running = 0;
  size_t runFirst = from;
  for (size_t i = from; i < to; ++i) {
    if (running <= 0) {
      running = 0;
      runFirst = i;
    }
    running += WorthOf(pieces[i]);
    if (running > span.worth) {
      span.worth = running;
      span.first = runFirst;
      span.last = i;
    }
  }
  return span;
}

void Propose(const uint8_t* image, uint32_t size, const std::vector<Piece>& pieces, size_t first,
             size_t last, std::vector<ScanProposal>* proposals) {
  scan::PlaceTally tally;
  bool aligned = true;
  for (size_t i = first; i <= last; ++i) {
    if (i > first && pieces[i].afterFiller) continue;  // the string before it holds it
    if (pieces[i].text) {
      tally.Text(pieces[i].length);
    } else {
      tally.Noise();
    }
    aligned = aligned && (pieces[i].begin - pieces[first].begin) % 4 == 0;
  }
  if (!tally.Convincing()) return;
  const uint32_t start = pieces[first].begin;
  // The range ends behind the last string's zero and the zeros after it, as one reads it off a
  // dump: a string written back in its room never reaches past them.
  uint64_t end = uint64_t{pieces[last].begin} + pieces[last].length + 1;
  while (end < size && image[end] == 0) ++end;
  if (end > size) end = size;
  ScanProposal proposal;
  proposal.values[kPackedStartValue] = start;
  proposal.values[kPackedLengthValue] = end - start;
  // Strings that share their place modulo 4 each own the bytes up to the next boundary, so
  // ALIGN gives them the room they have; one string alone says nothing of it.
  proposal.values[kPackedAlignValue] = aligned && last > first ? 1 : 0;
  proposal.score = tally.worth;
  proposal.strings = tally.places;
  proposals->push_back(proposal);
}

}  // namespace

void ScanPacked(const uint8_t* image, uint32_t size, const TextJudge& judge,
                std::vector<ScanProposal>* proposals) {
  const std::vector<Piece> pieces = Pieces(image, size, judge);
  // The best run, then the best of what lies before and after it, and so on.
  std::vector<Span> open{BestRun(pieces, 0, pieces.size())};
  for (size_t proposed = 0; proposed < kPackedRunsProposed && !open.empty(); ++proposed) {
    const auto pick = std::max_element(
        open.begin(), open.end(), [](const Span& a, const Span& b) { return a.worth < b.worth; });
    if (pick->worth <= 0) break;
    const Span span = *pick;
    open.erase(pick);
    const size_t before = proposals->size();
    Propose(image, size, pieces, span.first, span.last, proposals);
    if (proposals->size() == before) break;  // the best left is not convincing
    if (span.from < span.first) open.push_back(BestRun(pieces, span.from, span.first));
    if (span.last + 1 < span.to) open.push_back(BestRun(pieces, span.last + 1, span.to));
  }
}
