// The scan for record tables.

#include "formats/records/records_scan.h"

#include <gtest/gtest.h>

#include "formats/records/record_layout.h"
#include "formats/scan_helpers.h"

namespace {

using namespace testing_support;
using scan_test::Numbers;
using scan_test::Scan;

Bytes RecordTable(uint32_t records, const Bytes& head) {
  Bytes table = head;
  // The zero fill ends every text written below and leaves the skipped fields as empty strings.
  table.resize(kRecordTableHead + size_t{records} * kRecordSize, '\0');
  for (uint32_t r = 0; r < records; ++r) {
    // Six of the eleven fields get text: 0, 2, 4, 6, 8 and 10.
    for (uint32_t f = 0; f < kRecordFieldCount; f += 2) {
      const Bytes text = "Field " + std::to_string(f) + " of record " + std::to_string(r);
      table.replace(RecordFieldOffset(r, f), text.size(), text);
    }
  }
  return table;
}

TEST(RecordsScan, ATableOfTextFieldsButNotOtherBytes) {
  // 195 numbers of 4 bytes fill the 780-byte head exactly.
  const std::vector<ScanProposal> found = Scan(ScanRecords, RecordTable(3, Numbers(195)));
  ASSERT_EQ(found.size(), 1u);
  // 3 records of 11 fields: the 15 empty ones count beside the 18 with text.
  EXPECT_EQ(found[0].strings, 33u);

  // The same texts packed one after the other: no field begins with one.
  Bytes packed = Numbers(195);
  for (int i = 0; i < 30; ++i) packed += "Field " + std::to_string(i) + B("\0");
  packed.resize(kRecordTableHead + 2 * kRecordSize, '\0');
  EXPECT_TRUE(Scan(ScanRecords, packed).empty());
  // 8000 bytes have room for six whole records, so size alone does not rule this out.
  EXPECT_TRUE(Scan(ScanRecords, Numbers(2000)).empty());
  // Readable bytes, but the data ends where record 0 would begin.
  EXPECT_TRUE(Scan(ScanRecords, Bytes(kRecordTableHead, 'a')).empty());
}

}  // namespace
