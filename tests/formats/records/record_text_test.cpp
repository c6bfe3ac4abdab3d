// Command 10: the eleven text fields of every record of a record table.

#include "formats/records/record_text.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "extract/extract_test_helpers.h"
#include "formats/records/record_layout.h"

namespace {

using namespace testing_support;
using namespace extract_test;

constexpr char kInput[] = "data/table.bin";

// A table of whole records: a head of 'H' bytes, every byte outside the field texts '#', and in
// field f (1 to 11) of record r the text "r<r>f<f>" with its terminator.
Bytes Table(uint32_t records) {
  Bytes file(kRecordTableHead + kRecordSize * records, '#');
  std::fill(file.begin(), file.begin() + kRecordTableHead, 'H');
  for (uint32_t r = 0; r < records; ++r) {
    for (uint32_t f = 0; f < kRecordFieldCount; ++f) {
      const Bytes text = "r" + std::to_string(r) + "f" + std::to_string(f + 1) + '\0';
      file.replace(RecordFieldOffset(r, f), text.size(), text);
    }
  }
  return file;
}

std::vector<Bytes> FieldTexts(uint32_t records) {
  std::vector<Bytes> texts;
  for (uint32_t r = 0; r < records; ++r) {
    for (uint32_t f = 1; f <= kRecordFieldCount; ++f) {
      texts.push_back("r" + std::to_string(r) + "f" + std::to_string(f));
    }
  }
  return texts;
}

Bytes RunOn(const Bytes& file) {
  TempDir dir;
  WriteFile(dir / kInput, file);
  const RunResult run = RunHmrtextInProcess({"10", kInput, "out.txt"}, dir.path());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "");
  return ReadFile(dir / "out.txt");
}

TEST(RecordTextCommand, MakesElevenEntriesPerRecordInFieldOrder) {
  const Bytes file = Table(2);
  ASSERT_EQ(file.size(), 780u + 1136u * 2);
  // Field 1 of record 0 at 780, field 1 of record 1 (the twelfth entry) at 1916.
  ASSERT_EQ(file.substr(780, 5), B("r0f1\0"));
  ASSERT_EQ(file.substr(1916, 5), B("r1f1\0"));
  EXPECT_EQ(RunOn(file), Txt(WithRemark(FieldTexts(2), kInput)));
}

TEST(RecordTextCommand, SavesAnEmptyDictionaryForAFileWithoutRecords) {
  for (const uint32_t size : {0u, 1u, 779u, 780u}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(RunOn(Bytes(size, 'H')), Txt({}));
  }
}

TEST(RecordTextCommand, GivesElevenEntriesForAPartlyPresentLastRecord) {
  const std::vector<Bytes> empty(kRecordFieldCount, "");
  {
    SCOPED_TRACE("one byte of the record");
    std::vector<Bytes> texts = empty;
    texts[0] = "A";  // ends in the zero bytes behind the file
    EXPECT_EQ(RunOn(Bytes(780, 'H') + "A"), Txt(WithRemark(texts, kInput)));
  }
  {
    SCOPED_TRACE("fields 1 to 3 present, the third cut by the end of the file");
    Bytes file = Table(1);
    Bytes partial(98, '#');
    partial.replace(0, 3, B("p1\0"));
    partial.replace(32, 3, B("p2\0"));
    partial.replace(96, 2, "xy");
    file += partial;
    std::vector<Bytes> texts = FieldTexts(1);
    texts.insert(texts.end(), {"p1", "p2", "xy"});
    texts.insert(texts.end(), 8, "");
    EXPECT_EQ(RunOn(file), Txt(WithRemark(texts, kInput)));
  }
}

TEST(RecordTextCommand, AFieldFillingItsRoomRunsOnIntoTheNext) {
  Bytes file = Table(2);
  file.replace(RecordFieldOffset(0, 0), 32, Bytes(32, 'a'));     // field 1 up to field 2
  file.replace(RecordFieldOffset(0, 10), 140, Bytes(140, 'z'));  // field 11 up to record 1
  std::vector<Bytes> texts = FieldTexts(2);
  texts[0] = Bytes(32, 'a') + "r0f2";
  texts[10] = Bytes(140, 'z') + "r1f1";
  EXPECT_EQ(RunOn(file), Txt(WithRemark(texts, kInput)));
}

TEST(RecordTextCommand, EmptyFieldsStillGiveEntries) {
  Bytes file = Table(1);
  file[RecordFieldOffset(0, 1)] = '\0';
  file[RecordFieldOffset(0, 10)] = '\0';
  std::vector<Bytes> texts = FieldTexts(1);
  texts[1] = "";
  texts[10] = "";
  EXPECT_EQ(RunOn(file), Txt(WithRemark(texts, kInput)));
}

TEST(RecordTextCommand, SecondRunLandsBehindTheFirst) {
  TempDir dir;
  WriteFile(dir / kInput, Table(1));
  RunHmrtextInProcess({"10", kInput, "out.txt"}, dir.path());
  RunHmrtextInProcess({"10", kInput, "out.txt"}, dir.path());
  const Bytes once = Txt(WithRemark(FieldTexts(1), kInput));
  EXPECT_EQ(ReadFile(dir / "out.txt"), once + once);
}

TEST(RecordTextCommand, WritesNothingForAMissingInput) {
  TempDir dir;
  const RunResult run = RunHmrtextInProcess({"10", "table.bin", "out.txt"}, dir.path());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(ListFilesRecursive(dir.path()), std::vector<std::string>{});
}

// Every size from one byte of a record up to a whole one: the fields cut off by the end of the
// data, in the zero bytes behind it or beyond the image, give empty entries, never a read past
// the image.
TEST(RecordTextFields, CutRecordsGiveElevenEntriesAndStayInsideTheImage) {
  const Bytes whole = Table(1);
  for (uint32_t size = 781; size <= whole.size(); ++size) {
    const Bytes image = Image(whole.substr(0, size));
    HMRStringDict dict;
    CollectRecordText(Data(image), size, "t", dict);
    ASSERT_EQ(dict.ItemCount(), kRecordFieldCount) << size;
    for (uint32_t f = 0; f < kRecordFieldCount; ++f) {
      const uint64_t at = RecordFieldOffset(0, f);
      const Bytes expected = at < size ? Bytes(image.c_str() + at) : "";
      ASSERT_EQ(Bytes(dict.Item(f).eng, dict.Item(f).engLength), expected) << size << " " << f;
    }
  }
}

}  // namespace
