#include "package/package_unpack.h"

// Not built yet.
void UnpackPackage(const char*, const char*) {}
