#include "package/package_splice.h"

// Not built yet.
void SpliceTail(const char*, const char*, const char*) {}
