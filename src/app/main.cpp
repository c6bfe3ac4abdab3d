/*
 * Passes the command line to RunCommandLine and returns its result as exit code.
 */
#include "app/command_line.h"
#include "fileio/platform.h"

int main(int argc, char** argv) {
  const plat::ArgumentVector arguments(argc, argv);
  return RunCommandLine(arguments.Count(), arguments.Values());
}
