// The path under which both loaders read a dictionary and keep it for a reload.
#pragma once

#include <string>

namespace dict_internal {

// A name with a backslash, or one the platform calls absolute, is taken as it is; any other is
// joined to the current directory with a backslash. Throws std::bad_alloc.
std::string DictionaryPath(const char* name);

}  // namespace dict_internal
