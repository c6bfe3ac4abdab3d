// Command 1: the text entries of an STCM script into a TXT dictionary.
#pragma once

#include <cstdint>

#include "extract/extract_result.h"

class HMRStringDict;

// An STCM text entry: the marker 00 00 00 01, the big-endian size L of its text area, then L
// bytes holding the text, its zero terminator and zero padding up to a multiple of 4.
inline constexpr uint8_t kStcmMagic[4] = {'S', 'T', 'C', 'M'};
inline constexpr uint32_t kStcmEntryHead = 8;  // marker and L

// One text entry the walk accepted: where its text area begins, the text's length (its bytes up
// to the first zero, at the latest the image's zero padding) and the area size L. The area may
// run past the end of the file when the text does.
struct StcmTextEntry {
  uint32_t text;
  uint32_t textLength;
  uint32_t area;
};

class StcmEntrySink {
 public:
  virtual ~StcmEntrySink() = default;
  virtual void Entry(const StcmTextEntry& entry) = 0;
};

// The one walk over a script's text entries, for every command that reads or writes them: hands
// each accepted entry to sink, in file order. image holds size bytes followed by at least 4 zero
// bytes (a FileImage). The walk resumes behind each entry's text area and never reads that area
// again, so a sink may rewrite the area of the entry it is handed (and of earlier ones) without
// changing which entries follow. Returns false, handing over nothing, when the image does not
// begin with the magic "STCM".
bool WalkStcmText(const uint8_t* image, uint32_t size, StcmEntrySink& sink);

// Adds one entry (ENG = the text) for every text entry found in the image, in file order.
// image holds size bytes followed by at least 4 zero bytes (a FileImage). Returns false, adding
// nothing, when the image does not begin with the magic "STCM".
bool ScanStcmText(const uint8_t* image, uint32_t size, HMRStringDict& dict);

// Command 1. A script that cannot be read or lacks the magic is reported, and nothing is written.
ExtractResult ExtractStcmText(const char* scriptPath, const char* txtPath, Reporter& report);

// The reason given for an input without the magic.
inline constexpr char kNotStcmScript[] = "not an STCM script (it does not begin with \"STCM\")";
