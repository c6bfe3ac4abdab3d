// The slot table as the whole-game commands know it: STRIDE and START, the walk of command 2
// with each slot's room, and the patch of command 6.
#include <cstring>
#include <string>

#include "fileio/file_image.h"
#include "formats/layout.h"
#include "formats/offsets/offset_inject.h"
#include "formats/offsets/offset_text.h"
#include "formats/offsets/roomed_places.h"
#include "formats/offsets/slots_scan.h"

namespace {

enum : size_t { kStride, kStart };

constexpr LayoutKey kKeys[] = {
    {.name = "stride", .minimum = 1, .belowMinimum = "the walk would never move on"},
    {.name = "start"},
};

// A first slot at or past the end of the file is one warning.
void ReportDamage(uint32_t size, const LayoutValues& values, Reporter& report,
                  std::string_view shownPath) {
  if (values[kStart] < size) return;
  report.Warning(shownPath, "'start' " + HexNumber(values[kStart]) +
                                " lies at or past the end of the file (" + ByteCount(size) +
                                "): no slot of it is in the file");
}

bool WalkSlots(const uint8_t* image, uint32_t size, const LayoutValues& values,
               LayoutPlaceSink& sink, Reporter& report, std::string_view shownPath) {
  ReportDamage(size, values, report, shownPath);
  const auto stride = static_cast<uint32_t>(values[kStride]);
  RoomedPlaces rooms(sink, size, [stride, size](uint32_t length, uint64_t offset) {
    return SlotRoom(length, stride, size, offset);
  });
  WalkStrideText(image, size, stride, static_cast<uint32_t>(values[kStart]), rooms);
  return true;
}

bool PatchSlots(FileImage& image, const LayoutValues& values, const HMRStringDict& dict,
                LogSink& log, InjectCounts* counts, Reporter& report, std::string_view shownPath) {
  ReportDamage(image.size, values, report, shownPath);
  *counts = PatchStrideText(image.data(), image.size, static_cast<uint32_t>(values[kStride]),
                            static_cast<uint32_t>(values[kStart]), dict, log);
  return true;
}

}  // namespace

extern const Layout kSlotsLayout;
const Layout kSlotsLayout{"slots", kKeys, WalkSlots, PatchSlots, ScanSlots};
