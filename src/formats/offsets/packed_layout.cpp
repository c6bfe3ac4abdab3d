// The run of packed strings as the whole-game commands know it: START, LENGTH and ALIGN, the
// walk of command 7 with each string's room, and the patch of command 8.
#include <cstring>
#include <string>

#include "fileio/file_image.h"
#include "formats/layout.h"
#include "formats/offsets/offset_inject.h"
#include "formats/offsets/offset_text.h"
#include "formats/offsets/packed_scan.h"
#include "formats/offsets/roomed_places.h"

namespace {

// Indexes into the layout's values: the order must match kKeys below and the value constants that
// ScanPacked fills its proposals by.
enum : size_t { kStart, kLength, kAlign };

constexpr LayoutKey kKeys[] = {
    {.name = "start"},
    {.name = "length"},
    {.name = "align", .type = LayoutKey::Type::kBool, .required = false},
};

// A range that runs past the end of the file is one warning.
void ReportDamage(uint32_t size, const LayoutValues& values, Reporter& report,
                  std::string_view shownPath) {
  const uint64_t start = values[kStart];
  // Summed in 64 bits, so a large start and length do not wrap. With size 100h, start F0h and
  // length 20h end at 110h and warn; an empty range at exactly 100h does not.
  const uint64_t end = start + values[kLength];
  if (end <= size) return;
  std::string reason =
      "the range of 'start' " + HexNumber(start) + " and 'length' " + HexNumber(values[kLength]);
  reason += start >= size ? " begins at or past" : " runs past";
  reason += " the end of the file (" + ByteCount(size) + ")";
  reason += start >= size ? ": it holds no string" : ": it is cut there";
  report.Warning(shownPath, std::move(reason));
}

bool WalkPacked(const uint8_t* image, uint32_t size, const LayoutValues& values,
                LayoutPlaceSink& sink, Reporter& report, std::string_view shownPath) {
  ReportDamage(size, values, report, shownPath);
  const bool align = values[kAlign] != 0;
  // Supplies the room for each string the walk finds. With align, a string of 5 bytes spans 8 and
  // has room for 7 and a zero; without it, the room stays 5.
  RoomedPlaces rooms(sink, size, [align, size](uint32_t length, uint64_t offset) {
    return PackedRoom(length, align, size, offset);
  });
  WalkRangeText(image, size, static_cast<uint32_t>(values[kStart]),
                static_cast<uint32_t>(values[kLength]), rooms);
  return true;
}

bool PatchPacked(FileImage& image, const LayoutValues& values, const HMRStringDict& dict,
                 LogSink& log, InjectCounts* counts, Reporter& report, std::string_view shownPath) {
  ReportDamage(image.size, values, report, shownPath);
  *counts = PatchPackedText(image.data(), image.size, static_cast<uint32_t>(values[kStart]),
                            static_cast<uint32_t>(values[kLength]), values[kAlign] != 0, dict, log);
  // True even if some translations did not fit: those are reported to log, and a range past the
  // end is only a warning.
  return true;
}

}  // namespace

// A const at namespace scope has internal linkage by default; declaring it extern first lets other
// source files link to it.
extern const Layout kPackedLayout;
const Layout kPackedLayout{"packed", kKeys, WalkPacked, PatchPacked, ScanPacked};
