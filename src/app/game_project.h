// The project file of the commands that run over a whole game (extract-all, inject-all, verify):
// read, its encoding opened, its files listed, with the same lines when one of these fails.
#pragma once

#include <memory>
#include <vector>

#include "app/commands.h"
#include "exchange/text_codec.h"
#include "fileio/outcome.h"
#include "game/game_files.h"
#include "game/project.h"
#include "game/whole_game.h"

// run points into the rest: a LoadedProject stays where it was made.
struct LoadedProject {
  Project project;
  std::unique_ptr<GameEncoding> encoding;
  std::vector<GameFile> files;
  GameRun run;
};

// Reads the project file at path and opens its encoding. kExitDone, or kExitCommandLine after
// the line that says why.
int OpenProject(const char* path, LoadedProject* loaded);

// Lists the files of an opened project (problems with single files go to report) and makes
// loaded->run ready. kExitDone, or kExitCommandLine after the line that says why.
int ListProjectFiles(const char* path, Reporter& report, LoadedProject* loaded);

inline int LoadProject(const char* path, Reporter& report, LoadedProject* loaded) {
  const int code = OpenProject(path, loaded);
  return code != kExitDone ? code : ListProjectFiles(path, report, loaded);
}
