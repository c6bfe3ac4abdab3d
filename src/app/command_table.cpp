/*
 * Runs one numbered command from a fixed table. RunCommandLine parses argv[1], scans kCommands for
 * that number, checks that enough arguments follow and hands the rest of argv to the entry's
 * lambda, which spreads them over a single extraction, injection or package call. The arguments
 * travel as raw strings, the hexadecimal ones included, so converting them is left to the called
 * functions. The usage text is printed from the same table, so a new entry appears there by
 * itself. Handlers return nothing, so the exit code is 0 whatever they did.
 */
#include "app/command_table.h"

#include <cstdio>
#include <string>

#include "app/arguments.h"
#include "extract/offset_text.h"
#include "extract/record_text.h"
#include "extract/stcm_code_table.h"
#include "extract/stcm_text.h"
#include "inject/offset_inject.h"
#include "inject/record_inject.h"
#include "package/package_rebuild.h"
#include "package/package_splice.h"
#include "package/package_unpack.h"

namespace {

using Args = const char* const*;

struct Command {
  int number;
  int argumentCount;  // arguments after the command number
  const char* usage;  // the arguments, for the usage text
  const char* summary;
  void (*run)(Args a);
};

// The lambdas index a[] unchecked, so argumentCount must cover the highest index used: command 8
// reads a[0] to a[5] and declares 6. The lookup stops at the first match, so numbers must stay
// unique.
const Command kCommands[] = {
    {1, 2, "SCRIPT TXT", "STCM script texts into a TXT dictionary",
     [](Args a) { ExtractStcmText(a[0], a[1]); }},
    {2, 4, "FILE STRIDE START TXT", "strings at a stride (hex) from START (hex) into TXT",
     [](Args a) { ExtractStrideText(a[0], a[1], a[2], a[3]); }},
    {3, 2, "SCRIPT TXT", "list the STCM code table, pause, write an empty TXT",
     [](Args a) { DumpStcmCodeTable(a[0], a[1]); }},
    {4, 3, "PACKAGE FOLDER OUT", "rebuild PACKAGE with the replacement files in FOLDER",
     [](Args a) { RebuildPackage(a[0], a[1], a[2]); }},
    {5, 3, "LONGER SHORTER OUT", "SHORTER followed by the tail of LONGER, to OUT",
     [](Args a) { SpliceTail(a[0], a[1], a[2]); }},
    {6, 5, "FILE STRIDE START TXT OUT", "translations of TXT into the slots of FILE",
     [](Args a) { InjectStrideText(a[0], a[1], a[2], a[3], a[4]); }},
    {7, 4, "FILE START LENGTH TXT", "packed strings in START..START+LENGTH (hex) into TXT",
     [](Args a) { ExtractRangeText(a[0], a[1], a[2], a[3]); }},
    {8, 6, "FILE START LENGTH TXT OUT ALIGN", "translations of TXT into packed strings",
     [](Args a) { InjectPackedText(a[0], a[1], a[2], a[3], a[4], a[5]); }},
    {9, 2, "PACKAGE FOLDER", "unpack every member of PACKAGE into FOLDER",
     [](Args a) { UnpackPackage(a[0], a[1]); }},
    {10, 2, "TABLE TXT", "record-table texts into a TXT dictionary",
     [](Args a) { ExtractRecordText(a[0], a[1]); }},
    {11, 3, "TABLE TXT OUT", "translations of TXT into a record table",
     [](Args a) { InjectRecordText(a[0], a[1], a[2]); }},
};

void PrintUsageLine(const char* program, const Command& command) {
  std::printf("  %s %d %s\n      %s\n", program, command.number, command.usage, command.summary);
}

// A null only lists the whole table.
void PrintUsage(const char* program, const Command* only) {
  std::printf("usage: %s COMMAND ARGUMENTS... (numbers marked in hex are hexadecimal)\n", program);
  if (only != nullptr) {
    PrintUsageLine(program, *only);
  } else {
    for (const Command& command : kCommands) PrintUsageLine(program, command);
  }
  std::fflush(stdout);
}

}  // namespace

int RunCommandLine(int argc, const char* const* argv) {
  // argv may be empty or start with null; the fallback keeps a null pointer away from %s.
  const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "hmrtext";
  if (argc < 2) {
    PrintUsage(program, nullptr);
    return 0;
  }
  const int64_t number = ParseCommandNumber(argv[1]);
  for (const Command& command : kCommands) {
    if (command.number != number) continue;
    // Never read an argument beyond the last one given.
    if (argc - 2 < command.argumentCount) {
      // For "5 A B" argc is 4, and 4 - 2 = 2 is below the 3 that command 5 needs, so its usage is
      // shown. Surplus arguments pass this check and are ignored.
      PrintUsage(program, &command);
      return 0;
    }
    command.run(argv + 2);
    return 0;
  }
  return 0;  // a number outside the table runs nothing
}
