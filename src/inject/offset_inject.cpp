#include "inject/offset_inject.h"

// Not built yet.
void InjectStrideText(const char*, const char*, const char*, const char*, const char*) {}
void InjectPackedText(const char*, const char*, const char*, const char*, const char*, const char*) {}
