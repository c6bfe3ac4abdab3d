#include "app/command_line.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/arguments.h"
#include "app/commands.h"
#include "app/console.h"

#ifndef HMR_VERSION
#define HMR_VERSION "unknown"
#endif

namespace {

using CommandList = std::span<const CommandEntry> (*)();

// Every area's commands; a new area adds its list here.
constexpr CommandList kCommandLists[] = {ExtractCommands, InjectCommands, PackageCommands,
                                         ScriptCommands};

const CommandEntry* FindCommand(int64_t number) {
  const CommandEntry* found = nullptr;
  for (const CommandList list : kCommandLists) {
    for (const CommandEntry& command : list()) {
      if (command.number == number) found = &command;
    }
  }
  return found;
}

// Usage lines in command number order, whichever list holds them.
template <typename Each>
void ForEachCommand(Each each) {
  int64_t last = 0;
  for (;;) {
    const CommandEntry* next = nullptr;
    for (const CommandList list : kCommandLists) {
      for (const CommandEntry& command : list()) {
        if (command.number > last && (next == nullptr || command.number < next->number)) {
          next = &command;
        }
      }
    }
    if (next == nullptr) return;
    each(*next);
    last = next->number;
  }
}

// Every area's named commands; a new area adds its list here.
using NamedList = std::span<const NamedCommand> (*)();
constexpr NamedList kNamedLists[] = {GameCommands, VerifyCommands, PatchCommands, ScanCommands};

// The named command the command line begins with (its name may take two arguments), or null. A
// name of two words goes first: "inject-all --dry-run" is not inject-all given "--dry-run".
const NamedCommand* FindNamedCommand(int argc, const char* const* argv, int* nameWords) {
  for (const int words : {2, 1}) {
    for (const NamedList list : kNamedLists) {
      for (const NamedCommand& command : list()) {
        const std::string_view name = command.name;
        const size_t blank = name.find(' ');
        if (words == 1 && blank == std::string_view::npos && name == argv[1]) {
          *nameWords = 1;
          return &command;
        }
        if (words == 2 && blank != std::string_view::npos && argc >= 3 &&
            name.substr(0, blank) == argv[1] && name.substr(blank + 1) == argv[2]) {
          *nameWords = 2;
          return &command;
        }
      }
    }
  }
  return nullptr;
}

void PrintNamedUsage(std::FILE* stream, const NamedCommand& command) {
  std::fprintf(stream, "usage: hmrtext %s %s\n", command.name, command.usage);
  std::fflush(stream);
}

// The other form of a command that a word names when it follows the command's first word
// ("--dry-run" after "inject-all"), or null.
const NamedCommand* OtherFormNamed(const NamedCommand& command, std::string_view word) {
  const std::string_view name = command.name;
  const std::string wanted = std::string(name.substr(0, name.find(' '))) + " " + std::string(word);
  for (const NamedList list : kNamedLists) {
    for (const NamedCommand& other : list()) {
      if (&other != &command && other.name == wanted) return &other;
    }
  }
  return nullptr;
}

int RefuseNamed(const NamedCommand& command, const std::string& message) {
  PrintErrorLine(message);
  PrintNamedUsage(ErrorStream(), command);
  return kExitCommandLine;
}

bool LooksLikeOption(const NamedCommand& command, std::string_view word) {
  if (command.options.empty() || !word.starts_with("--")) return false;
  return word.size() > 2 || command.bareDashes;
}

// The command line sorted into arguments and options, checked, and the command run.
int RunNamedCommand(const NamedCommand& command, int argc, const char* const* argv, int nameWords) {
  std::vector<const char*> arguments;
  std::vector<std::pair<const NamedOption*, const char*>> options;
  for (int i = 1 + nameWords; i < argc; ++i) {
    const std::string_view word = argv[i];
    // A form's word elsewhere on the line would be taken for an argument or an unknown option.
    if (const NamedCommand* other =
            word.substr(0, 2) == "--" ? OtherFormNamed(command, word) : nullptr;
        other != nullptr) {
      const std::string_view name = command.name;
      PrintErrorLine(std::string(word) + " goes right after " +
                     std::string(name.substr(0, name.find(' '))) + ", before the other arguments");
      PrintNamedUsage(ErrorStream(), *other);
      return kExitCommandLine;
    }
    if (!LooksLikeOption(command, word)) {
      arguments.push_back(argv[i]);
      continue;
    }
    const NamedOption* option = nullptr;
    const char* value = nullptr;
    for (const NamedOption& known : command.options) {
      if (word == known.name) option = &known;
      const size_t length = std::string_view(known.name).size();
      if (known.joined && word.size() > length && word.substr(0, length) == known.name &&
          word[length] == '=') {
        option = &known;
        value = argv[i] + length + 1;
      }
    }
    if (option == nullptr) {
      return RefuseNamed(command,
                         command.unknown == UnknownOption::kTakesNo
                             ? std::string(command.name) + " takes no option " + std::string(word)
                             : "unknown option '" + std::string(word) + "'");
    }
    if (option->value != nullptr && value == nullptr) {
      if (i + 1 >= argc) {
        return RefuseNamed(command, option->missing != nullptr
                                        ? std::string(option->missing)
                                        : std::string(command.name) + ": " + std::string(word) +
                                              " needs its " + option->value);
      }
      value = argv[++i];
    }
    if (option->once) {
      for (const auto& given : options) {
        if (given.first == option) {
          return RefuseNamed(command, std::string(option->name) + " is given twice");
        }
      }
    }
    if (option->empty != nullptr && value != nullptr && *value == '\0') {
      return RefuseNamed(command, option->empty);
    }
    options.emplace_back(option, value);
  }
  const int given = static_cast<int>(arguments.size());
  if (command.argumentCount != kAnyCount && given != command.argumentCount) {
    return RefuseNamed(command, std::string(command.name) + " takes " +
                                    Counted(static_cast<uint64_t>(command.argumentCount),
                                            command.countedAs[0], command.countedAs[1]) +
                                    ", " + std::to_string(given) + " given");
  }
  const NamedArgs args(command, std::move(arguments), std::move(options), argc == 1 + nameWords);
  return command.run(args);
}

}  // namespace

const char* NamedArgs::Value(std::string_view option) const {
  const auto* given = Find(option);
  return given != nullptr ? given->second : nullptr;
}

const std::pair<const NamedOption*, const char*>* NamedArgs::Find(std::string_view option) const {
  for (auto it = options_.rbegin(); it != options_.rend(); ++it) {
    if (it->first->name == option) return &*it;
  }
  return nullptr;
}

int NamedArgs::Refuse(const std::string& message) const {
  return RefuseNamed(command_, message);
}

uint32_t CommandArgs::Hex(int i) const {
  return ParseHexArgument(arguments_[i]);
}

std::string CommandArgs::Name(int i) const {
  std::string_view usage = entry_.usage;
  for (; i > 0; --i) {
    const size_t blank = usage.find(' ');
    if (blank == std::string_view::npos) return "argument";
    usage.remove_prefix(blank + 1);
  }
  return std::string(usage.substr(0, usage.find(' ')));
}

int CommandArgs::Refuse(const std::string& message) const {
  PrintErrorLine(message);
  PrintCommandUsage(ErrorStream(), entry_);
  return kExitCommandLine;
}

void PrintCommandUsage(std::FILE* stream, const CommandEntry& command) {
  std::fprintf(stream, "usage: hmrtext %d %s\n", command.number, command.usage);
  std::fflush(stream);
}

void PrintUsage(std::FILE* stream) {
  std::fputs(
      "usage: hmrtext COMMAND ARGUMENTS...\n"
      "       hmrtext --help | --version\n"
      "STRIDE, START, LENGTH and ALIGN are hexadecimal (1a, 0x1A; -1 for FFFFFFFF).\n"
      "Exit code: 0 done, 1 could not do all of it (see standard error), 2 wrong command line.\n"
      "Commands:\n",
      stream);
  ForEachCommand([stream](const CommandEntry& command) {
    std::fprintf(stream, "  hmrtext %d %s\n      %s\n", command.number, command.usage,
                 command.summary);
  });
  for (const NamedList list : kNamedLists) {
    for (const NamedCommand& command : list()) {
      std::fprintf(stream, "  hmrtext %s %s\n      %s\n", command.name, command.usage,
                   command.summary);
    }
  }
  std::fflush(stream);
}

int RunCommandLine(int argc, const char* const* argv) {
  if (argc < 2 || argv[1] == nullptr) {
    PrintUsage(ErrorStream());
    return kExitCommandLine;
  }
  const std::string_view first = argv[1];
  if (first == "--help" || first == "-h" || first == "help") {
    PrintUsage(ConsoleStream());
    return kExitDone;
  }
  if (first == "--version") {
    std::fputs("hmrtext " HMR_VERSION "\n", ConsoleStream());
    std::fflush(ConsoleStream());
    return kExitDone;
  }
  int nameWords = 0;
  if (const NamedCommand* named = FindNamedCommand(argc, argv, &nameWords)) {
    return RunNamedCommand(*named, argc, argv, nameWords);
  }
  const CommandEntry* command = FindCommand(ParseCommandNumber(argv[1]));
  if (command == nullptr) {
    PrintErrorLine("unknown command '" + std::string(first) + "'");
    PrintUsage(ErrorStream());
    return kExitCommandLine;
  }
  // Never read an argument beyond the last one given, nor ignore one: a stray option would
  // otherwise be taken for a file.
  const int given = argc - 2;
  if (given != command->argumentCount) {
    PrintErrorLine("command " + std::to_string(command->number) + " takes " +
                   Counted(static_cast<uint64_t>(command->argumentCount), "argument", "arguments") +
                   ", " + std::to_string(given) + " given");
    PrintCommandUsage(ErrorStream(), *command);
    return kExitCommandLine;
  }
  const CommandArgs args(*command, argv + 2);
  for (int i = 0; i < given; ++i) {
    if ((command->hexArguments & HexArgument(i)) != 0 && !IsHexArgument(args[i])) {
      return args.Refuse(args.Name(i) + " '" + args[i] + "' is not a hexadecimal number");
    }
  }
  return command->run(args);
}
