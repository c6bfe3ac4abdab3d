#include "extract/stcm_text.h"

// Not built yet.
void ExtractStcmText(const char*, const char*) {}
