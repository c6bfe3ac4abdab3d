// The command table: command numbers 1 to 11, their handlers and their arguments.
#pragma once

// Runs one command line (argv[0] is the program). Always returns 0, the process exit code.
int RunCommandLine(int argc, const char* const* argv);
