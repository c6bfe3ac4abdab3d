#include "game/verify.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "dict/string_dict.h"
#include "inject/lookup_batch.h"

namespace {

// The bytes of a run of differences shown in the list; the count covers the whole run.
constexpr uint64_t kShownRun = 64;

struct Region {
  uint64_t begin;
  uint64_t end;
};

std::string BytesAt(std::span<const uint8_t> image, uint64_t begin, uint64_t end) {
  end = std::min<uint64_t>(end, image.size());
  if (begin >= end) return std::string();
  return std::string(reinterpret_cast<const char*>(image.data() + begin), end - begin);
}

// The bytes of a string at offset up to its first zero, looked for in at most span bytes.
std::string StringAt(std::span<const uint8_t> image, uint64_t offset, uint64_t span) {
  const uint64_t end = std::min<uint64_t>(offset + span, image.size());
  if (offset >= end) return std::string();
  const auto* begin = image.data() + offset;
  const auto* zero = static_cast<const uint8_t*>(std::memchr(begin, 0, end - offset));
  return std::string(reinterpret_cast<const char*>(begin),
                     zero != nullptr ? static_cast<size_t>(zero - begin) : end - offset);
}

bool SameBytes(std::span<const uint8_t> a, std::span<const uint8_t> b, uint64_t begin,
               uint64_t end) {
  if (end > a.size() || end > b.size()) return false;
  return std::memcmp(a.data() + begin, b.data() + begin, end - begin) == 0;
}

class Judge {
 public:
  Judge(std::span<const uint8_t> original, std::span<const uint8_t> expected,
        std::span<const uint8_t> found, bool keep, ImageVerdict* verdict)
      : original_(original), expected_(expected), found_(found), keep_(keep), v_(*verdict) {}

  // A string that should hold want over [begin, end) (want's bytes, as many as the region
  // takes), its verdict when it does.
  void String(const VerifyPlace& place, const char* want, uint64_t end, uint32_t* verdict) {
    regions_.push_back({place.offset, end});
    const uint64_t length = end - place.offset;
    if (end <= found_.size() && std::memcmp(found_.data() + place.offset, want, length) == 0) {
      ++*verdict;
      return;
    }
    Wrong(place, std::string(want, std::strlen(want) < length ? std::strlen(want) : length),
          length);
  }
  // The same against expected's bytes there.
  void AsExpected(const VerifyPlace& place, uint64_t end) {
    regions_.push_back({place.offset, end});
    if (SameBytes(found_, expected_, place.offset, end)) {
      ++(SameBytes(expected_, original_, place.offset, end) ? v_.left : v_.translated);
      return;
    }
    Wrong(place, StringAt(expected_, place.offset, end - place.offset), end - place.offset);
  }

  // Every byte outside the strings' regions, against expected.
  void Rest() {
    const uint64_t common = std::min(expected_.size(), found_.size());
    if (expected_.size() == found_.size() &&
        std::memcmp(expected_.data(), found_.data(), common) == 0) {
      return;
    }
    if (!std::is_sorted(regions_.begin(), regions_.end(),
                        [](const Region& a, const Region& b) { return a.begin < b.begin; })) {
      std::sort(regions_.begin(), regions_.end(),
                [](const Region& a, const Region& b) { return a.begin < b.begin; });
    }
    uint64_t at = 0;
    for (const Region& region : regions_) {
      Gap(at, std::min(region.begin, common));
      at = std::max(at, region.end);
    }
    Gap(at, common);
  }

 private:
  void Wrong(const VerifyPlace& place, std::string expected, uint64_t span) {
    ++v_.wrong;
    if (v_.firstWrong < 0) v_.firstWrong = static_cast<int64_t>(place.offset);
    if (!keep_) return;
    VerifyFinding& finding = v_.findings.emplace_back();
    finding.kind = VerifyFinding::Kind::kString;
    finding.offset = place.offset;
    finding.source.assign(place.text, place.length);
    finding.expected = std::move(expected);
    // As far as the string could reach: its room with a zero, or its own text.
    finding.found = StringAt(found_, place.offset,
                             std::max({span, place.room + 1, uint64_t{place.length} + 1}));
  }

  // The runs of differing bytes in [begin, end).
  void Gap(uint64_t begin, uint64_t end) {
    if (begin >= end ||
        std::memcmp(expected_.data() + begin, found_.data() + begin, end - begin) == 0) {
      return;
    }
    for (uint64_t at = begin; at < end;) {
      if (expected_[at] == found_[at]) {
        ++at;
        continue;
      }
      uint64_t runEnd = at + 1;
      while (runEnd < end && expected_[runEnd] != found_[runEnd]) ++runEnd;
      v_.wrongBytes += runEnd - at;
      if (v_.firstWrongByte < 0) v_.firstWrongByte = static_cast<int64_t>(at);
      if (keep_) {
        VerifyFinding& finding = v_.findings.emplace_back();
        finding.kind = VerifyFinding::Kind::kBytes;
        finding.offset = at;
        const uint64_t shownEnd = std::min(runEnd, at + kShownRun);
        finding.expected = BytesAt(expected_, at, shownEnd);
        finding.found = BytesAt(found_, at, shownEnd);
      }
      at = runEnd;
    }
  }

  std::span<const uint8_t> original_;
  std::span<const uint8_t> expected_;
  std::span<const uint8_t> found_;
  bool keep_;
  ImageVerdict& v_;
  std::vector<Region> regions_;
};

}  // namespace

ImageVerdict CheckImage(std::span<const uint8_t> original, std::span<const uint8_t> expected,
                        std::span<const uint8_t> found, std::span<const VerifyPlace> places,
                        const HMRStringDict& dict, bool keepFindings) {
  ImageVerdict verdict;
  verdict.expectedSize = expected.size();
  verdict.foundSize = found.size();
  const uint64_t size = original.size();

  // Every string looked up first, a batch at a time, as the injection looks them up.
  std::vector<const DictItem*> items(places.size());
  {
    LookupBatch batch(LookupBatch::LargeFor(places.size()));
    size_t first = 0;
    auto lookUp = [&](size_t end) {
      batch.LookUp(dict);
      for (uint32_t k = 0; k < batch.Count(); ++k) items[first + k] = batch.Item(k);
      batch.Clear();
      first = end;
    };
    for (size_t i = 0; i < places.size(); ++i) {
      batch.Add(places[i].text, places[i].length);
      if (batch.Full()) lookUp(i + 1);
    }
    if (batch.Count() != 0) lookUp(places.size());
  }

  Judge judge(original, expected, found, keepFindings, &verdict);
  // Where the bytes that earlier strings own or were given end.
  uint64_t claimed = 0;
  for (size_t i = 0; i < places.size(); ++i) {
    const VerifyPlace& place = places[i];
    if (place.offset >= size) continue;  // no patch writes there
    ++verdict.strings;
    if (place.offset < claimed) {
      const uint64_t end = std::min<uint64_t>(place.offset + place.length + 1, size);
      judge.AsExpected(place, end);
      claimed = std::max(claimed, end);
      continue;
    }
    // The text with its terminator, as far as its room reaches: a text that fills its room runs
    // on into the next string's, which is judged there.
    const uint64_t ownEnd =
        std::min<uint64_t>(place.offset + std::min<uint64_t>(place.length, place.room) + 1, size);
    const DictItem* item = items[i];
    const char* original_text = reinterpret_cast<const char*>(original.data() + place.offset);
    if (item == nullptr) {
      judge.String(place, original_text, ownEnd, &verdict.left);
    } else if (item->chiLength > place.room) {
      judge.String(place, original_text, ownEnd, &verdict.refused);
    } else if (item->chiLength == 0 && SameBytes(expected, original, place.offset, ownEnd)) {
      // The layout keeps a text whose translation is empty.
      judge.String(place, original_text, ownEnd, &verdict.left);
    } else {
      const char* chi = item->chi != nullptr ? item->chi : "";
      const uint64_t end = std::min<uint64_t>(place.offset + item->chiLength + 1, size);
      judge.String(place, chi, end, &verdict.translated);
      claimed = std::max(claimed, end);
    }
    claimed = std::max(claimed, ownEnd);
  }
  judge.Rest();
  if (keepFindings) {
    std::stable_sort(
        verdict.findings.begin(), verdict.findings.end(),
        [](const VerifyFinding& a, const VerifyFinding& b) { return a.offset < b.offset; });
  }
  if (expected.size() != found.size()) {
    verdict.sizeDiffers = true;
    if (keepFindings) {
      VerifyFinding& finding = verdict.findings.emplace_back();
      finding.kind = VerifyFinding::Kind::kSize;
      finding.offset = std::min(expected.size(), found.size());
      finding.expected = std::to_string(expected.size()) + " bytes";
      finding.found = std::to_string(found.size()) + " bytes";
    }
  }
  return verdict;
}
