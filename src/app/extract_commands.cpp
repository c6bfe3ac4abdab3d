// Commands 1, 2, 3, 7 and 10: game files into TXT dictionaries.
#include <string>

#include "app/commands.h"
#include "app/console.h"
#include "formats/offsets/offset_text.h"
#include "formats/records/record_text.h"
#include "formats/stcm/stcm_code_table.h"
#include "formats/stcm/stcm_text.h"

namespace {

// The summary of an extraction that saved its dictionary, and the exit code.
int Finish(const Reporter& report, const ExtractResult& result, const char* input,
           const char* txtPath) {
  // An unsaved dictionary gets no summary line. The exit code rests on the report alone, so a run
  // that saved its dictionary still gives kExitFailed when failures were counted on the way.
  if (result.saved) {
    std::string line = Counted(result.entries, "entry", "entries");
    line += " from ";
    line += Quoted(input);
    line += " added to ";
    line += Quoted(txtPath);
    PrintErrorLine(line);
  }
  return ExitCodeOf(report);
}

// The listing of command 3 as lines of hexadecimal numbers, then the pause.
class ConsoleCodeTable final : public CodeTableSink {
 public:
  void Listed(uint32_t value) override { PrintHexLine(value); }
  void ListingEnded() override { PauseConsole(); }
};

int StrideZero(const CommandArgs& a) {
  return a.Refuse("STRIDE must not be 0: the walk would never move on");
}

// An argument read through a.Hex must have its bit in the mask, or it gets there unchecked:
// HexArgument(1) | HexArgument(2) is binary 110, which marks STRIDE and START but not FILE or TXT.
const CommandEntry kCommands[] = {
    {1, 2, "SCRIPT TXT", "STCM script texts into a TXT dictionary", 0,
     [](const CommandArgs& a) {
       ConsoleReporter report;
       // The extraction runs while the arguments of Finish are evaluated. Finish takes report by
       // reference, so it sees the failures counted by then.
       return Finish(report, ExtractStcmText(a[0], a[1], report), a[0], a[1]);
     }},
    {2, 4, "FILE STRIDE START TXT", "strings at a stride (hex) from START (hex) into TXT",
     HexArgument(1) | HexArgument(2),
     [](const CommandArgs& a) {
       // Refused before the extraction is called, so such a run ends with kExitCommandLine and no
       // file is opened here.
       if (a.Hex(1) == 0) return StrideZero(a);
       ConsoleReporter report;
       return Finish(report, ExtractStrideText(a[0], a.Hex(1), a.Hex(2), a[3], report), a[0], a[3]);
     }},
    {3, 2, "SCRIPT TXT", "list the STCM code table, pause, write an empty TXT", 0,
     [](const CommandArgs& a) {
       ConsoleReporter report;
       ConsoleCodeTable listing;
       DumpStcmCodeTable(a[0], a[1], listing, report);
       // No summary line for this command: its result is the listing on standard output.
       return ExitCodeOf(report);
     }},
    {7, 4, "FILE START LENGTH TXT", "packed strings in START..START+LENGTH (hex) into TXT",
     HexArgument(1) | HexArgument(2),
     [](const CommandArgs& a) {
       ConsoleReporter report;
       return Finish(report, ExtractRangeText(a[0], a.Hex(1), a.Hex(2), a[3], report), a[0], a[3]);
     }},
    {10, 2, "TABLE TXT", "record-table texts into a TXT dictionary", 0,
     [](const CommandArgs& a) {
       ConsoleReporter report;
       return Finish(report, ExtractRecordText(a[0], a[1], report), a[0], a[1]);
     }},
};

}  // namespace

std::span<const CommandEntry> ExtractCommands() {
  return kCommands;
}
