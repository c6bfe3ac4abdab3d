// The files a project lists: its patterns matched against the game folder and against the
// members of its packages, in the order the whole-game commands take them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/text_codec.h"
#include "fileio/outcome.h"
#include "game/project.h"

// True when path matches pattern, both with '/' between names: '*' stands for any run of
// characters within a name, '?' for one character, and a name "**" for any number of names.
// With anyCase (for a system whose file names ignore case, plat::FileNamesIgnoreCase), the
// letters A-Z and a-z match in either case; every other byte only itself, so a Chinese or other
// UTF-8 character matches exactly. (Names there are UTF-8, whose characters have no letter bytes;
// a code page 936 character may end in one and is only ever matched byte for byte.)
// Consecutive "**" names are one, and a match takes time in proportion to the path's names times
// the pattern's, whatever the pattern.
bool MatchPattern(std::string_view pattern, std::string_view path, bool anyCase);

// True when the pattern could match a path below folder (a relative path, '/' between names; ""
// for the folder the pattern is relative to): a file put there would be listed.
bool PatternReachesFolder(std::string_view pattern, std::string_view folder, bool anyCase);

// A name that only another run's output folder holds: inject-all's fit report, or what a killed
// run leaves there (a member waiting for its package's rebuild, the lock, the run's folder).
// Patterns leave such a folder out, so that the patched copies of an earlier inject-all into the
// game's own folder are never taken for game files.
bool IsOutputMarker(std::string_view name);

inline constexpr size_t kNoEntry = SIZE_MAX;

// The first entry of the project whose path (for a package: the package's) could list a file at
// or below folder, where folder lies at or below the project's folder (links resolved); kNoEntry
// when none can, or the folder lies elsewhere.
size_t EntryReachingFolder(const Project& project, const std::string& projectFolder,
                           const std::string& folder);

struct GameFile {
  size_t entry = 0;  // the project entry that lists it
  // The loose file, or the package of a member: below the project's folder, '/' between names.
  std::string path;
  // For a member: its path as listed ('\' of its name as '/'), as the game's bytes and as a path
  // text of this system (the same bytes but on Windows), and its place in the member table.
  bool isMember = false;
  std::string memberBytes;
  std::string memberText;
  uint32_t memberIndex = 0;
  // Its path in UTF-8 for people, and in the game's bytes for remarks (control bytes escaped),
  // when it was listed with the game encoding (NameGameFile); else empty.
  std::string shownText;
  std::string remarkText;

  // "data/a.tbl", or for a member "data.pak/scenario/a.stcm": shownText when it was named.
  std::string Shown() const;
};

// The project's folder from the project file's path ("" for the current folder), and a file's
// path below it.
std::string ProjectFolder(std::string_view projectPath);
std::string InFolder(const std::string& folder, std::string_view relative);

// Reads and parses a project file. False with the line to show: the file that cannot be read, or
// where it is wrong ("'game.toml': line 2, column 8: unknown kind ...").
bool ReadProjectFile(const char* path, Project* project, std::string* error);

// Every file the project lists: the entries in order, the matches of one entry in byte order of
// their paths, each named as the folder spells it. A pattern that matches nothing, a package that
// cannot be read, and a folder a pattern looks into that cannot be read, are reported and left
// out. False, with the reason in refusal, when one file is listed by two entries. With the game
// encoding, a pattern also matches names as they read in it, and every file is named
// (NameGameFile).
bool ListGameFiles(const Project& project, const std::string& folder, std::vector<GameFile>* files,
                   Reporter& report, std::string* refusal, const GameEncoding* encoding = nullptr);
