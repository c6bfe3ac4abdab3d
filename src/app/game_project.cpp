/*
 * Fills a LoadedProject in two stages that must run in order on the same object. OpenProject reads
 * the project and opens its encoding; ListProjectFiles uses both to list the files, then points
 * run at them. Either stage prints its own error line before returning kExitCommandLine.
 */
#include "app/game_project.h"

#include <string>

#include "app/commands.h"
#include "app/console.h"

int OpenProject(const char* path, LoadedProject* loaded) {
  std::string error;
  if (!ReadProjectFile(path, &loaded->project, &error)) {
    PrintErrorLine(error);
    return kExitCommandLine;
  }
  // A project that names no encoding gets the default, and the error line below then shows that
  // default name.
  const std::string encodingName =
      loaded->project.encoding.empty() ? GameEncoding::kDefaultName : loaded->project.encoding;
  loaded->encoding = GameEncoding::Open(encodingName);
  if (!loaded->encoding) {
    PrintErrorLine(Quoted(path) + ": the encoding '" + encodingName +
                   "' is not one this system can convert");
    return kExitCommandLine;
  }
  return kExitDone;
}

int ListProjectFiles(const char* path, Reporter& report, LoadedProject* loaded) {
  GameRun& run = loaded->run;
  run.folder = ProjectFolder(path);
  std::string error;
  if (!ListGameFiles(loaded->project, run.folder, &loaded->files, report, &error,
                     loaded->encoding.get())) {
    PrintErrorLine(Quoted(path) + ": " + error);
    return kExitCommandLine;
  }
  run.project = &loaded->project;
  run.files = &loaded->files;
  run.encoding = loaded->encoding.get();
  return kExitDone;
}
