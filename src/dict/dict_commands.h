// The cores of hmrdict's commands on the dictionary alone: sort, to-bin and from-bin (repair is
// RepairTxtFile, txt_file.h). Each takes its paths, reports every problem through the Reporter
// and says whether its output was written; none prints.
#pragma once

#include "fileio/outcome.h"

namespace dict_commands {

// A sorted copy of the TXT dictionary in at out (which may be in), replaced whole; a cut-off in
// is refused. The locks of out and in (RewriteLocks) are held from before in is read until the
// new file is in place.
bool Sort(const char* in, const char* out, Reporter& report);

// The binary form of the TXT dictionary in, written to out.
bool ToBin(const char* in, const char* out, Reporter& report);

// The binary dictionary in as a TXT dictionary at out, replaced whole, the lock held as Sort
// holds it; refused before anything is written when the TXT form is past what the tools load.
bool FromBin(const char* in, const char* out, Reporter& report);

}  // namespace dict_commands
