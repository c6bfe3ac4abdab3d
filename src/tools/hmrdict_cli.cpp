/*
 * Reads the command line, refuses what is wrong with it and hands the rest to one command.
 * RunDictTool goes through fixed stages: help and version, the command's table row, options and
 * operands, the encoding, the kinds of the files, then the call, so a command starts only after
 * all of these have passed. The report on a TXT dictionary is printed here too: Check adds up the
 * counts its printing functions return, and PrintCheckVerdict turns the sum into the last line.
 * Reports go to out, refusals and failures to err. The encoding belongs to RunDictTool, and the
 * options hold a plain pointer to it.
 */
#include "tools/hmrdict_cli.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dict/dict_commands.h"
#include "dict/dict_tools.h"
#include "dict/string_dict.h"
#include "dict/txt_file.h"
#include "exchange/exchange.h"
#include "exchange/exchange_commands.h"
#include "fileio/platform.h"
#include "tools/hmrdict_bridge.h"

#ifndef HMR_VERSION
// A definition given by the build wins over this one. It has to be a string literal, because
// --version joins it to the literals around it.
#define HMR_VERSION "unknown"
#endif

namespace hmrdict_cli {

using dict_tools::CheckReport;

namespace {

// The most examples printed for one kind of problem; the counts in the headings stay complete. The
// example lists of a CheckReport must hold at least the smaller of the count and this number, as
// the loops below index them that far.
constexpr uint32_t kMaxExamples = 10;

// A text for the report: control bytes, quotes and backslashes escaped, other bytes (the game's
// double-byte text among them) as they are; long texts cut.
std::string Shown(const char* text) {
  std::string shown = "\"";
  size_t length = std::strlen(text);
  // The limit is taken on the text's bytes before escaping, so a text full of line feeds can be
  // shown longer than 60 characters.
  const bool cut = length > 60;
  if (cut) length = 60;
  for (size_t i = 0; i < length; ++i) {
    // As unsigned char, a byte from 0x80 up stays large. As a negative char it would pass for a
    // control byte in the test below 0x20.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c == '"' || c == '\\') {
      // The backslash is escaped as well, so a backslash followed by n in the text shows as "\\n"
      // and cannot be taken for a line feed.
      shown += '\\';
      shown += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    } else {
      shown += static_cast<char>(c);
    }
  }
  // The dots stand outside the closing quote, so they cannot be read as part of the text.
  shown += cut ? "\"..." : "\"";
  return shown;
}

using exchange::Number;
using exchange::Plural;

// The problems that show damage to the file itself: a cut-off end, and texts that took in a
// marker line. Returns how many were reported.
uint32_t PrintDamageProblems(const HMRStringDict& dict, const CheckReport& report, const char* name,
                             std::FILE* out) {
  // Counts kinds of damage, so the result is at most 3, however many entries are hit.
  uint32_t problems = 0;
  if (report.cutOff) {
    ++problems;
    Print(out,
          "Problem: the file does not end with the trailer line \"tarnu_res_All_End\": the "
          "last dictionary added to it was cut off (a run stopped while adding it). hmrtext "
          "refuses the file; run \"hmrdict repair %s\" to cut it back to its last complete "
          "dictionary.\n",
          name);
  }
  // Offset 0 is a valid place for a zero byte, so a negative value is the sign that there is none.
  if (dict.ZeroByteOffset() >= 0) {
    ++problems;
    const uint32_t behind = dict.RecordsBehindZeroByte();
    Print(out,
          "Problem: a zero byte at offset %lld (0x%llX) ends the reading of the file there: "
          "hmrtext and hmrdict do not read the %u %s behind it. Remove the zero byte.\n",
          static_cast<long long>(dict.ZeroByteOffset()),
          static_cast<unsigned long long>(dict.ZeroByteOffset()), behind,
          Plural(behind, "record", "records"));
  }
  if (report.markerTexts != 0) {
    ++problems;
    Print(out,
          "Problem: %u %s a text with a marker line (a line that begins \"tarnu_res_\"): a "
          "marker of the record was deleted or mistyped, and its section took in the "
          "markers after it. The injection commands skip %s:\n",
          report.markerTexts, Plural(report.markerTexts, "entry holds", "entries hold"),
          Plural(report.markerTexts, "it", "them"));
    const DictItem* items = dict.ItemTable();
    // The loop is bounded by the examples, not by the total: 14 entries show 10 lines and then
    // "... and 4 more".
    const uint32_t shown = std::min(report.markerTexts, kMaxExamples);
    for (uint32_t k = 0; k < shown; ++k) {
      const DictItem& item = items[report.markerExamples[k]];
      // The report keeps just the record's index, so the three sections are tested again here to
      // name the ones concerned. Each name brings its own leading blank: a marker line in ENG and
      // CHI gives "in ENG CHI".
      std::string sections;
      if (TextHoldsMarkerLine(item.eng, item.engLength)) sections += " ENG";
      if (TextHoldsMarkerLine(item.chi, item.chiLength)) sections += " CHI";
      if (TextHoldsMarkerLine(item.remark, item.remarkLength)) sections += " Remark00";
      Print(out, "  record %s %s, in%s\n", Number(report.markerExamples[k]).c_str(),
            Shown(item.eng).c_str(), sections.c_str());
    }
    if (report.markerTexts > shown) {
      Print(out, "  ... and %u more\n", report.markerTexts - shown);
    }
  }
  return problems;
}

// Writes the check report in plain words, but for its last line; returns the number of problems.
uint32_t PrintCheckReport(const HMRStringDict& dict, const CheckReport& report, const char* name,
                          std::FILE* out) {
  // The report's indexes point into this table, so dict and report must come from the same reading
  // of the file.
  const DictItem* items = dict.ItemTable();
  Print(out, "%s: %u %s, %u translated (non-empty CHI), %u not translated.\n", name, report.entries,
        Plural(report.entries, "entry", "entries"), report.translated,
        report.entries - report.translated);
  // This is a note, not a problem: it leaves the count alone, so a dictionary with untranslated
  // entries can still pass the check with status 0.
  if (report.entries != report.translated) {
    // Not a miss, but the commonest surprise: a found entry always replaces the game string.
    Print(out, "%s",
          "Note: injection replaces a game string found in the dictionary even when its CHI text "
          "is empty, which blanks that string. Remove entries you do not translate.\n");
  }
  // Goes up by one for each kind of problem, not for each record, and becomes part of the number
  // in the verdict.
  uint32_t problems = 0;

  // A missing marker is tested first, so a file whose reading broke off before any entry is told
  // that cause and not also that it holds no records.
  if (report.incomplete) {
    ++problems;
    Print(out, "%s",
          "Problem: a record has a missing section marker. hmrtext stops reading there: that "
          "record and all records after it read as empty.\n");
  } else if (report.entries == 0) {
    ++problems;
    Print(out, "%s", "Problem: the file holds no dictionary records, so every lookup misses.\n");
  }

  if (report.outOfOrderPairs != 0) {
    ++problems;
    // The index of the second record of the first bad pair. It must be at least 1, because the one
    // before it is read too: with 5, items 5 and 4 are shown. The pairs number one less than the
    // entries, hence entries - 1 in the message.
    const uint32_t later = report.firstOutOfOrder;
    Print(out,
          "Problem: records are out of order, so lookups miss entries that are present. "
          "First: record %s %s comes after record %s %s. %u of %u neighbouring pairs are "
          "out of order. Run \"hmrdict sort\" to fix this.\n",
          Number(later).c_str(), Shown(items[later].eng).c_str(), Number(later - 1).c_str(),
          Shown(items[later - 1].eng).c_str(), report.outOfOrderPairs, report.entries - 1);
  }

  if (report.blankTexts != 0) {
    ++problems;
    Print(out,
          "Problem: %u ENG %s with a blank; no lookup ever finds %s "
          "(game strings are looked up without their outer blanks):\n",
          report.blankTexts, Plural(report.blankTexts, "text begins or ends", "texts begin or end"),
          Plural(report.blankTexts, "it", "them"));
    const uint32_t shown = std::min(report.blankTexts, kMaxExamples);
    for (uint32_t k = 0; k < shown; ++k) {
      // blankExamples holds record indexes, so each must be looked up in the item table before its
      // text can be shown.
      const uint32_t i = report.blankExamples[k];
      Print(out, "  record %s: %s\n", Number(i).c_str(), Shown(items[i].eng).c_str());
    }
    if (report.blankTexts > shown) Print(out, "  ... and %u more\n", report.blankTexts - shown);
  }

  // Counts different ENG texts, not records: a text that stands in three records with different
  // translations is one here, and its example names a single record.
  if (report.conflictingTexts != 0) {
    ++problems;
    Print(out,
          "Problem: %u ENG %s more than once with different CHI texts; a lookup finds "
          "any one of them:\n",
          report.conflictingTexts, Plural(report.conflictingTexts, "text appears", "texts appear"));
    const uint32_t shown = std::min(report.conflictingTexts, kMaxExamples);
    for (uint32_t k = 0; k < shown; ++k) {
      const uint32_t i = report.conflictExamples[k];
      Print(out, "  %s (first at record %s)\n", Shown(items[i].eng).c_str(), Number(i).c_str());
    }
    if (report.conflictingTexts > shown) {
      Print(out, "  ... and %u more\n", report.conflictingTexts - shown);
    }
  }

  // The damage count has to be added in, or a file whose only problem is damage would get the
  // verdict of one without problems.
  problems += PrintDamageProblems(dict, report, name, out);

  return problems;
}

// Stands apart from PrintCheckReport because the encoding problems are printed between the two.
// The caller passes the sum of both counts.
void PrintCheckVerdict(uint32_t problems, std::FILE* out) {
  if (problems == 0) {
    Print(out, "%s", "No problems found: every entry can be found by the injection commands.\n");
  } else {
    Print(out, "%u %s found.\n", problems, Plural(problems, "problem", "problems"));
  }
}

// Goes to out with status 0 when asked for, and to err with status 2 after a wrong command line.
// It is passed through "%s", so a percent sign in it would need no doubling. Commands and options
// are also spelled out in RunDictTool, so a change there needs one here.
void Usage(std::FILE* stream) {
  Print(
      stream, "%s",
      "Usage: hmrdict COMMAND [OPTIONS] ARGUMENTS\n"
      "Works on the TXT string dictionaries of hmrtext.\n"
      "\n"
      "  sort IN.txt OUT.txt      order the entries by their ENG texts, as the lookups of the\n"
      "                           injection commands need; OUT.txt is replaced (it may be IN.txt)\n"
      "  check DICT.txt           report what would make injection miss or misbehave\n"
      "  check FILE.po            what an import of a PO, CSV or XLIFF file would leave out or\n"
      "  check FILE.csv           the injection miss, each unit by its line (row; an XLIFF\n"
      "  check FILE.xlf           unit's also by its id): printf errors,\n"
      "                           conflicts, texts never found; with --project, translations\n"
      "                           too long for their rooms and texts in no game file\n"
      "  to-bin IN.txt OUT.bin    write the binary form of a TXT dictionary\n"
      "  from-bin IN.bin OUT.txt  write a binary dictionary as a TXT dictionary\n"
      "  repair DICT.txt          cut a dictionary whose last append was cut off (a run\n"
      "                           stopped while adding to it) back to its last complete\n"
      "                           dictionary; the bytes cut are kept in DICT.txt.cut\n"
      "  export DICT.txt OUT.po   the game texts for translators, one unit per text, in UTF-8:\n"
      "  export DICT.txt OUT.csv  a gettext PO file, a CSV table or an XLIFF 1.2 file for CAT\n"
      "  export DICT.txt OUT.xlf  tools (by OUT's extension: .po, .csv, .xlf or .xliff)\n"
      "  import IN.po OUT.txt     a sorted dictionary of the translated units of a PO, CSV or\n"
      "  import IN.csv OUT.txt    XLIFF file, converted to the game encoding, ready to inject\n"
      "  import IN.xlf OUT.txt\n"
      "  merge OLD NEW OUT        the translations of OLD (TXT, PO, CSV or XLIFF) carried into\n"
      "                           NEW (a fresh extraction); OUT is TXT, PO, CSV or XLIFF;\n"
      "                           reports what is new\n"
      "  ready IN.txt OUT.txt     translated entries only, one per game text, sorted: no\n"
      "                           injection blanks a string; reports conflicting translations\n"
      "  help, --help             show this text\n"
      "  --version                show the version\n"
      "\n"
      "Options (anywhere among the arguments; every word after -- is an argument):\n"
      "  --encoding NAME  the game encoding: a code page (936, the default; 932 for Shift-JIS)\n"
      "                   or a name the system knows (check, export, import, merge, ready)\n"
      "  --copy-source    an XLIFF output (export, merge): each untranslated unit's target\n"
      "                   a copy of its game text, marked so, for CAT tools that translate\n"
      "                   only targets (OmegaT); import takes an untouched copy as\n"
      "                   untranslated\n"
      "  --fuzzy          take fuzzy units too (import; merge into TXT, which has no fuzzy\n"
      "                   mark: a merge into PO, CSV or XLIFF keeps them fuzzy anyway)\n"
      "  --replace        export or merge over a PO, CSV or XLIFF file that holds translations\n"
      "                   the new file lacks: replace it, keeping it as OUT.before-DATE.po\n"
      "                   (.csv, .xlf)\n"
      "  --keep-format-errors  import c-format units whose printf conversions differ from\n"
      "                   the game text's (named all the same), instead of leaving them out\n"
      "  --project GAME.toml  with each unit the smallest room (bytes) among the places of the\n"
      "                   game files GAME.toml lists where its text lies (export, merge into\n"
      "                   PO, CSV or XLIFF); check measures each translation against it\n"
      "\n"
      "Exit status: 0 on success; 1 on failure, or when check finds a problem, or when ready\n"
      "or import finds conflicts, or when import leaves out a unit for its printf conversions,\n"
      "or when a file cannot be read; 2 for a wrong command line.\n");
}

// Reads the dictionary once, prints the record problems, then the encoding problems, then the
// verdict on both. An unread file returns 1 before any report.
int Check(const char* path, const GameEncoding& encoding, std::FILE* out, std::FILE* err) {
  ErrorLines report(err);
  HMRStringDict dict;
  // Fills dict as well as returning the check. The printing functions below need exactly this
  // dict, since the check names records by their index in it.
  const exchange::CheckResult check = exchange::CheckDictionary(path, encoding, &dict, report);
  if (!check.read) return 1;
  // A file that is no dictionary at all is said so alone: its zero bytes and missing records are
  // no news.
  if (const std::string reason = check.report.entries == 0 ? NotADictionaryReason(path) : "";
      !reason.empty()) {
    // Reached only when no record was read and a reason was found. An empty reason lets a file
    // without records go on to the full report. The wrong kind of file counts as one problem,
    // hence the 1 in the verdict.
    Print(out, "Problem: %s: %s.\n", path, reason.c_str());
    PrintCheckVerdict(1, out);
    return 1;
  }
  uint32_t problems = PrintCheckReport(dict, check.report, path, out);
  problems += PrintEncodingChecks(dict, check, encoding, out);
  PrintCheckVerdict(problems, out);
  return problems == 0 ? 0 : 1;
}

// Turns the outcome of RepairTxtFile into words and a status: 0 when the file was cut or needed no
// cut, 1 for the rest.
int Repair(const char* path, std::FILE* out, std::FILE* err) {
  ErrorLines report(err);
  const TxtRepair repair = RepairTxtFile(path, report);
  // Worked out before the status is known, but printed only for kRepaired. A file of 1000 bytes
  // cut to 900 gives 100.
  const auto cut = static_cast<unsigned long long>(repair.oldSize - repair.newSize);
  switch (repair.status) {
    case TxtRepair::Status::kRepaired:
      // A size of 0 gets its own wording, because there is then no last complete dictionary to
      // speak of.
      if (repair.newSize == 0) {
        Print(out,
              "%s: no complete dictionary in it; cut to 0 bytes. The %llu bytes cut are "
              "in %s.\n",
              path, cut, repair.copyPath.c_str());
      } else {
        Print(out,
              "%s: cut back to its last complete dictionary (%llu bytes). The %llu bytes "
              "cut are in %s.\n",
              path, static_cast<unsigned long long>(repair.newSize), cut, repair.copyPath.c_str());
      }
      return 0;
    // Three cases share this status: a failure was reported, the file is empty, or it ends with
    // its trailer line. The reporter's count separates the first from the other two, which are
    // successes.
    case TxtRepair::Status::kNothingToDo:
      if (report.Failures() != 0) return 1;  // not a dictionary: reported
      Print(out, "%s: %s; nothing to repair.\n", path,
            repair.state == TxtFileState::kEmpty ? "empty" : "ends with its trailer line");
      return 0;
    case TxtRepair::Status::kCannotOpen:
      return 1;
    case TxtRepair::Status::kCannotCopy:
      Print(err, "hmrdict: %s: nothing cut; it is as it was\n", path);
      return 1;
    // Unlike kCannotCopy, the copy exists by now, so the message has to name it although the
    // dictionary itself is unchanged.
    case TxtRepair::Status::kCannotCut:
      Print(err,
            "hmrdict: %s: it is as it was; a copy of the bytes past its last complete "
            "dictionary is in %s\n",
            path, repair.copyPath.c_str());
      return 1;
  }
  // Each case above returns, so this is reached only by a status outside the listed ones. The
  // switch has no default, which lets a compiler warn when a new status is not handled.
  return 1;
}

}  // namespace

// Returns the exit status of the command it ran, or 2 for a command line it refused. The argv
// strings must stay alive throughout, since operands and the project path are kept as pointers to
// them.
int RunDictTool(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  // Help and version are known only as the first word and are answered before the table is
  // searched, so they need no row in it, and words after them are ignored.
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
                    std::strcmp(argv[1], "help") == 0)) {
    Usage(out);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    Print(out, "%s", "hmrdict " HMR_VERSION "\n");
    return 0;
  }
  const std::string command = argc >= 2 ? argv[1] : "";
  // What the parser must know of a command. The options without a field here are tested by command
  // name in the loop below.
  struct Known {
    const char* name;
    int operands;
    bool encoding;  // takes --encoding
    bool fuzzy;     // takes --fuzzy
  };
  // A new command needs a row here, its lines in Usage and a branch at the end of this function;
  // without the branch it would run as ready.
  static constexpr Known kCommands[] = {
      {"sort", 2, false, false},     {"check", 1, true, false},  {"to-bin", 2, false, false},
      {"from-bin", 2, false, false}, {"export", 2, true, false}, {"import", 2, true, true},
      {"merge", 3, true, true},      {"ready", 2, true, false},  {"repair", 1, false, false},
  };
  const Known* known = nullptr;
  for (const Known& k : kCommands) {
    if (command == k.name) known = &k;
  }
  // Prints the message and the whole usage and returns 2, so a caller can end with "return
  // wrong(...)".
  auto wrong = [&](const std::string& message) {
    Print(err, "hmrdict: %s\n", message.c_str());
    Usage(err);
    return 2;
  };
  // Tested before the table's result, or a missing command would be reported as an unknown one
  // with an empty name.
  if (command.empty()) return wrong("no command given");
  if (known == nullptr) return wrong("unknown command '" + command + "'");

  // Options stand anywhere among the operands; "--" ends them, so that a file whose name begins
  // with '-' can be named after it. Any other word that begins with '-' ("-" alone names a file)
  // is an option, never taken for a file.
  static constexpr const char* kOptionNames[] = {"--encoding", "--project", "--keep-format-errors",
                                                 "--copy-source", "--fuzzy"};
  auto isOption = [](const std::string& word) { return word.size() > 1 && word[0] == '-'; };
  // The value an option needs, unless the next word is an option itself (a value left out).
  auto valueAfter = [&](int i) -> const char* {
    // Looks at the word after position i without moving on; the caller must step over it when it
    // takes the value. Null means there is none.
    if (i + 1 >= argc) return nullptr;
    const std::string next = argv[i + 1];
    if (next == "--") return nullptr;
    for (const char* name : kOptionNames) {
      // The second test catches the joined form, such as "--encoding=932". rfind with position 0
      // matches only at the start of the word.
      if (next == name || next.rfind(std::string(name) + "=", 0) == 0) return nullptr;
    }
    return argv[i + 1];
  };
  std::vector<const char*> operands;
  // Stays in force for commands that take no --encoding, so the opening below has a name in every
  // case.
  std::string encodingName = GameEncoding::kDefaultName;
  BridgeOptions options;
  bool optionsEnded = false;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    // After "--" each word is an operand, whatever it begins with: "sort -- -a.txt b.txt" gives
    // the operands "-a.txt" and "b.txt".
    if (optionsEnded || !isOption(arg)) {
      // Keeps the pointer from argv, not one into arg, which is a copy that ends with this turn of
      // the loop.
      operands.push_back(argv[i]);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--encoding" || arg.rfind("--encoding=", 0) == 0) {
      if (!known->encoding) return wrong(command + " takes no --encoding");
      if (arg == "--encoding") {
        const char* value = valueAfter(i);
        if (value == nullptr) return wrong("--encoding needs a name");
        encodingName = value;
        // Steps over the value just taken; otherwise the next turn would count it as an operand.
        ++i;
      } else {
        // 11 is the length of "--encoding=", so "--encoding=932" leaves "932".
        encodingName = arg.substr(11);
      }
      // Records that the name was given on the command line, which the name alone cannot show when
      // it equals the default.
      options.command.encodingGiven = true;
    } else if (arg == "--project") {
      if (command != "export" && command != "merge" && command != "check") {
        return wrong(command + " takes no --project");
      }
      options.project = valueAfter(i);
      if (options.project == nullptr) return wrong("--project needs a project file");
      ++i;
    } else if (arg == "--keep-format-errors") {
      if (command != "import") return wrong(command + " takes no --keep-format-errors");
      options.command.keepFormatErrors = true;
    } else if (arg == "--copy-source") {
      if (command != "export" && command != "merge")
        return wrong(command + " takes no --copy-source");
      options.command.copySource = true;
    } else if (arg == "--replace") {
      if (command != "export" && command != "merge") return wrong(command + " takes no --replace");
      options.replace = true;
    } else if (arg == "--fuzzy") {
      if (!known->fuzzy) return wrong(command + " takes no --fuzzy");
      options.command.takeFuzzy = true;
    } else {
      return wrong("unknown option '" + arg + "' (for a file of that name, put -- before it)");
    }
  }
  // Can be tested only after the loop, since options may stand between the operands. From here on
  // the indexes below the command's operand number are valid: a[0] to a[2] for merge, a[0] alone
  // for check and repair.
  if (static_cast<int>(operands.size()) != known->operands) {
    return wrong("wrong number of arguments for " + command);
  }
  GameEncoding::Refusal refusal = GameEncoding::Refusal::kNone;
  // Owned here until the function returns. The options get a bare pointer, so the command must run
  // inside this function, as it does. It is opened for every command, even those that take no
  // --encoding.
  const std::unique_ptr<GameEncoding> encoding = GameEncoding::Open(encodingName, &refusal);
  if (encoding == nullptr) return wrong(exchange::EncodingRefusalText(encodingName, refusal));
  options.command.encoding = encoding.get();

  using exchange::Format;
  // True for the formats made for translators. TXT is left out, because a TXT dictionary takes
  // other paths below.
  auto exchangeFile = [](const char* path) {
    const Format format = exchange::FormatOfPath(path);
    return format == Format::kPo || format == Format::kCsv || format == Format::kXliff;
  };
  auto anyFile = [&](const char* path) {
    return exchangeFile(path) || exchange::FormatOfPath(path) == Format::kTxt;
  };
  const char* const* a = operands.data();
  // A file of the wrong kind is the one thing wrong with an otherwise right command line: say
  // it alone, not the whole usage.
  auto refuse = [&](const std::string& message) {
    Print(err, "hmrdict: %s\n", message.c_str());
    return 2;
  };
  // Words a refusal and sees to a folder given in place of a file: "work" leads to the example
  // "work/strings.po", and a path that already ends in a slash gets no second one.
  auto kindOf = [](const char* path, const char* what) {
    const std::string shown = path;
    if (plat::IsDirectory(path)) {
      return shown + " is a folder; " + what + ": name the file, such as " +
             (shown.empty() || shown.back() == '/' || shown.back() == '\\' ? shown : shown + "/") +
             "strings.po";
    }
    return shown + ": " + what;
  };
  // Export is tested by its output and import by its input, as the translators' file is on
  // opposite sides of the two.
  if (command == "export" && !exchangeFile(a[1])) {
    return refuse(kindOf(a[1], "export writes a .po, a .csv or an .xlf file (by its extension)"));
  }
  if (command == "import" && !exchangeFile(a[0])) {
    return refuse(kindOf(a[0], "import reads a .po, a .csv or an .xlf file"));
  }
  if (command == "merge") {
    for (const char* path : {a[0], a[2]}) {
      if (!anyFile(path)) {
        return refuse(kindOf(path, "merge reads and writes .txt, .po, .csv or .xlf files"));
      }
    }
    // Comes after the loop, so a[2] is known to be of one of the four kinds. What fails here can
    // only be TXT, which is what the message says.
    if (options.project != nullptr && !exchangeFile(a[2])) {
      return refuse(std::string(a[2]) +
                    ": --project gives the units of a .po, .csv or .xlf output their rooms; a TXT "
                    "dictionary has no place for them");
    }
  }
  if (options.command.copySource) {
    // The option loop accepts --copy-source for export and merge alone, so whatever is not export
    // is merge and has a third operand. For export, a[2] would lie past the end of the operands.
    const char* output = command == "export" ? a[1] : a[2];
    if (exchange::FormatOfPath(output) != Format::kXliff) {
      return refuse(std::string(output) +
                    ": --copy-source gives the untranslated units of an .xlf output a copy of "
                    "their game text as their target; a PO, CSV or TXT file has no mark for it");
    }
  }
  // A file of another kind is checked as a TXT dictionary, which is fine until a project is named:
  // that check takes no rooms.
  if (command == "check" && !exchangeFile(a[0])) {
    if (options.project != nullptr) {
      return refuse(kindOf(a[0], "check --project reads a .po, a .csv or an .xlf file"));
    }
  }
  // These three work without the encoding and the bridge options, and share one reporter and one
  // way to make the status.
  if (command == "sort" || command == "to-bin" || command == "from-bin") {
    ErrorLines report(err);
    bool done = false;
    if (command == "sort") done = dict_commands::Sort(a[0], a[1], report);
    if (command == "to-bin") done = dict_commands::ToBin(a[0], a[1], report);
    if (command == "from-bin") done = dict_commands::FromBin(a[0], a[1], report);
    return done ? 0 : 1;
  }
  // Must come before the plain check below, which would otherwise take a PO, CSV or XLIFF file for
  // a TXT dictionary.
  if (command == "check" && exchangeFile(a[0])) return CheckExchange(a[0], options, out, err);
  if (command == "check") return Check(a[0], *encoding, out, err);
  if (command == "repair") return Repair(a[0], out, err);
  if (command == "export") return Export(a[0], a[1], options, err);
  if (command == "import") return Import(a[0], a[1], options, err);
  if (command == "merge") return Merge(a[0], a[1], a[2], options, out, err);
  // Only ready is left: the table has nine commands, and the other eight have returned above.
  return Ready(a[0], a[1], options, out, err);
}

}  // namespace hmrdict_cli
