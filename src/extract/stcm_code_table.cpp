#include "extract/stcm_code_table.h"

// Not built yet.
void DumpStcmCodeTable(const char*, const char*) {}
