// The TXT dictionary's writer: a dictionary appended to a file as one locked, all-or-nothing step.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "dict/save_time.h"
#include "dict/string_dict.h"
#include "dict/txt_file.h"
#include "dict/txt_format.h"
#include "fileio/locked_append.h"

using namespace txt_format;

namespace {

// Record number as "%08d" (indexes stay far below 2^31: the item table is 32-bit sized).
char* PutNumber(char* out, uint32_t value) {
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int pad = count; pad < 8; ++pad) *out++ = '0';
  while (count > 0) *out++ = digits[--count];
  return out;
}

uint32_t DigitCount(uint32_t value) {
  uint32_t count = 1;
  while (value >= 10) {
    value /= 10;
    ++count;
  }
  return count < 8 ? 8 : count;
}

char* PutText(char* out, const char* text, uint32_t length) {
  if (text != nullptr && length > 0) {
    std::memcpy(out, text, length);
    out += length;
  }
  return out;
}

uint64_t WrittenLength(const char* text, uint32_t length) {
  return text != nullptr ? length : 0;
}

uint64_t RecordSize(const DictItem& item, uint32_t index) {
  return TxtRecordSize(index, WrittenLength(item.eng, item.engLength),
                       WrittenLength(item.chi, item.chiLength),
                       WrittenLength(item.remark, item.remarkLength));
}

}  // namespace

int FormatTxtHeader(char (&header)[160]) {
  const SaveTime t = TimeOfSaving();
  // The hour is shown as UTC + 8 without wrapping (08 to 31) beside the UTC date.
  return std::snprintf(header, sizeof header, "%s%s %04d-%02d-%02d %02d:%02d:%02d\r\n\r\n\r\n",
                       kTxtHeaderPrefix, "Ver.0.19", t.year, t.month, t.day, t.hour + 8, t.minute,
                       t.second);
}

uint64_t TxtRecordSize(uint32_t index, uint64_t engLength, uint64_t chiLength,
                       uint64_t remarkLength) {
  return kRecordMarkLength + DigitCount(index) + Len(kBeforeEng) + Len(kBeforeChi) +
         Len(kBeforeRemark) + Len(kRecordEnd) + engLength + chiLength + remarkLength;
}

char* PutTxtRecord(char* out, uint32_t index, const char* eng, uint32_t engLength, const char* chi,
                   uint32_t chiLength, const char* remark, uint32_t remarkLength) {
  std::memcpy(out, kRecordMark, kRecordMarkLength);
  out = PutNumber(out + kRecordMarkLength, index);
  std::memcpy(out, kBeforeEng, Len(kBeforeEng));
  out = PutText(out + Len(kBeforeEng), eng, engLength);
  std::memcpy(out, kBeforeChi, Len(kBeforeChi));
  out = PutText(out + Len(kBeforeChi), chi, chiLength);
  std::memcpy(out, kBeforeRemark, Len(kBeforeRemark));
  out = PutText(out + Len(kBeforeRemark), remark, remarkLength);
  std::memcpy(out, kRecordEnd, Len(kRecordEnd));
  return out + Len(kRecordEnd);
}

uint64_t HMRStringDict::TXTFileSize() const {
  char header[160];
  uint64_t size = static_cast<uint64_t>(FormatTxtHeader(header)) + Len(kTrailer);
  for (uint32_t i = 0; i < itemCount; ++i) size += RecordSize(itemTable[i], i);
  return size;
}

int32_t HMRStringDict::SaveToTXTFileA(const char* path) const {
  if (path == nullptr) return 0;
  const TxtAppend result = AppendTXT(path, false);
  if (result.status == TxtAppend::Status::kOutOfMemory) throw std::bad_alloc();
  if (result.status != TxtAppend::Status::kAppended) return -1;
  return static_cast<int32_t>(result.newSize - result.oldSize);
}

TxtAppend HMRStringDict::AppendToTXTFile(const char* path) const {
  try {
    return AppendTXT(path, true);
  } catch (const std::bad_alloc&) {
    TxtAppend result;
    result.status = TxtAppend::Status::kOutOfMemory;
    return result;
  }
}

TxtAppend HMRStringDict::AppendTXT(const char* path, bool judgeFirst) const {
  TxtAppend result;
  // The body's exact size. Texts loaded from a binary file may overlap, so GetTextSize does not
  // bound the sum of their lengths; sizing by what is written keeps every byte in the buffer.
  // Every allocation comes before the file is opened: a save that cannot be made leaves the file
  // as it was.
  uint64_t bodySize = 0;
  uint64_t largestRecord = 0;
  for (uint32_t i = 0; i < itemCount; ++i) {
    const uint64_t size = RecordSize(itemTable[i], i);
    bodySize += size;
    if (size > largestRecord) largestRecord = size;
  }
  if (bodySize > UINT32_MAX) {
    result.status = TxtAppend::Status::kOutOfMemory;
    return result;
  }
  char header[160];
  const auto headerLength = static_cast<uint32_t>(FormatTxtHeader(header));
  // Header, records and trailer are composed a piece at a time in one buffer that stays in the
  // cache, and each piece written as it fills: the file gets the same bytes as from one
  // file-sized block, without the cost of a fresh block as large as the file.
  constexpr uint64_t kPiece = uint64_t{2} << 20;
  const uint64_t capacity =
      std::min(bodySize, std::max(kPiece, largestRecord)) + headerLength + Len(kTrailer);
  ByteBlock buffer = AllocBytes(static_cast<size_t>(capacity));
  if (!buffer) {
    result.status = TxtAppend::Status::kOutOfMemory;
    return result;
  }

  LockedAppend file;
  OpenForAppend(path, judgeFirst, &file, &result);
  if (result.status != TxtAppend::Status::kAppended) return result;

  char* const base = reinterpret_cast<char*>(buffer.get());
  std::memcpy(base, header, headerLength);
  uint64_t used = headerLength;
  bool failed = false;
  auto flush = [&]() {
    if (used != 0 && !failed) failed = !file.Write(base, static_cast<uint32_t>(used));
    used = 0;
  };
  for (uint32_t i = 0; i < itemCount && !failed; ++i) {
    const DictItem& item = itemTable[i];
    const uint64_t recordSize = RecordSize(item, i);
    if (used + recordSize > capacity) flush();
    PutTxtRecord(base + used, i, item.eng, item.engLength, item.chi, item.chiLength, item.remark,
                 item.remarkLength);
    used += recordSize;
  }
  if (used + Len(kTrailer) > capacity) flush();
  std::memcpy(base + used, kTrailer, Len(kTrailer));
  used += Len(kTrailer);
  flush();

  if (!file.Commit()) {
    result.status =
        file.CutBackFailed() ? TxtAppend::Status::kCutBackFailed : TxtAppend::Status::kWriteFailed;
    result.reason = file.Reason();
    return result;
  }
  result.newSize = result.oldSize + file.Written();
  return result;
}
