// The record-table layout shared by extraction (command 10) and injection (command 11): a
// 780-byte head, then 1136-byte records of eleven zero-terminated text fields each.
#pragma once

#include <array>
#include <cstdint>

inline constexpr uint32_t kRecordTableHead = 780;
inline constexpr uint32_t kRecordSize = 1136;
inline constexpr uint32_t kRecordFieldCount = 11;

struct RecordField {
  uint32_t offset;  // in the record
  uint32_t room;    // distance to the next field (the last one: to the end of the record)
};

inline constexpr std::array<RecordField, kRecordFieldCount> kRecordFields{{
    {0, 32},
    {32, 64},
    {96, 368},
    {464, 76},
    {540, 76},
    {616, 76},
    {692, 76},
    {768, 76},
    {844, 76},
    {920, 76},
    {996, 140},
}};

// Records in a file of this size; a last record counts as soon as one byte of it is there.
inline constexpr uint32_t RecordCount(uint32_t fileSize) {
  return fileSize <= kRecordTableHead ? 0 : (fileSize - kRecordTableHead - 1) / kRecordSize + 1;
}

// File offset of a field; 64-bit so that no record number can wrap it.
inline constexpr uint64_t RecordFieldOffset(uint32_t record, uint32_t field) {
  return kRecordTableHead + uint64_t{kRecordSize} * record + kRecordFields[field].offset;
}

// Calls place(offset, field) for the eleven fields of every record, record by record and field
// by field (a partly present last record's fields past the end of the file too).
template <typename Place>
void ForEachRecordField(uint32_t fileSize, const Place& place) {
  const uint32_t count = RecordCount(fileSize);
  for (uint32_t record = 0; record < count; ++record) {
    for (uint32_t field = 0; field < kRecordFieldCount; ++field) {
      place(RecordFieldOffset(record, field), field);
    }
  }
}

// The longest translation, in bytes, that command 11 writes into the field at pos < fileSize:
// the distance to the next field, cut at the end of the file, less the terminating zero.
inline constexpr uint64_t RecordFieldRoom(uint32_t field, uint32_t fileSize, uint64_t pos) {
  const uint64_t room = kRecordFields[field].room;
  return (room < fileSize - pos ? room : fileSize - pos) - 1;
}
