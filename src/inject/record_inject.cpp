/*
 * Replaces the text in each record field with its dictionary translation inside a loaded copy of
 * the file, then writes that copy out whole, so that bytes outside the patched texts stay as they
 * were.
 */
#include "inject/record_inject.h"

#include <algorithm>
#include <cstring>

#include "dict/string_dict.h"
#include "extract/record_layout.h"
#include "fileio/file_image.h"

void PatchRecordText(uint8_t* image, uint32_t size, const HMRStringDict& dict, LogSink& log) {
  const uint32_t records = RecordCount(size);
  for (uint32_t record = 0; record < records; ++record) {
    for (uint32_t field = 0; field < kRecordFieldCount; ++field) {
      const uint64_t pos = RecordFieldOffset(record, field);
      if (pos >= size) break;  // a partly present last record: the rest of it is missing too
      char* text = reinterpret_cast<char*>(image + pos);
      const DictItem* item = dict.FindItem(text);
      if (item == nullptr) continue;
      const uint64_t length = std::strlen(text);
      const uint64_t chiLength = item->chiLength;
      // A field cut off by the end of the file has only the bytes left there: one that starts 10
      // bytes before the end takes a translation of at most 9, as the zero needs the tenth.
      const uint64_t room = std::min<uint64_t>(kRecordFields[field].room, size - pos);
      if (chiLength + 1 > room) {
        log.WriteLine(text, static_cast<uint32_t>(length));
        continue;
      }
      // A string that filled its room ran on into the next field; only its own part is cleared.
      const uint64_t cleared = std::min(length, room);
      std::memset(text, 0, cleared);
      // An empty translation is written too and leaves the field blank.
      if (chiLength != 0) std::memcpy(text, item->chi, chiLength);
      text[chiLength] = '\0';
    }
  }
}

void InjectRecordText(const char* gamePath, const char* dictPath, const char* outputPath) {
  FileImage image;
  if (!LoadFileImage(gamePath, &image)) return;
  HMRStringDict dict;
  dict.LoadFromTXTFileA(dictPath);
  FileLogSink log(kInjectLogPath);
  PatchRecordText(image.data(), image.size, dict, log);
  log.Flush();
  WriteWholeFile(outputPath, image.data(), image.size);
}
