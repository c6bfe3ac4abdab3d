#include "package/package_rebuild.h"

// Not built yet.
void RebuildPackage(const char*, const char*, const char*) {}
