#include "extract/record_text.h"

// Not built yet.
void ExtractRecordText(const char*, const char*) {}
