// The command line: one command per run.
#pragma once

// Runs one command line (argv[0] is the program) and gives the process exit code: 0 the command
// did its job, 1 it could not do all of it, 2 the command line is wrong. --help, -h and help
// print the usage, --version the version.
int RunCommandLine(int argc, const char* const* argv);
