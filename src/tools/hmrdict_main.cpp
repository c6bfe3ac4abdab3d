// hmrdict: sorts, checks and converts the TXT string dictionaries of hmrtext.
#include <cstdio>

#include "dict/dict_tools.h"

int main(int argc, char** argv) {
  const int status = dict_tools::RunDictTool(argc, argv, stdout, stderr);
  std::fflush(stdout);
  return status;
}
