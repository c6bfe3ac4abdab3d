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

// The walk over a whole script in memory (WalkStcm below, from its start): hands each accepted
// entry to sink, in file order. image holds size bytes followed by at least 4 zero bytes (a
// FileImage). The walk resumes behind each entry's text area and never reads that area again, so
// a sink may rewrite the area of the entry it is handed (and of earlier ones) without changing
// which entries follow. Returns false, handing over nothing, when the image does not begin with
// the magic "STCM".
bool WalkStcmText(const uint8_t* image, uint32_t size, StcmEntrySink& sink);

// Where a walk reads a script: an image of it in memory (size bytes followed by at least 4 zero
// bytes, a FileImage), or an open file read through a window, a piece at a time (a piece larger
// than the window where an entry's area needs it), never held whole.
class StcmBytes {
 public:
  static StcmBytes Image(const uint8_t* image, uint32_t size) { return {image, size, nullptr}; }
  static StcmBytes File(FileWindow& window);

 private:
  friend uint64_t WalkStcm(const StcmBytes&, uint64_t, uint64_t, StcmEntrySink&);
  StcmBytes(const uint8_t* image, uint32_t size, FileWindow* window)
      : image_(image), size_(size), window_(window) {}
  const uint8_t* image_;
  uint32_t size_;
  FileWindow* window_;
};

// The one walk over a script's text entries, for every command that reads or writes them, over
// either kind of bytes; also for walking a script in parts: from position from
// on (the magic is not looked at), up to the first candidate marker at or past until, which is
// returned without being looked at (the size when there is none); UINT64_MAX when a read of the
// file fails. The walk's only state is the position from which it looks for its next candidate,
// so two walks that meet the same candidate go on alike: a part that begins at a candidate the
// whole walk meets hands over exactly the entries the whole walk finds from there.
uint64_t WalkStcm(const StcmBytes& bytes, uint64_t from, uint64_t until, StcmEntrySink& sink);

// Adds one entry (ENG = the text) for every text entry found in the image, in file order.
// image holds size bytes followed by at least 4 zero bytes (a FileImage). Returns false, adding
// nothing, when the image does not begin with the magic "STCM".
bool ScanStcmText(const uint8_t* image, uint32_t size, HMRStringDict& dict);

// Command 1. A script that cannot be read or lacks the magic is reported, and nothing is written.
ExtractResult ExtractStcmText(const char* scriptPath, const char* txtPath, Reporter& report);

// The reason given for an input without the magic.
inline constexpr char kNotStcmScript[] = "not an STCM script (it does not begin with \"STCM\")";
