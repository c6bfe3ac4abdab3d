// The manifest of a patch (PATCHDIR/patch.toml) and the journal apply-patch keeps beside its
// backup, both TOML, written here by hand and read back with toml++.
//
//   [patch]
//   name = "My translation"
//   note = "free text of the patch builder"
//   format = 1
//
//   [[files]]                       one table per file the patch changes or adds
//   path = "data/a.bin"             below the game folder: UTF-8, '/' between names
//   source_size = 5230              the game's file the delta applies to (left out for a file
//   source_sha256 = "9a8b..."       the patch adds: new = true)
//   result_size = 5234              what the game's file becomes
//   result_sha256 = "1f2e..."
//   delta = "files/data/a.bin.vcdiff"   below PATCHDIR: a VCDIFF delta (against an empty
//                                       source for a file the patch adds)
//
// A path is refused unless it stays below its folder on every system a patch may be applied on:
// no empty, "." or ".." name, no leading separator or drive, no backslash, colon or character
// Windows refuses in a name, no Windows device name or name ending in a dot or a space, no name
// the backup folder uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "patch/sha256.h"

struct PatchFileEntry {
  std::string path;
  bool added = false;  // no source: the game does not have this file yet
  uint64_t sourceSize = 0;
  Sha256Digest sourceSha;
  uint64_t resultSize = 0;
  Sha256Digest resultSha;
  std::string delta;  // the manifest's; for the journal, the temporary file below the game folder
};

struct PatchManifest {
  std::string name;
  std::string note;
  std::vector<PatchFileEntry> files;
};

// The file names of a patch folder and of a game's backups.
inline constexpr char kManifestName[] = "patch.toml";
inline constexpr char kPatchReadmeName[] = "README.txt";
inline constexpr char kDeltaFolder[] = "files";
inline constexpr char kDeltaSuffix[] = ".vcdiff";
inline constexpr char kBackupFolder[] = ".hmrtext-backup";
inline constexpr char kJournalName[] = ".hmrtext-journal.toml";

std::string ManifestText(const PatchManifest& manifest);
// False with a reason that names the line for a manifest that is not one, or one with a path
// that leaves its folder (CheckPatchPath) or is listed twice.
bool ParseManifest(std::string_view text, PatchManifest* manifest, std::string* error);

// The journal of one apply-patch run: the files it changes, each with its temporary file (below
// the game folder), and how far it got.
enum class JournalState : uint8_t {
  kPreparing,  // temporary files being written; the game is as it was
  kRenaming,   // every temporary file complete and checked; renames under way
  kApplied,    // every file in place; the backup holds the originals
};
struct PatchJournal {
  std::string patch;  // the manifest's name
  std::string made;   // UTC, "2027-01-05 03:15:00"
  JournalState state = JournalState::kPreparing;
  std::vector<PatchFileEntry> files;  // delta: the temporary file
};
std::string JournalText(const PatchJournal& journal);
bool ParseJournal(std::string_view text, PatchJournal* journal, std::string* error);

// Empty when the relative path may be used; otherwise why not ("it has a '..' name").
std::string PatchPathFault(std::string_view path);

// The same for two paths exactly when Windows takes them for one file (case of A to Z ignored),
// whatever the system running: a patch is for every system.
std::string PatchPathKey(std::string_view path);

// A TOML basic string, quotes included.
std::string TomlQuoted(std::string_view text);
// 5234 as "5,234".
std::string GroupedNumber(uint64_t value);
