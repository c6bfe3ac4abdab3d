// hmrdict: sorts, checks and converts the TXT string dictionaries of hmrtext.
#include <cstdio>

#include "fileio/platform.h"
#include "tools/hmrdict_cli.h"

int main(int argc, char** argv) {
  // Before anything opens a file, which would otherwise take a closed stream's number.
  plat::OpenMissingStandardStreams();
  const plat::ArgumentVector arguments(argc, argv);
  const int status =
      hmrdict_cli::RunDictTool(arguments.Count(), arguments.Values(), stdout, stderr);
  std::fflush(stdout);
  return status;
}
