#include "app/command_table.h"

int main(int argc, char** argv) {
  return RunCommandLine(argc, argv);
}
