// The commands of the command line. Each area lists its own in its file (extract_commands.cpp,
// inject_commands.cpp, package_commands.cpp, ...); command_line.cpp puts the lists together,
// checks the command line and runs one command.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
// value. The line for a missing value is "inject-all: --report needs its FILE" unless missing
// says another.
struct NamedOption {
  const char* name;               // "--report"
  const char* value = nullptr;    // its value's name ("FILE"); null: a flag
  const char* missing = nullptr;  // the line when its value is missing
  const char* empty = nullptr;    // the line when its value is empty; null: an empty one is taken
  bool once = false;              // given twice is a wrong command line
  bool joined = false;            // the value may also follow '=' ("--encoding=936")
};

inline constexpr int kAnyCount = -1;

class NamedArgs;

// A command by name ("extract-all"; "inject-all --dry-run" is a name of two words, another form
// of inject-all, chosen by its second word wherever it stands). The dispatcher tells its options
// from its arguments (a word that begins with '-', but "-" alone, is an option; "--" ends them),
// refuses what its options and count do not allow, and only then calls run.
struct NamedCommand {
  const char* name;
  const char* usage;    // its arguments and options
  const char* summary;  // what it does, one line
  int argumentCount;    // the arguments besides the options, exactly; kAnyCount: run checks them
  int (*run)(const NamedArgs& args);  // returns the exit code
  std::span<const NamedOption> options = {};
  const char* countedAs[2] = {"argument", "arguments"};  // the count's noun: "3 folders"
};

// What a named command was given, as the dispatcher sorted it.
class NamedArgs {
 public:
  NamedArgs(const NamedCommand& command, std::vector<const char*> arguments,
            std::vector<std::pair<const NamedOption*, const char*>> options, bool empty)
      : command_(command),
        arguments_(std::move(arguments)),
        options_(std::move(options)),
        empty_(empty) {}

  int Count() const { return static_cast<int>(arguments_.size()); }
  const char* operator[](int i) const { return arguments_[static_cast<size_t>(i)]; }
  std::span<const char* const> Arguments() const { return arguments_; }
  bool Has(std::string_view option) const { return Find(option) != nullptr; }
  // The option's value, the last one where it was given more than once; null when not given.
  const char* Value(std::string_view option) const;
  // Nothing at all after the name.
  bool Empty() const { return empty_; }
  // A command line the command refuses: the message and the command's usage line on standard
  // error; gives kExitCommandLine.
  int Refuse(const std::string& message) const;

 private:
  const std::pair<const NamedOption*, const char*>* Find(std::string_view option) const;

  const NamedCommand& command_;
  std::vector<const char*> arguments_;
  std::vector<std::pair<const NamedOption*, const char*>> options_;  // in the order given
  bool empty_;
};

std::span<const NamedCommand> GameCommands();
std::span<const NamedCommand> VerifyCommands();
std::span<const NamedCommand> PatchCommands();
std::span<const NamedCommand> ScanCommands();

// Each area's commands.
std::span<const CommandEntry> ExtractCommands();
std::span<const CommandEntry> InjectCommands();
std::span<const CommandEntry> PackageCommands();
std::span<const CommandEntry> ScriptCommands();
