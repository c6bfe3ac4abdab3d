// Command 12: translations written back into the texts of an STCM script.
#include <string>

#include "app/commands.h"
#include "app/console.h"
#include "formats/stcm/stcm_inject.h"

namespace {

int InjectScript(const CommandArgs& a) {
  ConsoleReporter report;
  const StcmInjectResult result = InjectStcmText(a[0], a[1], a[2], report);
  if (result.patched) {
    const StcmPatchCounts& c = result.counts;
    std::string line = Quoted(a[2]);
    line += ": ";
    line += Counted(c.entries, "text", "texts");
    line += " looked up, ";
    line += std::to_string(c.translated);
    line += " translated, ";
    // Where the other injections blank a string, this one leaves the text: said in that place.
    line += std::to_string(c.untranslated);
    line += " left as they were (empty translation), ";
    line += std::to_string(c.notFound);
    line += " not in the dictionary, ";
    AppendInjectionTail(&line, c.tooLong, result.logFailed, result.logPath, c.damaged,
                        result.written);
    PrintErrorLine(line);
  }
  return ExitCodeOf(report);
}

const CommandEntry kCommands[] = {
    {12, 3, "SCRIPT TXT OUT", "translations of TXT into the texts of an STCM script", 0,
     InjectScript},
};

}  // namespace

std::span<const CommandEntry> ScriptCommands() {
  return kCommands;
}
