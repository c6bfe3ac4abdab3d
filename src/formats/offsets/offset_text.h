// Commands 2 and 7: strings at a stride, and runs of packed strings, into a TXT dictionary.
#pragma once

#include <cstdint>

#include "extract/extract_result.h"
#include "extract/text_place.h"

class HMRStringDict;

// Both walks take an image of size bytes followed by 4 zero bytes (a FileImage), and never look
// beyond those size + 4 bytes.

// The string at position start + d for each distance d = 0, stride, 2 × stride, ... below size.
// The walk ends at the first position beyond the image; positions in the zero bytes behind the
// data give empty strings. A stride of 0 gives nothing (the caller refuses it).
void WalkStrideText(const uint8_t* image, uint32_t size, uint32_t stride, uint32_t start,
                    TextPlaceSink& sink);
// Every non-empty string that begins in [start, start + length), cut at the end of the image. A
// string that begins in the range is taken whole; runs of zero bytes give nothing.
void WalkRangeText(const uint8_t* image, uint32_t size, uint32_t start, uint32_t length,
                   TextPlaceSink& sink);

// One entry (ENG = the string there, Remark00 = remark) for each string of WalkStrideText.
void CollectStrideText(const uint8_t* image, uint32_t size, uint32_t stride, uint32_t start,
                       const char* remark, HMRStringDict& dict);

// One entry (ENG = the string, Remark00 = its file offset as "%08Xh") for each string of
// WalkRangeText.
void CollectRangeText(const uint8_t* image, uint32_t size, uint32_t start, uint32_t length,
                      HMRStringDict& dict);

// Commands 2 and 7. An input that cannot be read is reported, and nothing is written. The caller
// refuses a stride of 0; here it writes nothing.
ExtractResult ExtractStrideText(const char* inputPath, uint32_t stride, uint32_t start,
                                const char* txtPath, Reporter& report);
ExtractResult ExtractRangeText(const char* inputPath, uint32_t start, uint32_t length,
                               const char* txtPath, Reporter& report);
