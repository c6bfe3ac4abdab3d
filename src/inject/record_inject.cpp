#include "inject/record_inject.h"

// Not built yet.
void InjectRecordText(const char*, const char*, const char*) {}
