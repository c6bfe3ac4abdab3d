#include "formats/stcm/stcm_scan.h"

#include "formats/scan_tally.h"
#include "formats/stcm/stcm_text.h"

namespace {

// A script says what it is in its first four bytes: with texts in its entries, it is one.
constexpr double kMagicBonus = 1.5;

class EntryTally final : public StcmEntrySink {
 public:
  EntryTally(const uint8_t* image, uint32_t size, const TextJudge& judge)
      : image_(image), size_(size), judge_(judge) {}
  void Entry(const StcmTextEntry& entry) override {
    // The text may run past the file into the image's zero padding; judge what lies in the file.
    const uint32_t length =
        entry.text < size_ ? judge_.TextAt(image_ + entry.text, image_ + size_) : 0;
    if (length != 0 && length == entry.textLength) {
      tally.Text(length);
    } else {
      tally.Noise();
    }
  }
  scan::PlaceTally tally;

 private:
  const uint8_t* image_;
  uint32_t size_;
  const TextJudge& judge_;
};

}  // namespace

void ScanStcm(const uint8_t* image, uint32_t size, const TextJudge& judge,
              std::vector<ScanProposal>* proposals) {
  EntryTally entries(image, size, judge);
  if (!WalkStcmText(image, size, entries)) return;
  // Scripts with a single line of text exist; the magic vouches for the rest.
  if (!entries.tally.Convincing(1, 1)) return;
  ScanProposal proposal;
  proposal.strings = entries.tally.places;
  proposal.score = entries.tally.worth * kMagicBonus;
  proposals->push_back(proposal);
}
