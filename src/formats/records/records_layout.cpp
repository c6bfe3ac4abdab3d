// The record table as the whole-game commands know it: no key of its own, the walk of command 10
// with each field's room, and the patch of command 11.
#include <cstring>
#include <string>

#include "fileio/file_image.h"
#include "formats/layout.h"
#include "formats/records/record_inject.h"
#include "formats/records/record_layout.h"

namespace {

// A table shorter than its head, or whose last record is cut short, is one warning.
void ReportDamage(uint32_t size, Reporter& report, std::string_view shownPath) {
  if (size < kRecordTableHead) {
    report.Warning(shownPath, "shorter than the " + std::to_string(kRecordTableHead) +
                                  "-byte head of a record table: it holds no record");
    return;
  }
  const uint32_t inLast = (size - kRecordTableHead) % kRecordSize;
  if (inLast == 0) return;
  report.Warning(shownPath, "its last record is cut short: " + std::to_string(inLast) + " of its " +
                                std::to_string(kRecordSize) +
                                " bytes are in the file, and the fields past its end are empty");
}

bool WalkRecords(const uint8_t* image, uint32_t size, const LayoutValues&, LayoutPlaceSink& sink,
                 Reporter& report, std::string_view shownPath) {
  ReportDamage(size, report, shownPath);
  const uint64_t imageEnd = uint64_t{size} + kImagePadding;
  ForEachRecordField(size, [&](uint64_t offset, uint32_t field) {
    if (offset >= imageEnd) {
      sink.Place(offset, "", 0, 0);
      return;
    }
    const char* text = reinterpret_cast<const char*>(image + offset);
    const auto length = static_cast<uint32_t>(std::strlen(text));
    sink.Place(offset, text, length, offset < size ? RecordFieldRoom(field, size, offset) : 0);
  });
  return true;
}

bool PatchRecords(FileImage& image, const LayoutValues&, const HMRStringDict& dict, LogSink& log,
                  InjectCounts* counts, Reporter& report, std::string_view shownPath) {
  ReportDamage(image.size, report, shownPath);
  *counts = PatchRecordText(image.data(), image.size, dict, log);
  return true;
}

}  // namespace

extern const Layout kRecordsLayout;
const Layout kRecordsLayout{"records", {}, WalkRecords, PatchRecords, nullptr};
