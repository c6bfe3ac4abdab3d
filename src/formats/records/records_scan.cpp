#include "formats/records/records_scan.h"

#include "formats/records/record_layout.h"
#include "formats/scan_tally.h"

namespace {

// A layout of fixed places that explains the same texts as a run of packed strings says more
// about the file, so it is preferred to one.
constexpr double kFixedFieldsBonus = 1.2;

}  // namespace

void ScanRecords(const uint8_t* image, uint32_t size, const TextJudge& judge,
                 std::vector<ScanProposal>* proposals) {
  const uint32_t count = RecordCount(size);
  if (count == 0) return;
  scan::PlaceTally tally;
  for (uint32_t record = 0; record < count; ++record) {
    for (uint32_t field = 0; field < kRecordFieldCount; ++field) {
      scan::JudgePlace(image, size, RecordFieldOffset(record, field), judge, &tally);
    }
  }
  if (!tally.Convincing()) return;
  ScanProposal proposal;
  proposal.strings = tally.places;
  // A table cut short in its last record is less likely one.
  const bool whole = (uint64_t{size} - kRecordTableHead) % kRecordSize == 0;
  proposal.score = tally.worth * (whole ? kFixedFieldsBonus : 1.0);
  proposals->push_back(proposal);
}
