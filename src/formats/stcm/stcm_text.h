// Command 1: the text entries of an STCM script into a TXT dictionary.
#pragma once

#include <cstdint>

#include "extract/extract_result.h"

class FileWindow;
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

// A part of that walk, for walking a script in pieces: from position from on (the magic is not
// looked at), up to the first candidate marker at or past until, which is returned without
// being looked at (size when there is none). The walk's only state is the position from which
// it looks for its next candidate, so two walks that meet the same candidate go on alike: a
// piece that begins at a candidate the whole walk meets hands over exactly the entries the
// whole walk finds from there.
uint64_t WalkStcmTextFrom(const uint8_t* image, uint32_t size, uint64_t from, uint64_t until,
                          StcmEntrySink& sink);

// The walk over a piece of a file held in memory, for walking a file read a window at a time:
// data holds the file's bytes from base to base + length and, when that reaches the end of the
// file, 4 zero bytes behind them.
struct StcmPiece {
  const uint8_t* data;
  uint64_t base;
  uint64_t length;
  uint64_t fileSize;
};
// WalkStcmTextFrom over the piece's bytes. When a candidate needs bytes past the piece (its head,
// or the rest of a text area in which no zero has shown up yet), sets *needMore and returns the
// position from which a piece that holds more goes on: the walk then continues alike when
// called again from there. Otherwise returns as WalkStcmTextFrom does, with *needMore false.
uint64_t WalkStcmPiece(const StcmPiece& piece, uint64_t from, uint64_t until, StcmEntrySink& sink,
                       bool* needMore);

// WalkStcmTextFrom over an open file read through window, a piece at a time (a piece larger
// than the window where an entry's area needs it). UINT64_MAX when a read fails.
uint64_t WalkStcmFile(FileWindow& window, uint64_t from, uint64_t until, StcmEntrySink& sink);

// Adds one entry (ENG = the text) for every text entry found in the image, in file order.
// image holds size bytes followed by at least 4 zero bytes (a FileImage). Returns false, adding
// nothing, when the image does not begin with the magic "STCM".
bool ScanStcmText(const uint8_t* image, uint32_t size, HMRStringDict& dict);

// Command 1. A script that cannot be read or lacks the magic is reported, and nothing is written.
ExtractResult ExtractStcmText(const char* scriptPath, const char* txtPath, Reporter& report);

// The reason given for an input without the magic.
inline constexpr char kNotStcmScript[] = "not an STCM script (it does not begin with \"STCM\")";
