#include "app/command_line.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/arguments.h"
#include "app/commands.h"
#include "app/console.h"

#ifndef HMR_VERSION
// Has to be a string literal, because --version joins it to its neighbours at compile time.
#define HMR_VERSION "unknown"
#endif

namespace {

using CommandList = std::span<const CommandEntry> (*)();

// Every area's commands; a new area adds its list here.
constexpr CommandList kCommandLists[] = {ExtractCommands, InjectCommands, PackageCommands,
                                         ScriptCommands};

// Compares in 64 bits, so a huge number cannot wrap around to a real command: 4294967297 does not
// become 1. If two entries shared a number, the later one would be found.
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
  // Each pass looks for the smallest number above the last one printed, so the lists need no
  // sorting. Starting from 0 means that only entries with positive numbers are shown.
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

std::string_view FirstWord(std::string_view name) {
  return name.substr(0, name.find(' '));
}

// The word of a command's other form ("--dry-run" of "inject-all --dry-run"), or empty.
std::string_view FormWord(const NamedCommand& command) {
  const std::string_view name = command.name;
  const size_t blank = name.find(' ');
  return blank == std::string_view::npos ? std::string_view() : name.substr(blank + 1);
}

// The commands whose name begins with this word: a command and its other forms.
std::vector<const NamedCommand*> NamedFamily(std::string_view word) {
  std::vector<const NamedCommand*> family;
  for (const NamedList list : kNamedLists) {
    for (const NamedCommand& command : list()) {
      if (FirstWord(command.name) == word) family.push_back(&command);
    }
  }
  return family;
}

void PrintNamedUsage(std::FILE* stream, const NamedCommand& command) {
  std::fprintf(stream, "usage: hmrtext %s %s\n", command.name, command.usage);
  std::fflush(stream);
}

int RefuseNamed(const NamedCommand& command, const std::string& message) {
  PrintErrorLine(message);
  PrintNamedUsage(ErrorStream(), command);
  return kExitCommandLine;
}

// A word that asks for an option: "-x", "--x"; "-" alone names a file, and "--" ends the options.
bool IsOptionWord(std::string_view word) {
  return word.size() > 1 && word[0] == '-';
}

const NamedOption* FindOption(const NamedCommand& command, std::string_view word,
                              const char** joinedValue) {
  for (const NamedOption& known : command.options) {
    if (word == known.name) return &known;
    const size_t length = std::string_view(known.name).size();
    if (known.joined && word.size() > length && word.substr(0, length) == known.name &&
        word[length] == '=') {
      *joinedValue = word.data() + length + 1;
      return &known;
    }
  }
  return nullptr;
}

// Edits (a character put in, left out or changed) from one word to the other, counted up to 3.
size_t EditsBetween(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return std::min<size_t>(row[b.size()], 3);
}

// "unknown option '--dryrun'", with the word of the family it is nearest to ("--dry-run").
std::string UnknownOptionText(const std::vector<const NamedCommand*>& family,
                              std::string_view word) {
  std::string line = "unknown option '" + std::string(word) + "'";
  std::string_view nearest;
  size_t fewest = 3;
  const std::string_view name = word.substr(0, word.find('='));  // "--encodng=936"
  auto consider = [&](std::string_view known) {
    const size_t edits = EditsBetween(name, known);
    if (!known.empty() && edits < fewest) {
      fewest = edits;
      nearest = known;
    }
  };
  for (const NamedCommand* member : family) {
    consider(FormWord(*member));
    for (const NamedOption& option : member->options) consider(option.name);
  }
  if (!nearest.empty()) return line + "; did you mean " + std::string(nearest) + "?";
  return line + " (for a file of that name, put -- before it)";
}

// The command line sorted into arguments and options, checked, and the command run. Options and
// a form's word ("--dry-run") may stand anywhere among the arguments; "--" ends them, so that
// every word after it is an argument.
int RunNamedCommand(const std::vector<const NamedCommand*>& family, int argc,
                    const char* const* argv) {
  // The form first, for the options to be those of the form: its word wherever it stands before
  // "--", but never as the value of an option ("--note --undo").
  const NamedCommand* command = nullptr;
  for (const NamedCommand* member : family) {
    if (FormWord(*member).empty()) command = member;
  }
  int formAt = 0;
  for (int i = 2; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--") break;
    bool form = false;
    for (const NamedCommand* member : family) {
      if (!FormWord(*member).empty() && word == FormWord(*member)) {
        if (formAt != 0) {
          return RefuseNamed(*member, word == argv[formAt]
                                          ? std::string(word) + " is given twice"
                                          : std::string(argv[formAt]) + " and " +
                                                std::string(word) + " cannot be given together");
        }
        command = member;
        formAt = i;
        form = true;
      }
    }
    const char* joined = nullptr;
    const NamedOption* option =
        form || command == nullptr ? nullptr : FindOption(*command, word, &joined);
    if (option != nullptr && option->value != nullptr && joined == nullptr) ++i;
  }
  if (command == nullptr) command = family.front();

  std::vector<const char*> arguments;
  std::vector<std::pair<const NamedOption*, const char*>> options;
  bool ended = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (i == formAt) continue;
    if (ended || !IsOptionWord(word)) {
      arguments.push_back(argv[i]);
      continue;
    }
    if (word == "--") {
      ended = true;
      continue;
    }
    const char* value = nullptr;
    const NamedOption* option = FindOption(*command, word, &value);
    if (option == nullptr) return RefuseNamed(*command, UnknownOptionText(family, word));
    if (option->value != nullptr && value == nullptr) {
      // A value left out is no reason to take the next option for it ("--report --dry-run").
      const char* unused = nullptr;
      const bool next = i + 1 < argc;
      const std::string_view following = next ? std::string_view(argv[i + 1]) : "";
      bool taken =
          next && (FindOption(*command, following, &unused) != nullptr || following == "--");
      for (const NamedCommand* member : family) {
        taken |= next && !FormWord(*member).empty() && following == FormWord(*member);
      }
      if (!next || taken) {
        return RefuseNamed(*command, option->missing != nullptr
                                         ? std::string(option->missing)
                                         : std::string(command->name) + ": " + std::string(word) +
                                               " needs its " + option->value);
      }
      value = argv[++i];
    }
    if (option->once) {
      for (const auto& given : options) {
        if (given.first == option) {
          return RefuseNamed(*command, std::string(option->name) + " is given twice");
        }
      }
    }
    if (option->empty != nullptr && value != nullptr && *value == '\0') {
      return RefuseNamed(*command, option->empty);
    }
    options.emplace_back(option, value);
  }
  const int given = static_cast<int>(arguments.size());
  if (command->argumentCount != kAnyCount && given != command->argumentCount) {
    return RefuseNamed(*command, std::string(command->name) + " takes " +
                                     Counted(static_cast<uint64_t>(command->argumentCount),
                                             command->countedAs[0], command->countedAs[1]) +
                                     ", " + std::to_string(given) + " given");
  }
  const NamedArgs args(*command, std::move(arguments), std::move(options),
                       argc == (formAt != 0 ? 3 : 2));
  return command->run(args);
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

// Takes the i-th word of the usage text as the argument's name, so the usage must list the
// arguments in order with single blanks between them. For "IN OUT STRIDE" and i = 2, two words are
// cut off and "STRIDE" is left.
std::string CommandArgs::Name(int i) const {
  std::string_view usage = entry_.usage;
  for (; i > 0; --i) {
    const size_t blank = usage.find(' ');
    if (blank == std::string_view::npos) return "argument";
    usage.remove_prefix(blank + 1);
  }
  return std::string(usage.substr(0, usage.find(' ')));
}

// Returns the exit code so that a caller can report and leave in one return statement.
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
      "Options stand anywhere among the arguments; every word after -- is an argument.\n"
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
  if (const std::vector<const NamedCommand*> family = NamedFamily(first); !family.empty()) {
    return RunNamedCommand(family, argc, argv);
  }
  const CommandEntry* command = FindCommand(ParseCommandNumber(argv[1]));
  if (command == nullptr) {
    PrintErrorLine("unknown command '" + std::string(first) + "'");
    PrintUsage(ErrorStream());
    return kExitCommandLine;
  }
  // The first "--" ends the options, which a numbered command has none of: every word after it is
  // an argument, "-x.bin" too.
  std::vector<const char*> words;
  int optionsEnd = argc;
  for (int i = 2; i < argc; ++i) {
    if (optionsEnd == argc && std::string_view(argv[i]) == "--") {
      optionsEnd = static_cast<int>(words.size());
      continue;
    }
    words.push_back(argv[i]);
  }
  // Never read an argument beyond the last one given, nor ignore one, nor take an option for a
  // file ("--dry-run" as OUT): where the count is right, a hexadecimal argument may begin with
  // '-' ("-1"); where it is not, so may a word that reads as a number.
  const int given = static_cast<int>(words.size());
  for (int i = 0; i < given && i < optionsEnd; ++i) {
    const bool hex = given == command->argumentCount ? (command->hexArguments & HexArgument(i)) != 0
                                                     : IsHexArgument(words[static_cast<size_t>(i)]);
    if (IsOptionWord(words[static_cast<size_t>(i)]) && !hex) {
      PrintErrorLine("unknown option '" + std::string(words[static_cast<size_t>(i)]) +
                     "'; command " + std::to_string(command->number) +
                     " takes none (for a file of that name, put -- before it)");
      PrintCommandUsage(ErrorStream(), *command);
      return kExitCommandLine;
    }
  }
  if (given != command->argumentCount) {
    PrintErrorLine("command " + std::to_string(command->number) + " takes " +
                   Counted(static_cast<uint64_t>(command->argumentCount), "argument", "arguments") +
                   ", " + std::to_string(given) + " given");
    PrintCommandUsage(ErrorStream(), *command);
    return kExitCommandLine;
  }
  words.push_back(nullptr);
  const CommandArgs args(*command, words.data());
  for (int i = 0; i < given; ++i) {
    if ((command->hexArguments & HexArgument(i)) != 0 && !IsHexArgument(args[i])) {
      return args.Refuse(args.Name(i) + " '" + args[i] + "' is not a hexadecimal number");
    }
  }
  return command->run(args);
}
