#include "formats/records/record_inject.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dict/string_dict.h"
#include "fileio/file_image.h"
#include "formats/records/record_layout.h"
#include "inject/lookup_batch.h"
#include "inject/patch_in_parts.h"

namespace {

// Patches one field's string with the entry found for it (none: nothing to do). True when the
// translation was refused as too long.
bool PatchField(uint8_t* image, uint32_t size, uint64_t pos, uint32_t field, const DictItem* item,
                LogSink& log) {
  if (item == nullptr) return false;
  char* text = reinterpret_cast<char*>(image + pos);
  const uint64_t length = std::strlen(text);
  const uint64_t chiLength = item->chiLength;
  const uint64_t room = std::min<uint64_t>(kRecordFields[field].room, size - pos);
  if (chiLength + 1 > room) {
    log.Refused({text, static_cast<uint32_t>(length), pos, RecordFieldRoom(field, size, pos),
                 item->chi != nullptr ? item->chi : "", item->chiLength});
    return true;
  }
  // A string that filled its room ran on into the next field; only its own part is cleared.
  const uint64_t cleared = std::min(length, room);
  std::memset(text, 0, cleared);
  if (chiLength != 0) std::memcpy(text, item->chi, chiLength);
  text[chiLength] = '\0';
  return false;
}

}  // namespace

namespace {

// The records from first up to end of command 11's walk.
InjectCounts PatchRecordRange(uint8_t* image, uint32_t size, uint32_t first, uint32_t end,
                              const HMRStringDict& dict, LogSink& log) {
  // The fields are walked in the order of their places in the file, and a patch writes only
  // inside its own field's room: any run of fields can be looked up together.
  LookupBatch batch(
      LookupBatch::LargeFor(uint64_t{end > first ? end - first : 0} * kRecordFieldCount));
  std::vector<uint64_t> positions(batch.Capacity());
  std::vector<uint32_t> fields(batch.Capacity());
  PatchTally tally(dict);
  auto patchBatch = [&]() {
    batch.LookUp(dict);
    for (uint32_t k = 0; k < batch.Count(); ++k) {
      const DictItem* item = batch.Item(k);
      tally.Count(item, PatchField(image, size, positions[k], fields[k], item, log));
    }
    batch.Clear();
  };
  for (uint32_t record = first; record < end; ++record) {
    for (uint32_t field = 0; field < kRecordFieldCount; ++field) {
      const uint64_t pos = RecordFieldOffset(record, field);
      if (pos >= size) break;  // a partly present last record: the rest of it is missing too
      positions[batch.Count()] = pos;
      fields[batch.Count()] = field;
      batch.Add(reinterpret_cast<const char*>(image + pos));
      if (batch.Full()) patchBatch();
    }
  }
  if (batch.Count() != 0) patchBatch();
  return CountsOf(batch, tally);
}

}  // namespace

InjectCounts PatchRecordText(uint8_t* image, uint32_t size, const HMRStringDict& dict,
                             LogSink& log) {
  if (const uint32_t parts = PatchPartsFor(size); parts > 1) {
    return PatchRecordTextInParts(image, size, dict, log, EvenSplits(0, size, parts));
  }
  return PatchRecordRange(image, size, 0, RecordCount(size), dict, log);
}

InjectCounts PatchRecordTextInParts(uint8_t* image, uint32_t size, const HMRStringDict& dict,
                                    LogSink& log, const std::vector<uint64_t>& splits) {
  // A part begins at a record whose byte before it is a zero: no string of an earlier field
  // reaches into it, and a patch writes a zero at most there.
  const uint32_t records = RecordCount(size);
  std::vector<uint32_t> firsts{0};
  for (const uint64_t split : splits) {
    uint32_t first = split > kRecordTableHead
                         ? static_cast<uint32_t>(std::min<uint64_t>(
                               (split - kRecordTableHead + kRecordSize - 1) / kRecordSize, records))
                         : 0;
    for (first = std::max({first, firsts.back(), 1U}); first < records; ++first) {
      if (image[RecordFieldOffset(first, 0) - 1] == 0) break;
    }
    firsts.push_back(std::min(first, records));
  }
  firsts.push_back(records);
  return PatchInParts(
      dict, log, static_cast<uint32_t>(splits.size() + 1), [&](uint32_t part, LogSink& partLog) {
        return PatchRecordRange(image, size, firsts[part], std::max(firsts[part], firsts[part + 1]),
                                dict, partLog);
      });
}

InjectResult InjectRecordText(const char* gamePath, const char* dictPath, const char* outputPath,
                              Reporter& report) {
  return RunInjection(gamePath, dictPath, outputPath, report, PatchRecordText);
}
