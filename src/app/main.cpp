#include "app/command_line.h"
#include "fileio/platform.h"

int main(int argc, char** argv) {
  // Before anything opens a file, which would otherwise take a closed stream's number.
  plat::OpenMissingStandardStreams();
  const plat::ArgumentVector arguments(argc, argv);
  return RunCommandLine(arguments.Count(), arguments.Values());
}
