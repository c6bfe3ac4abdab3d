// The project file of a whole game: which of its files hold text, and how each is read. A TOML
// file with one [[files]] table per group of files; paths are relative to the project file's
// folder, with '/' (or '\') between names, and may end in patterns (*, ?, ** for any depth).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The layouts, by the numbered commands that read and write them.
enum class FileKind : uint8_t {
  kRecords,  // record tables (commands 10 and 11)
  kSlots,    // strings at a stride (commands 2 and 6)
  kPacked,   // packed strings (commands 7 and 8)
  kScript,   // STCM scripts (commands 1 and 12)
};

const char* KindName(FileKind kind);

struct ProjectEntry {
  FileKind kind = FileKind::kRecords;
  std::string path;     // a pattern, '/' between names
  std::string package;  // empty for loose files; else the package whose members path matches
  uint32_t stride = 0;  // slots
  uint32_t start = 0;   // slots and packed strings
  uint32_t length = 0;  // packed strings
  bool align = false;   // packed strings
  uint32_t line = 0;    // where its table begins in the project file, from 1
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
