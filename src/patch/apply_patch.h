// apply-patch's core: a patch folder (patch_manifest.h) applied to a game folder all or nothing,
// and undone from its backup.
//
// Applying: every listed file of the game is checked first (size and SHA-256); any missing or
// different, nothing is written. The results are decoded into temporary files beside their
// targets, each read back and checked against the manifest's SHA-256; only then are the
// originals moved to GAMEDIR/.hmrtext-backup/NAME-DATE/ (their relative paths kept) and the
// results renamed into their places. A journal in that folder (kJournalName) records the files
// and how far the run got: a run stopped while the temporary files were written leaves the game
// as it was, and the next run removes them; a run stopped between the renames is finished by the
// next apply-patch (every result was complete and checked before the first rename) and undone
// by apply-patch --undo. A rename that fails puts back what was renamed before it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fileio/outcome.h"
#include "patch/patch_manifest.h"

struct ApplyOptions {
  // Test seams: the run stops dead after this many renames, with nothing cleaned up, as a killed
  // process would; the rename of this number (from 1) fails as on a full or locked disk.
  int stopAfterRenames = -1;
  int failRename = -1;
};

// What the check of one listed file found in the game folder.
struct SourceCheck {
  enum class State : uint8_t {
    kReady,           // the source the patch was made for (or, for a new file, no file yet)
    kAlreadyPatched,  // the result already
    kMissing,
    kDifferent,   // another version; for a new file, a file the game should not have yet
    kUnreadable,  // reported
  };
  PatchFileEntry entry;
  State state = State::kReady;
  uint64_t size = 0;  // found, for kDifferent
  Sha256Digest sha;
};
// The line that names a missing or different file: "'data/a.bin' is not the version this patch
// was made for: 5,234 bytes, SHA-256 ...; the patch needs 5,230 bytes, SHA-256 ...".
std::string DescribeSourceCheck(const SourceCheck& check);

// What a run found of an earlier run that was stopped, and did with it.
struct Recovery {
  bool found = false;
  bool finished = false;  // its renames were finished; else it was undone (or cleaned up)
  std::string patch;      // the stopped run's patch name
  uint32_t files = 0;
};

struct ApplyResult {
  bool manifestRead = false;
  std::string patch;                // the manifest's name
  std::vector<SourceCheck> checks;  // in the manifest's order
  uint32_t applied = 0;
  uint32_t alreadyPatched = 0;
  bool wrongVersion = false;  // a file missing or different: nothing written
  std::string backup;         // the backup folder of this run, below GAMEDIR
  Recovery recovered;
  bool stopped = false;  // by the test seam
  // A failed rename whose undo failed too (reported, the originals in backup): the game is not
  // as it was. Otherwise a run that failed left it as it was.
  bool leftChanged = false;
};
ApplyResult ApplyPatch(const std::string& patchDir, const std::string& gameDir,
                       const ApplyOptions& options, Reporter& report);

struct UndoResult {
  bool manifestRead = false;
  std::string patch;
  std::string backup;  // the backup undone, below GAMEDIR; empty when there was none
  uint32_t restored = 0;
  uint32_t removed = 0;  // files the patch had added
  Recovery recovered;    // a stopped run of another patch, finished first
};
// Puts back the originals from the newest backup of the patch (each checked against the
// manifest's source checksums first), removes the files it added, and the backup with them.
UndoResult UndoPatch(const std::string& patchDir, const std::string& gameDir, Reporter& report);
