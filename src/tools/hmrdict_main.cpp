// hmrdict: sorts, checks and converts the TXT string dictionaries of hmrtext.
#include <cstdio>

#include "tools/hmrdict_cli.h"

int main(int argc, char** argv) {
  const int status = hmrdict_cli::RunDictTool(argc, argv, stdout, stderr);
  std::fflush(stdout);
  return status;
}
