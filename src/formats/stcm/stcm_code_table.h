// Command 3: the code table of an STCM script, listed for the console.
#pragma once

#include <cstdint>

#include "extract/extract_result.h"

// The table follows its mark "CODE_START_" and a zero byte: 4 unread bytes, the big-endian entry
// count C, then C entries, each a big-endian first word V and size S (header included) followed
// by S - 8 bytes of its own.
inline constexpr char kStcmCodeMark[] = "CODE_START_";  // with its zero byte: 12 bytes
inline constexpr uint32_t kStcmCodeMarkSize = sizeof kStcmCodeMark;
inline constexpr uint32_t kStcmCodeCountOffset = 16;  // from the mark
inline constexpr uint32_t kStcmCodeEntriesOffset = 20;
inline constexpr uint32_t kStcmCodeEntryHead = 8;

// Receives the listing, one number at a time; the front end prints each as a hexadecimal line.
class CodeTableSink {
 public:
  virtual ~CodeTableSink() = default;
  virtual void Listed(uint32_t value) = 0;
  // The listing is complete; the dictionary is saved after this returns (the console pauses).
  virtual void ListingEnded() {}
};

struct CodeTableListing {
  enum class Table : uint8_t {
    kNoScript,       // no magic: nothing listed
    kNoMark,         // no mark: nothing listed
    kNoCount,        // the count does not lie inside the data: nothing listed
    kComplete,       // every entry listed
    kPastData,       // an entry's head does not lie inside the data: the listing ends there
    kStalled,        // an entry of size 0 would be listed again and again: the listing ends there
    kCountTooLarge,  // more entries than the data can hold: the listing ends after that many
  };
  Table table = Table::kNoScript;
  uint32_t count = 0;   // entries the table announces
  uint32_t listed = 0;  // entries listed
  uint32_t end = 0;     // the last number listed: the offset at which the listing ended

  bool Listed() const { return table >= Table::kComplete; }
};

// Lists V and S of every entry, then the offset at which the table ends. Entries are listed while
// their V and S lie inside the data, their size moves the listing on, and no more of them have
// been listed than 8-byte heads fit in the data; the offset of the first one that is not listed
// is the last number then. Lists nothing without magic, mark or count inside the data. image
// holds size bytes.
CodeTableListing ListStcmCodeTable(const uint8_t* image, uint32_t size, CodeTableSink& sink);

// Command 3: the listing, then (after sink.ListingEnded) an empty dictionary appended to the TXT
// file. A table that cannot be listed, or only in part, is reported; without a listing nothing
// is written.
ExtractResult DumpStcmCodeTable(const char* scriptPath, const char* txtPath, CodeTableSink& sink,
                                Reporter& report);
