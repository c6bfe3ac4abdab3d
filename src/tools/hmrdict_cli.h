// The command line of hmrdict: reads the arguments, runs the dictionary cores of src/dict and
// says what happened, on out for reports and on err for problems.
#pragma once

#include <cstdio>

namespace hmrdict_cli {

// argv[0] is the program. Returns the exit status.
int RunDictTool(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

}  // namespace hmrdict_cli
