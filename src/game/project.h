// The project file of a whole game: which of its files hold text, and how each is read. A TOML
// file with one [[files]] table per group of files; paths are relative to the project file's
// folder, with '/' (or '\') between names, and may end in patterns (*, ?, ** for any depth).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/layout.h"

struct ProjectEntry {
  const Layout* layout = nullptr;  // its kind
  LayoutValues values;             // of its layout's keys, in their order (defaults filled in)
  std::string path;                // a pattern, '/' between names
  std::string package;  // empty for loose files; else the package whose members path matches
  uint32_t line = 0;    // where its table begins in the project file, from 1

  // The value of its layout's key of that name (0 for a key it does not have).
  uint64_t Value(std::string_view key) const;
};

struct Project {
  std::string encoding;  // the game's encoding as named there; empty when not named
  std::vector<ProjectEntry> entries;
};

// Reads a project file's text. False, with a message that says where ("line 4, column 9: ..."),
// for a TOML syntax error, an unknown key or kind, a missing or wrongly typed key, a number out
// of range, a stride of 0, and a path that is empty, absolute or leaves the project folder.
bool ParseProject(std::string_view text, Project* project, std::string* error);

// "entry 2 (line 7)": an entry as messages name it, numbered from 1.
std::string EntryName(const Project& project, size_t index);
