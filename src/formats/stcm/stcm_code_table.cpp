/*
 * Finds the code table of an STCM script by its mark and passes its numbers to a sink, entry by
 * entry. ListStcmCodeTable moves from one entry to the next by the size stored in each, and
 * records in the listing's table state how far it came. DumpStcmCodeTable turns that state into a
 * report, and goes on to save the empty dictionary if a listing was begun, even a partial one.
 */
#include "formats/stcm/stcm_code_table.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "dict/string_dict.h"
#include "fileio/byte_order.h"
#include "fileio/file_image.h"
#include "formats/stcm/stcm_text.h"

namespace {

// Offset of the first mark in the data, or -1.
int64_t FindCodeMark(const uint8_t* image, uint32_t size) {
  const uint8_t* at = image;
  const uint8_t* const end = image + size;
  while (end - at >= static_cast<ptrdiff_t>(kStcmCodeMarkSize)) {
    // The last 11 bytes are left out, since a 12-byte mark can't begin there; this also keeps the
    // memcmp below inside the data. With 20 bytes left, 9 starting positions are searched.
    const void* c =
        std::memchr(at, kStcmCodeMark[0], static_cast<size_t>(end - at) - (kStcmCodeMarkSize - 1));
    if (c == nullptr) break;
    at = static_cast<const uint8_t*>(c);
    if (std::memcmp(at, kStcmCodeMark, kStcmCodeMarkSize) == 0) return at - image;
    ++at;
  }
  return -1;
}

}  // namespace

CodeTableListing ListStcmCodeTable(const uint8_t* image, uint32_t size, CodeTableSink& sink) {
  CodeTableListing listing;
  if (size < sizeof kStcmMagic || std::memcmp(image, kStcmMagic, sizeof kStcmMagic) != 0) {
    return listing;
  }
  listing.table = CodeTableListing::Table::kNoMark;
  const int64_t mark = FindCodeMark(image, size);
  if (mark < 0) return listing;
  listing.table = CodeTableListing::Table::kNoCount;
  // For a mark at 100 the count lies at 116 and the entries begin at 120, so a size of 120 passes
  // and 119 does not.
  if (static_cast<uint64_t>(mark) + kStcmCodeEntriesOffset > size) return listing;
  const auto markOffset = static_cast<uint32_t>(mark);
  listing.count = ReadBe32(image + markOffset + kStcmCodeCountOffset);
  // Sizes may wrap the position round into the data again, so only a bound on the entries keeps
  // a damaged table from being listed for ever: never more than 8-byte heads fit in the data.
  const uint32_t most = size / kStcmCodeEntryHead;
  listing.table = CodeTableListing::Table::kComplete;
  uint32_t entry = markOffset + kStcmCodeEntriesOffset;
  for (uint32_t i = 0; i < listing.count; ++i) {
    // Added in 64 bits: an entry offset of 0xFFFFFFFC would wrap to 4 in 32 bits and pass the
    // check.
    if (uint64_t{entry} + kStcmCodeEntryHead > size) {
      listing.table = CodeTableListing::Table::kPastData;
      break;
    }
    // In 100 bytes of data most is 12, so a thirteenth entry ends the listing here even if its
    // head lies inside the data.
    if (i == most) {
      listing.table = CodeTableListing::Table::kCountTooLarge;
      break;
    }
    const uint32_t first = ReadBe32(image + entry);
    const uint32_t entrySize = ReadBe32(image + entry + 4);
    sink.Listed(first);
    sink.Listed(entrySize);
    ++listing.listed;
    // A size of 0 is accepted in the last announced entry, because nothing after it has to be
    // reached.
    if (entrySize == 0 && i + 1 < listing.count) {
      listing.table = CodeTableListing::Table::kStalled;
      break;
    }
    entry += entrySize;  // offsets are 32-bit: a size may wrap the position round
  }
  // Reached from every way out of the loop. After a stall it is the offset of the zero-size entry
  // itself, whose two numbers are already listed.
  sink.Listed(entry);
  listing.end = entry;
  return listing;
}

namespace {

// The problem a listing stands for, if any.
void ReportListing(const CodeTableListing& listing, const char* scriptPath, Reporter& report) {
  using Table = CodeTableListing::Table;
  const std::string counts = " (" + std::to_string(listing.count) + " entries announced, " +
                             std::to_string(listing.listed) + " listed)";
  switch (listing.table) {
    case Table::kNoScript:
      report.Invalid(scriptPath, kNotStcmScript);
      break;
    case Table::kNoMark:
      report.Invalid(scriptPath, "no code table (no \"CODE_START_\" mark)");
      break;
    case Table::kNoCount:
      report.Invalid(scriptPath, "code table cut off before its entry count");
      break;
    case Table::kComplete:
      break;
    case Table::kPastData:
      report.Invalid(scriptPath,
                     "damaged code table: an entry lies past the end of the file" + counts,
                     listing.end);
      break;
    case Table::kStalled:
      report.Invalid(scriptPath, "damaged code table: an entry of size 0, listing stopped" + counts,
                     listing.end);
      break;
    case Table::kCountTooLarge:
      report.Invalid(
          scriptPath,
          "damaged code table: more entries than the file can hold, listing stopped" + counts,
          listing.end);
      break;
  }
}

}  // namespace

ExtractResult DumpStcmCodeTable(const char* scriptPath, const char* txtPath, CodeTableSink& sink,
                                Reporter& report) {
  HMRStringDict dict;
  {
    // The inner block ends the image's lifetime before the dictionary is saved.
    FileImage image;
    if (!LoadFileImage(scriptPath, &image, report)) return {};
    const CodeTableListing listing = ListStcmCodeTable(image.data(), image.size, sink);
    ReportListing(listing, scriptPath, report);
    // Listed() compares the order of the enumerators: the states from kComplete on, damaged tables
    // included, go on to the save.
    if (!listing.Listed()) return {};
    sink.ListingEnded();
  }
  // The dictionary never gets an entry; it is saved only after the key press.
  return SaveExtracted(dict, txtPath, report);
}
