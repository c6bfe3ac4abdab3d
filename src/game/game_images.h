// The bytes of a run's files: its packages read once each with their member lists, and the image
// of each listed file, loose or a member; for every whole-game command.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "exchange/text_codec.h"
#include "fileio/file_image.h"
#include "fileio/outcome.h"
#include "formats/package/package_format.h"
#include "game/game_files.h"
#include "game/project.h"

// The common setting of a run.
struct GameRun {
  const Project* project = nullptr;
  std::string folder;  // the project's folder (ProjectFolder)
  const std::vector<GameFile>* files = nullptr;
  const GameEncoding* encoding = nullptr;  // for the fit report's texts
};

// A package of a run with its member list; not loaded when it could not be read (reported).
struct LoadedPackage {
  PackageTable table;
  bool loaded = false;
};
// By the package's path below the project's folder (GameFile::path).
using GamePackages = std::map<std::string, LoadedPackage>;

// Every package that a listed member lies in, each read once; one that cannot be read is
// reported (and its members then give no image).
GamePackages LoadPackages(const GameRun& run, Reporter& report);

// A listed file's bytes as an image (a member's inflated); false when they cannot be had: a
// loose file that cannot be read and a member that does not inflate are reported here, a member
// of a package that could not be read was reported at its load.
bool LoadGameImage(const GameRun& run, const GameFile& file, const GamePackages& packages,
                   FileImage* image, Reporter& report);

// The file as problems name it: its path below the project's folder, a member's as
// PACKAGE/MEMBER-PATH.
std::string ShownPath(const GameRun& run, const GameFile& file);

// The project entry that lists the file.
const ProjectEntry& EntryOf(const GameRun& run, const GameFile& file);
