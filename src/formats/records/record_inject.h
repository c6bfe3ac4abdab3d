// Command 11: translations written back into the text fields of a record table.
#pragma once

#include <cstdint>
#include <vector>

#include "inject/inject_log.h"
#include "inject/inject_result.h"

class HMRStringDict;

// Command 11 (see RunInjection).
InjectResult InjectRecordText(const char* gamePath, const char* dictPath, const char* outputPath,
                              Reporter& report);

// Replaces every text field of every record by its translation, field after field, each lookup
// reading the image as patched so far. image holds size bytes followed by at least one zero
// byte. A translation is written only when it and its zero fit in the field's room (the distance
// to the next field, cut at the end of the file); otherwise the field stays and goes to log.
// Fields that begin at or beyond size are skipped.
InjectCounts PatchRecordText(uint8_t* image, uint32_t size, const HMRStringDict& dict,
                             LogSink& log);
// The same in parts on several threads (which the above does for large inputs), a part from each
// split (ascending) on: from the first record at or past it whose byte before it is a zero. The
// outcome is that of one walk.
InjectCounts PatchRecordTextInParts(uint8_t* image, uint32_t size, const HMRStringDict& dict,
                                    LogSink& log, const std::vector<uint64_t>& splits);
