// The copy a run keeps of a file it is about to replace, when that file holds work a user may
// want back (a translated dictionary, a filled PO file): NAME.before-DATE.EXT beside it, DATE the
// UTC time of the run as YYYYMMDD-HHMMSS, which sorts by time and is a valid name on Windows too.
#pragma once

#include <string>

// The name of the copy of path for the stamp DATE and the n-th try (n > 1 adds "-n" to DATE):
// "d/game.txt" -> "d/game.before-DATE.txt"; a name without an extension gets none.
std::string KeptCopyPath(const std::string& path, const std::string& stamp, int n = 1);

// The current UTC time as YYYYMMDD-HHMMSS.
std::string KeptCopyStamp();

// Copies the file at path, byte for byte and flushed to the disk, into a new file named by
// KeptCopyPath, never over an existing one (the next "-n" is taken instead). True with *kept
// set; false with reason (the system's words), and no copy left behind.
bool KeepCopyOf(const char* path, const std::string& stamp, std::string* kept, std::string* reason);
