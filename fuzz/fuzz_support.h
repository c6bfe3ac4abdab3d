// Helpers shared by the fuzz targets: exact-size images, reading parameters off the front of an
// input, a scratch folder per process and the console redirected away from the terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/memory_block.h"
#include "fileio/replacement_file.h"

class HMRStringDict;

namespace fuzz_support {

// Stops the process so that libFuzzer records the input; used for broken invariants that the
// sanitizers cannot see (a write that lands outside its block, a file outside the sandbox).
[[noreturn]] void Fail(const char* what);

inline void Check(bool condition, const char* what) {
  if (!condition) Fail(what);
}

// size bytes followed by 4 zero bytes, in a block of exactly that size, so that AddressSanitizer
// flags the first byte a reader takes from beyond the image.
struct Image {
  ByteBlock bytes;
  uint32_t size = 0;

  uint8_t* data() { return bytes.get(); }
  const uint8_t* data() const { return bytes.get(); }
  bool PaddingIsZero() const;
};
Image MakeImage(std::string_view content);

// A zero-terminated copy in a block of exactly size + 1 bytes.
ByteBlock MakeText(std::string_view content);

// Takes fixed-size parameters off the front of an input; what is left is the payload. Missing
// bytes read as zero, so every input is usable.
class Params {
 public:
  Params(const uint8_t* data, size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}
  uint8_t Byte();
  uint32_t Word();  // little-endian
  std::string_view Rest() const { return rest_; }

 private:
  std::string_view rest_;
};

// Splits text at the first separator: what comes before it and what comes after (empty when
// there is none).
inline constexpr std::string_view kSeparator = "\n=====\n";
std::pair<std::string_view, std::string_view> SplitAtSeparator(std::string_view text);

// A folder of the process's own under the system's temporary folder, removed at exit.
const std::string& ScratchDir();
void RemoveTree(const std::string& path);
bool WriteWholeFileRaw(const std::string& path, std::string_view bytes);
std::vector<std::string> ListTree(const std::string& root);  // relative paths, sorted

// A translation dictionary from a section of the input: with pairs, lines of ENG, a tab and CHI
// (no tab: no CHI text) put in order by InsertSorted; otherwise the section is TXT dictionary
// text, loaded as it is (and possibly out of order, as a translator's file may be).
void LoadDictionary(std::string_view section, bool pairs, HMRStringDict& dict);

// Adds a translation for each ENG text of extracted, lengthFrom bytes longer or shorter than the
// text (varied per entry), so that lookups hit and translations both fit and overflow.
void AddTranslations(const HMRStringDict& extracted, int lengthFrom, HMRStringDict& dict);

// Console output goes into memory for as long as this lives; the pause never waits.
class ConsoleCapture {
 public:
  ConsoleCapture();
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;
  // What was printed so far.
  std::string_view Text();

 private:
  char* buffer_ = nullptr;
  size_t size_ = 0;
  std::FILE* stream_ = nullptr;
};

}  // namespace fuzz_support
