// Commands 4, 5 and 9: package rebuild, tail splice, package unpack.
#include <string>

#include "app/commands.h"
#include "app/console.h"
#include "package/package_rebuild.h"
#include "package/package_splice.h"
#include "package/package_unpack.h"

namespace {

// What the console has always shown for an input that cannot be opened.
void AskToCheckTheFile() {
  PrintLine(kMsgCheckFile);
  PauseConsole();
}

const CommandSpec kCommands[] = {
    {4, 3, "PACKAGE FOLDER OUT", "rebuild PACKAGE with the replacement files in FOLDER", 0,
     [](const CommandArgs& a) {
       RebuildPackage(a[0], a[1], a[2]);
       return kExitDone;
     }},
    {5, 3, "LONGER SHORTER OUT", "SHORTER followed by the tail of LONGER, to OUT", 0,
     [](const CommandArgs& a) {
       ConsoleReporter report;
       const SpliceResult result = SpliceTail(a[0], a[1], a[2], report);
       if (result.inputFailed) AskToCheckTheFile();
       if (result.written) {
         std::string line = Quoted(a[2]);
         line += ": ";
         line += Counted(result.headBytes, "byte", "bytes");
         line += " of ";
         line += Quoted(a[1]);
         line += ", then ";
         line += Counted(result.tailBytes, "byte", "bytes");
         line += " of ";
         line += Quoted(a[0]);
         PrintErrorLine(line);
       }
       return ExitCodeOf(report);
     }},
    {9, 2, "PACKAGE FOLDER", "unpack every member of PACKAGE into FOLDER", 0,
     [](const CommandArgs& a) {
       UnpackPackage(a[0], a[1]);
       return kExitDone;
     }},
};

}  // namespace

std::span<const CommandSpec> PackageCommands() {
  return kCommands;
}
