// The command line of hmrdict: reads the arguments, runs the command cores (dict/dict_commands.h,
// exchange/exchange_commands.h) and says what happened, on out for reports and on err for
// problems, one line each.
#pragma once

#include <cstdio>

namespace hmrdict_cli {

// argv[0] is the program. Returns the exit status.
int RunDictTool(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

}  // namespace hmrdict_cli
