// Command 12: translations written back into the text entries of an STCM script, in place.
#pragma once

#include <cstdint>

#include "inject/inject_log.h"

class HMRStringDict;

struct StcmPatchCounts {
  uint32_t entries = 0;       // text entries found, each looked up once
  uint32_t translated = 0;    // written into their areas
  uint32_t notFound = 0;      // no dictionary entry
  uint32_t untranslated = 0;  // an entry with an empty translation: left as they were
  uint32_t tooLong = 0;       // refused and reported to the log
};

// Every text entry the STCM walk finds in the unpatched image (the entries command 1 extracts,
// in the same order) is looked up; a non-empty translation that fits the entry's text area with
// a zero after it replaces the text, and zeros fill the rest of the area. The marker and the area
// size stay, so nothing else of the script moves. An area that runs past the end of the file is
// cut there, and the translation must fit in the part inside it. A translation that does not fit
// is not written; the text goes to log. image holds size bytes followed by at least 4 zero bytes
// (a FileImage); nothing at or beyond size changes. Returns false, changing nothing, when the
// image does not begin with the magic "STCM".
bool PatchStcmText(uint8_t* image, uint32_t size, const HMRStringDict& dict, LogSink& log,
                   StcmPatchCounts* counts);
