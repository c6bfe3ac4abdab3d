// What reached the game: the files inject-all wrote under OUTDIR checked against the originals
// and the dictionary. Each original is patched again in memory by its layout's own patch, which
// alone knows what its rules write around a string (zeros after a shorter translation, a
// script's fill, a packed string's tail). A file that differs from that copy has each string the
// walk of the original finds judged as the injection would have treated it, against the
// dictionary, and every other byte held against the copy, so that what is wrong is named.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fileio/outcome.h"
#include "game/game_files.h"
#include "game/whole_game.h"

class HMRStringDict;

// A string of the original as its layout's walk hands it over.
struct VerifyPlace {
  uint64_t offset;
  const char* text;  // length bytes, zero-terminated
  uint32_t length;
  uint64_t room;  // the longest translation the patch writes there
};

// One thing that is not as it should be, for the list.
struct VerifyFinding {
  enum class Kind : uint8_t {
    kString,  // a string holds neither its translation nor its text
    kBytes,   // a run of bytes outside every string differs from what the patch writes
    kSize,    // the file's size is not the one the patch gives
  };
  Kind kind = Kind::kString;
  uint64_t offset = 0;
  std::string source;    // the original's text at a string
  std::string expected;  // bytes (a string's without its terminating zero)
  std::string found;
};

// What one file came to.
struct ImageVerdict {
  uint32_t strings = 0;     // the places of the walk inside the file
  uint32_t translated = 0;  // hold their translation (an empty one: blanked where the layout does)
  uint32_t left = 0;        // hold their text: not in the dictionary, or an empty translation kept
  uint32_t refused = 0;     // hold their text, the translation being too long for the room
  uint32_t wrong = 0;       // strings that hold neither
  int64_t firstWrong = -1;  // the offset of the first of them
  uint64_t wrongBytes = 0;  // bytes outside every string that differ
  int64_t firstWrongByte = -1;
  bool sizeDiffers = false;
  uint64_t expectedSize = 0;
  uint64_t foundSize = 0;
  std::vector<VerifyFinding> findings;  // when asked for: in file order, strings and runs apart

  bool Clean() const { return wrong == 0 && wrongBytes == 0 && !sizeDiffers; }
};

// Judges found, the patched file, against original and expected (the original patched in
// memory by the layout's patch), at the places the walk of original handed over (in file order,
// their texts inside original). Every image holds its size's bytes and the zero padding of a
// FileImage behind them. dict's lookups must be prepared (PrepareLookups): several files may be
// judged at once. A string that begins inside an earlier string's bytes (a slot whose string
// ran on into the next) is judged against expected alone, since the patch looked it up after
// patching the one before.
ImageVerdict CheckImage(std::span<const uint8_t> original, std::span<const uint8_t> expected,
                        std::span<const uint8_t> found, std::span<const VerifyPlace> places,
                        const HMRStringDict& dict, bool keepFindings);

// Told of each file in the run's order, once its problems have gone to the reporter.
class VerifyListener {
 public:
  virtual ~VerifyListener() = default;
  // checked: the file and its patched copy were read and walked (verdict is meaningful).
  virtual void FileChecked(size_t index, size_t total, const GameFile& file, bool checked,
                           const ImageVerdict& verdict) = 0;
};

struct VerifyTotals {
  bool started = false;     // the dictionary was loaded and the files were walked
  uint32_t files = 0;       // files checked
  uint32_t wrongFiles = 0;  // of them, with something wrong
  ImageVerdict sum;         // counts only
  uint32_t members = 0;     // members of the packages not listed, found as in the original
};

struct VerifyOptions {
  bool keepFindings = false;  // every wrong string and run of bytes, for the list
  // Each string judged against the dictionary even where the file is byte for byte what the
  // layout's patch writes (whose counts are taken there otherwise): for tests, which hold the
  // two against each other.
  bool judgeEveryString = false;
};

// Every file the run lists, as inject-all patched it with the TXT dictionary at dictPath into
// outDir, checked on a pool of workers: each original patched in memory by its layout's patch
// and held against the file. Where they differ, every string is judged (CheckImage) to name what
// is wrong. A member is read from the package of its path under outDir, found there by its name;
// the members of such a package that the project does not list must hold the original's
// contents (the table may differ: the rebuild lays it out anew). A patched file or member that
// is missing, and a member the original package lacks, are reported as failures; so is a
// dictionary that cannot be used, before anything is checked.
VerifyTotals VerifyAll(const GameRun& run, const char* dictPath, const char* outDir,
                       const VerifyOptions& options, Reporter& report, VerifyListener& listener);
