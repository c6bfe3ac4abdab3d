// What the rest of the tools know of a game file layout: one descriptor each, listed once in
// layouts.cpp. The project reader, extract-all, inject-all, the rooms of an export, verify and
// scan go through the list and never name a layout.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/outcome.h"

struct FileImage;
class HMRStringDict;
class LogSink;
struct InjectCounts;

// A key of a layout's project entries, beside "kind", "path" and "package", which every entry has.
struct LayoutKey {
  enum class Type : uint8_t { kInteger, kBool };
  const char* name;  // as in the project file ("stride")
  Type type = Type::kInteger;
  bool required = true;
  uint64_t byDefault = 0;  // when not required and not given
  uint64_t minimum = 0;    // the smallest value taken (a stride of 0 is refused)
  uint64_t maximum = 0xFFFFFFFF;
  const char* belowMinimum = nullptr;  // why a smaller value is refused ("the walk would ...")
};

inline constexpr size_t kMaxLayoutKeys = 8;

// The values of an entry's keys, in the order of its layout's keys.
struct LayoutValues {
  std::array<uint64_t, kMaxLayoutKeys> value{};
  uint64_t operator[](size_t i) const { return value[i]; }
  uint64_t& operator[](size_t i) { return value[i]; }
};

// Where a walk hands each string it finds: where it begins, its bytes (zero-terminated inside
// the image, or a constant "" for a place past it), its length, and its room: the longest
// translation in bytes the layout's patch writes there (0 for a place at or past the end of the
// file, where no patch writes).
class LayoutPlaceSink {
 public:
  virtual ~LayoutPlaceSink() = default;
  virtual void Place(uint64_t offset, const char* text, uint32_t length, uint64_t room) = 0;
};

// How a scan judges bytes as text of the game's encoding; given by the caller, who knows the
// encoding (the layouts do not).
class TextJudge {
 public:
  virtual ~TextJudge() = default;
  // The length of the text that begins at p (its bytes before the first zero, at most end - p),
  // or 0 when those bytes are not text: printable ASCII, valid double-byte characters, line
  // breaks and tabs.
  virtual uint32_t TextAt(const uint8_t* p, const uint8_t* end) const = 0;
};

// One way a layout explains a file's bytes, as a scan proposes it.
struct ScanProposal {
  LayoutValues values;
  double score = 0;      // higher is better; comparable between the layouts' proposals
  uint32_t strings = 0;  // the strings the walk with these values would hand over
};

struct Layout {
  const char* name;  // the kind in project files ("records")
  std::span<const LayoutKey> keys;
  // Hands each place to sink in file order. Damaged input (a count larger than the file holds,
  // a table cut short) is a warning through report naming shownPath; false, reported, when the
  // file is not of this layout at all (a script without its magic).
  bool (*walk)(const uint8_t* image, uint32_t size, const LayoutValues& values,
               LayoutPlaceSink& sink, Reporter& report, std::string_view shownPath);
  // Writes the translations of dict into the whole image, as the layout's numbered command
  // does; may change the image's size. dict's lookups are prepared (PrepareLookups): several
  // files may be patched with it at once. Refused translations go to log; false, reported, when
  // the file cannot be patched.
  bool (*patch)(FileImage& image, const LayoutValues& values, const HMRStringDict& dict,
                LogSink& log, InjectCounts* counts, Reporter& report, std::string_view shownPath);
  // Looks for this layout in bytes nobody has described: every proposal it finds, each within
  // the file and accepted by the project reader.
  void (*scan)(const uint8_t* image, uint32_t size, const TextJudge& judge,
               std::vector<ScanProposal>* proposals);

  // Its numbered extraction gives entries no remark of their own, so an export names the
  // first place of each of its texts instead.
  bool exportNamesPlaces = false;

  // The index of a key by name, or keys.size().
  size_t KeyIndex(std::string_view key) const;
};

// Every layout, in the order project files and messages list them.
std::span<const Layout* const> Layouts();
// The layout of a kind's name, or null.
const Layout* FindLayout(std::string_view name);
// "records, slots, packed or script": the kinds as messages list them; with lastJoin ","
// "records, slots, packed, script".
std::string LayoutNames(std::string_view lastJoin = "or");
// "0x1A2F": an offset or a value as the layouts' warnings show it.
std::string HexNumber(uint64_t value);
// "1 byte", "28 bytes": a file's size as the layouts' warnings show it.
std::string ByteCount(uint64_t size);
// Every key name of every layout, each once, in the order of the list ("stride, start, ...").
std::string LayoutKeyNames();
