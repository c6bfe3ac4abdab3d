// Command 10: the eleven text fields of every record of a record table into a TXT dictionary.
#pragma once

#include <cstdint>

#include "extract/extract_result.h"
#include "extract/text_place.h"

class HMRStringDict;

// The eleven fields of every record, record by record and field by field; a field that begins
// beyond the image gives an empty string, so a partly present last record still gives eleven.
// image holds size bytes followed by 4 zero bytes (a FileImage).
void WalkRecordText(const uint8_t* image, uint32_t size, TextPlaceSink& sink);

// One entry (ENG = the field's string, Remark00 = remark) for each field of WalkRecordText.
void CollectRecordText(const uint8_t* image, uint32_t size, const char* remark,
                       HMRStringDict& dict);

ExtractResult ExtractRecordText(const char* inputPath, const char* txtPath, Reporter& report);
