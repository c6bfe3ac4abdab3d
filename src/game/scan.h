// `hmrtext scan`: where the text lies in files nobody has described yet, written as a project
// file (project.h) that extract-all takes as it stands. Every layout's scan looks at every file
// (and at every member of every package found); the best proposal of a file is its entry, the
// others follow it commented out with their scores.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fileio/outcome.h"
#include "formats/layout.h"

class GameEncoding;

// A proposal with its layout, and what its walk would hand over.
struct ScanFinding {
  const Layout* layout = nullptr;
  ScanProposal proposal;
  uint32_t texts = 0;         // of the strings, those that are text
  uint64_t smallestRoom = 0;  // over the strings inside the file
  uint64_t largestRoom = 0;
  std::vector<std::string> samples;  // the first two texts, game bytes
};

// The best of every layout's proposals for the bytes (an image: size bytes and 4 zero bytes
// behind them) and the three next best, best first; each lies within the file and its entry is
// one the project reader accepts.
std::vector<ScanFinding> ScanImage(const uint8_t* image, uint32_t size, const TextJudge& judge);

// The [[files]] table of a finding ("kind", the package when there is one, "path", the keys),
// each line as TOML; path and package are project paths ('/' between names).
std::vector<std::string> EntryLines(const ScanFinding& finding, const std::string& path,
                                    const std::string& package);

// A file's lines of the project: a comment that names it (named, UTF-8) and what was found, the
// best finding as its entry (commented out, with the reason, when leftOut is not empty), the
// next ones commented out with their scores; one comment line when nothing was found. Samples
// are shown in UTF-8 through encoding (as they are without one).
std::string FileBlock(const std::vector<ScanFinding>& found, std::string_view named,
                      const std::string& path, const std::string& package,
                      const GameEncoding* encoding, const std::string& leftOut);

// A TOML basic string of the text, quoted: '"', '\' and the controls escaped.
std::string TomlString(std::string_view text);

// One file scanned, for the listener.
struct ScannedFile {
  std::string shown;  // as standard error names it (UTF-8 for a member's name)
  uint64_t bytes = 0;
  bool read = false;               // false: it could not be read (reported)
  std::vector<ScanFinding> found;  // best first; empty when nothing was found
};

class ScanListener {
 public:
  virtual ~ScanListener() = default;
  // In the order the project lists the files, as each is done.
  virtual void FileDone(size_t index, size_t total, const ScannedFile& file) = 0;
};

struct ScanSummary {
  uint64_t files = 0;
  uint64_t bytes = 0;
  uint64_t filesFound = 0;  // files with a layout found
  uint64_t unreadable = 0;
};

struct ScanRequest {
  std::vector<std::string> inputs;  // files and folders as given
  std::string encodingName = "936";
  const TextJudge* judge = nullptr;
  // For the names and samples shown in UTF-8 (each thread opens the encoding of that name).
  const GameEncoding* encoding = nullptr;
  unsigned threads = 0;  // 0: one for each processor the process may use
};

// Scans every input: a folder's files below it (paths in the project relative to the folder
// when it is the one input), a file as given. Returns the project text; problems go to report.
ScanSummary ScanInputs(const ScanRequest& request, std::string* projectText, Reporter& report,
                       ScanListener* listener);
