// The commands of the command line. Each area lists its own in its file (extract_commands.cpp,
// inject_commands.cpp, package_commands.cpp, ...); command_line.cpp puts the lists together,
// checks the command line and runs one command.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "fileio/outcome.h"

// Exit codes.
inline constexpr int kExitDone = 0;         // the command did its job
inline constexpr int kExitFailed = 1;       // it could not do all of it
inline constexpr int kExitCommandLine = 2;  // the command line is wrong

class CommandArgs;

struct CommandEntry {
  int number;
  int argumentCount;      // arguments after the command number, exactly
  const char* usage;      // their names, for the usage text ("FILE STRIDE START TXT")
  const char* summary;    // what the command does, one line
  uint32_t hexArguments;  // bit i set: argument i is hexadecimal, checked before run is called
  int (*run)(const CommandArgs& args);  // returns the exit code
};

// Bit of argument i in CommandEntry::hexArguments.
constexpr uint32_t HexArgument(int i) {
  return uint32_t{1} << i;
}

// The arguments of one command, as checked by the dispatcher.
class CommandArgs {
 public:
  CommandArgs(const CommandEntry& entry, const char* const* arguments)
      : entry_(entry), arguments_(arguments) {}

  const char* operator[](int i) const { return arguments_[i]; }
  // A hexadecimal argument's value (the dispatcher has checked that it is a number).
  uint32_t Hex(int i) const;
  // A command line the command itself refuses (a stride of 0): the message and the command's
  // usage line on standard error; gives kExitCommandLine.
  int Refuse(const std::string& message) const;
  // The name of argument i in the usage text ("STRIDE").
  std::string Name(int i) const;

 private:
  const CommandEntry& entry_;
  const char* const* arguments_;
};

// The exit code of a run whose problems went to report.
inline int ExitCodeOf(const Reporter& report) {
  return report.Failures() != 0 ? kExitFailed : kExitDone;
}

// "usage: hmrtext 8 FILE START LENGTH TXT OUT ALIGN" to the stream, and the full usage.
void PrintCommandUsage(std::FILE* stream, const CommandEntry& command);
void PrintUsage(std::FILE* stream);

// An option a named command takes anywhere among its arguments: a flag, or one followed by its
// value (value names it in messages: "FILE").
struct NamedOption {
  const char* name;  // "--report"
  const char* value = nullptr;
};

// A command by name ("extract-all"; "inject-all --dry-run" is a name of two words).
struct NamedCommand {
  const char* name;
  const char* usage;    // its arguments
  const char* summary;  // what it does, one line
  int argumentCount;    // after the name, exactly
  int (*run)(const char* const* arguments);
  // A command that takes options: its options, and what runs it with the arguments and the
  // options given (each name, and its value behind it), in place of run.
  std::span<const NamedOption> options = {};
  int (*runWithOptions)(const char* const* arguments,
                        std::span<const char* const> options) = nullptr;
};
std::span<const NamedCommand> GameCommands();

// Each area's commands.
std::span<const CommandEntry> ExtractCommands();
std::span<const CommandEntry> InjectCommands();
std::span<const CommandEntry> PackageCommands();
std::span<const CommandEntry> ScriptCommands();
