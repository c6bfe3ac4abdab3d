/*
 * Defines two commands that read no argument and write no file.
 */
#include "extract/offset_text.h"

// Not built yet.
void ExtractStrideText(const char*, const char*, const char*, const char*) {}
void ExtractRangeText(const char*, const char*, const char*, const char*) {}
