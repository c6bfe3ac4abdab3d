// Commands 6, 8 and 11: translations from a TXT dictionary into copies of game files.
#include <string>

#include "app/commands.h"
#include "app/console.h"
#include "formats/offsets/offset_inject.h"
#include "formats/records/record_inject.h"

namespace {

// The summary line of an injection whose walk ran, and the exit code.
int Finish(const Reporter& report, const InjectResult& result, const char* outputPath) {
  // Without patched there are no counts worth showing, so no summary appears and only the exit
  // code tells the outcome.
  if (result.patched) {
    const InjectCounts& c = result.counts;
    std::string line = Quoted(outputPath);
    line += ": ";
    line += Counted(c.lookedUp, "string", "strings");
    line += " looked up, ";
    line += std::to_string(c.translated);
    line += " translated, ";
    line += std::to_string(c.blanked);
    line += " blanked (empty translation), ";
    line += std::to_string(c.notFound);
    line += " not in the dictionary, ";
    AppendInjectionTail(&line, c.tooLong, result.logFailed, result.logPath, c.damaged,
                        result.written);
    PrintErrorLine(line);
  }
  // The code comes from what the reporter was told during the run, not from the counts above.
  return ExitCodeOf(report);
}

// Arguments count from 0 in the order of the usage text, and the mask marks those read through
// Hex. Command 8 marks 1, 2 and 5: START, LENGTH and ALIGN.
const CommandEntry kCommands[] = {
    {6, 5, "FILE STRIDE START TXT OUT", "translations of TXT into the slots of FILE",
     HexArgument(1) | HexArgument(2),
     [](const CommandArgs& a) {
       // Refused before the injection is called, so no file is opened for a zero stride.
       if (a.Hex(1) == 0) return a.Refuse("STRIDE must not be 0: the walk would never move on");
       ConsoleReporter report;
       return Finish(report, InjectStrideText(a[0], a.Hex(1), a.Hex(2), a[3], a[4], report), a[4]);
     }},
    {8, 6, "FILE START LENGTH TXT OUT ALIGN", "translations of TXT into packed strings",
     HexArgument(1) | HexArgument(2) | HexArgument(5),
     [](const CommandArgs& a) {
       ConsoleReporter report;
       // ALIGN is a switch here: 1 and 10 both become true. The injection fills report before
       // Finish reads it, and OUT is passed again only to be named in the summary.
       return Finish(report,
                     InjectPackedText(a[0], a.Hex(1), a.Hex(2), a[3], a[4], a.Hex(5) != 0, report),
                     a[4]);
     }},
    {11, 3, "TABLE TXT OUT", "translations of TXT into a record table", 0,
     [](const CommandArgs& a) {
       ConsoleReporter report;
       return Finish(report, InjectRecordText(a[0], a[1], a[2], report), a[2]);
     }},
};

}  // namespace

// The span stays valid for the whole run, since the table has static storage.
std::span<const CommandEntry> InjectCommands() {
  return kCommands;
}
