// How well `hmrtext scan` finds text: makes a set of files of known layouts hidden among binary
// noise (tables of numbers, compressed data, images' bytes) with the project that describes
// them, and measures a scan's project against such a known one.
//
//   bench_scan_set make OUTDIR [SEED]      OUTDIR/set/ (the files) and OUTDIR/truth.toml
//   bench_scan_set measure TRUTH.toml SCANNED.toml FOLDER
//
// measure prints: the known files found with exactly their keys, the proposed entries that are
// wrong (a file of no known layout, or other keys), the known strings the proposed project
// extracts, and the proposed entries whose strings are mostly not known ones.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "bench_rng.h"
#include "fileio/outcome.h"
#include "fixtures/deflate.h"
#include "fixtures/package_writer.h"
#include "game/game_files.h"
#include "game/game_images.h"
#include "game/project.h"

namespace {

namespace fs = std::filesystem;

using Bytes = std::string;

// A game text: English words, or double-byte GBK characters (with some ASCII among them).
std::string Text(Rng& rng, uint32_t maxLength) {
  // The draw below uses Below(24), so that number has to change along with the count of words
  // here.
  static const char* const kWords[] = {"the",   "sword", "of",     "king",  "night",  "you",
                                       "gate",  "fire",  "Potion", "Level", "Save",   "north",
                                       "woods", "is",    "a",      "quiet", "Elixir", "stone",
                                       "tower", "water", "Quest",  "Gold",  "come",   "back"};
  std::string text;
  const uint32_t target = rng.Between(3, std::max<uint32_t>(3, std::min<uint32_t>(maxLength, 40)));
  if (rng.Chance(0.3)) {
    // A pair is begun when both its bytes still fit, so no character is cut in half: for a target
    // of 5, two pairs make 4 bytes and a third is not started.
    while (text.size() + 2 <= std::min(target, maxLength)) {
      text += static_cast<char>(rng.Between(0xB0, 0xF7));
      text += static_cast<char>(rng.Between(0xA1, 0xFE));
      if (rng.Chance(0.05) && text.size() + 1 <= std::min(target, maxLength)) text += "!";
    }
  } else {
    // Whole words are added until the target is reached, so the last one can pass it: 14
    // characters and " Elixir" make 21 for a target of 15, which the cut below brings back to a
    // maxLength of 15.
    while (text.size() < target) {
      if (!text.empty()) text += ' ';
      text += kWords[rng.Below(24)];
    }
    if (rng.Chance(0.3)) text += '.';
  }
  if (text.size() > maxLength) text.resize(maxLength);  // ASCII only: pairs never pass it
  while (!text.empty() && text.back() == ' ') text.pop_back();
  // Collect drops empty strings, so a text must hold something. The word needs three bytes of
  // room; the smallest limit passed in is 15, for a stride of 0x10.
  if (text.empty()) text = "Yes";
  return text;
}

// Writes the low byte first whatever the host's byte order: 0x100 becomes 00 01 00 00.
void Le32(Bytes* b, uint32_t v) {
  for (int k = 0; k < 4; ++k) b->push_back(static_cast<char>(v >> (8 * k)));
}

// Noise of the kinds a game holds besides its texts.
Bytes Numbers(Rng& rng, uint32_t size) {
  Bytes b;
  // Drawn once, so a block holds one sort of number throughout. The draw is made even for a size
  // of 0, which Slots asks for when a table has no head.
  const uint32_t kind = rng.Below(3);
  while (b.size() < size) {
    if (kind == 0) {
      Le32(&b, rng.Below(2000));  // counts and ids
    } else if (kind == 1) {
      const float f = static_cast<float>(rng.Below(100000)) / 100.0f;  // coordinates
      uint32_t v;
      std::memcpy(&v, &f, 4);
      Le32(&b, v);
    } else {
      b.push_back(static_cast<char>(rng.Below(128)));  // small 16-bit values
      b.push_back(0);
    }
  }
  // The last number can pass size by up to three bytes. The cut makes the length exact, and Slots
  // relies on that: its table starts right behind the head.
  b.resize(size);
  return b;
}
// Raw pixels row by row, three bytes each or four with alpha: smooth gradients with a little
// random variation in the colours.
Bytes Image(Rng& rng, uint32_t size) {
  Bytes b;
  const uint32_t width = rng.Between(64, 512);
  const bool alpha = rng.Chance(0.5);
  for (uint32_t i = 0; b.size() < size; ++i) {
    const uint32_t x = i % width;
    const uint32_t y = i / width;
    // Rises from the left edge to the right: at x = 128 of a width of 256 it is 127 plus 0 to 7.
    // The mask wraps a sum above 255.
    b.push_back(static_cast<char>((x * 255 / width + rng.Below(8)) & 0xFF));
    b.push_back(static_cast<char>((y * 3 + rng.Below(8)) & 0xFF));
    b.push_back(static_cast<char>(((x + y) / 2 + rng.Below(4)) & 0xFF));
    if (alpha) b.push_back(static_cast<char>(x < 8 ? 0 : 0xFF));
  }
  b.resize(size);
  return b;
}
// Packs a mix of texts and numbers. The size is an upper bound: a longer result is cut, which
// leaves an unfinished stream, and a shorter one is returned as it is.
Bytes Compressed(Rng& rng, uint32_t size) {
  Bytes plain;
  // Three times the wanted size goes in, because packing shrinks it.
  while (plain.size() < size * 3) {
    plain += Text(rng, 60);
    plain += rng.Chance(0.5) ? '\0' : '\n';
    Le32(&plain, rng.Below(5000));
  }
  Bytes packed = fixtures::Deflate(plain.data(), plain.size(), 6);
  packed.resize(std::min<size_t>(packed.size(), size));
  return packed;
}
// Draws the kind anew at each call. The result can be shorter than size when the compressed kind
// comes up.
Bytes Noise(Rng& rng, uint32_t size) {
  switch (rng.Below(4)) {
    case 0:
      return Numbers(rng, size);
    case 1:
      return Image(rng, size);
    case 2:
      return Compressed(rng, size);
    default: {
      Bytes b;
      for (uint32_t i = 0; i < size; ++i) b.push_back(static_cast<char>(rng.Next()));
      return b;
    }
  }
}

// A finished file, held in memory until Make writes it. Its name is a path below set/ and goes
// unchanged into the truth.
struct Made {
  std::string name;
  Bytes bytes;
  std::string keys;  // the truth's lines of its entry, empty for noise
};

// A head of 780 bytes, then records of 1136 bytes with eleven text fields. The truth gets the kind
// alone and no sizes, so these figures have to agree with what that layout reads.
Made Records(Rng& rng, uint32_t i) {
  static constexpr uint32_t kOffsets[11] = {0, 32, 96, 464, 540, 616, 692, 768, 844, 920, 996};
  const uint32_t records = rng.Between(2, 60);
  Bytes b = Numbers(rng, 780);
  b.resize(780 + size_t{records} * 1136, '\0');
  for (uint32_t r = 0; r < records; ++r) {
    for (int f = 0; f < 11; ++f) {
      // A skipped field stays zeros and reads as an empty string, which does not count as a known
      // one.
      if (rng.Chance(0.3)) continue;
      // The room runs to the next field, or to the record's end for the last: 96 - 32 = 64 for
      // field 1, 1136 - 996 = 140 for field 10. The text gets one byte less, which leaves a
      // closing zero.
      const uint32_t room = (f == 10 ? 1136 : kOffsets[f + 1]) - kOffsets[f];
      const std::string t = Text(rng, room - 1);
      // Replaces as many bytes as it inserts, so the offsets behind it hold. Field 3 of record 2
      // starts at 780 + 2272 + 464 = 3516.
      b.replace(780 + size_t{r} * 1136 + kOffsets[f], t.size(), t);
    }
  }
  return {"tables/table" + std::to_string(i) + ".dat", b, "kind = \"records\"\n"};
}

Made Slots(Rng& rng, uint32_t i) {
  static constexpr uint32_t kStrides[] = {0x10, 0x18, 0x20, 0x30, 0x40, 0x80, 0x100};
  const uint32_t stride = kStrides[rng.Below(7)];
  // A head of numbers before the table, or none; a field of numbers behind each text, or none.
  const uint32_t head = rng.Chance(0.5) ? 0 : rng.Between(1, 64) * 4;
  // With a field and a stride of 0x20, the text may take 32 - 8 - 1 = 23 bytes, and the field
  // starts at 24. Smaller strides have no field, and the && then skips the second draw.
  const uint32_t field = stride >= 0x20 && rng.Chance(0.5) ? 8 : 0;
  const uint32_t slots = rng.Between(8, 2000);
  Bytes b = Numbers(rng, head);
  for (uint32_t s = 0; s < slots; ++s) {
    Bytes slot(stride, '\0');
    // About one slot in ten stays all zeros up to its field, so a table has gaps between its
    // texts.
    if (!rng.Chance(0.1)) {
      const std::string t = Text(rng, stride - field - 1);
      slot.replace(0, t.size(), t);
    }
    if (field != 0) {
      Bytes numbers;
      Le32(&numbers, rng.Below(1000));
      Le32(&numbers, rng.Below(1000));
      slot.replace(stride - field, field, numbers);
    }
    b += slot;
  }
  char keys[96];
  // The head's length is the table's start. The truth does not mention the number field, which is
  // covered by the stride.
  std::snprintf(keys, sizeof keys, "kind = \"slots\"\nstride = 0x%X\nstart = 0x%X\n", stride, head);
  return {"names/names" + std::to_string(i) + ".bin", b, keys};
}

// Zero-terminated strings one behind the other, with noise before them and perhaps behind. The
// start and length in the truth cover the run of strings alone.
Made Packed(Rng& rng, uint32_t i) {
  const bool align = rng.Chance(0.5);
  Bytes b = Noise(rng, rng.Between(0, 64) * 16);
  // Where a run begins after noise, a zero or two end that noise's last string.
  b.append(4, '\0');
  // Taken behind the four zeros, so they are not part of the run. Without any leading noise the
  // run starts at offset 4.
  const uint32_t start = static_cast<uint32_t>(b.size());
  const uint32_t strings = rng.Between(3, 3000);
  for (uint32_t s = 0; s < strings; ++s) {
    const std::string t = Text(rng, 120);
    b += t;
    b += '\0';
    // Pads to a multiple of 4 counted from the beginning of the file: 5 bytes of text at 0x14 end
    // with their zero at 0x1A, and the next string starts at 0x1C.
    if (align) {
      while (b.size() % 4 != 0) b += '\0';
    }
  }
  // Taken before the tail is added, so the length includes the last string's zero and padding but
  // none of the noise.
  const uint32_t end = static_cast<uint32_t>(b.size());
  const bool tail = rng.Chance(0.5);
  if (tail) {
    Bytes after = Noise(rng, rng.Between(1, 64) * 16);
    after[0] = static_cast<char>(0xFF);  // the noise begins right behind the run's last zero
    b += after;
  }
  char keys[128];
  std::snprintf(keys, sizeof keys, "kind = \"packed\"\nstart = 0x%X\nlength = 0x%X\nalign = %s\n",
                start, end - start, align ? "true" : "false");
  return {"strings/strings" + std::to_string(i) + ".bin", b, keys};
}

// Writes the high byte first: 0x100 becomes 00 00 01 00. Script's words use this order, unlike the
// numbers in the tables.
void Be32(Bytes* b, uint32_t v) {
  for (int k = 3; k >= 0; --k) b->push_back(static_cast<char>(v >> (8 * k)));
}

Made Script(Rng& rng, uint32_t i) {
  Bytes b = "STCM";
  Be32(&b, 1);
  Be32(&b, 0x100);
  const uint32_t texts = rng.Between(1, 2000);
  for (uint32_t t = 0; t < texts; ++t) {
    // Other words stand before each text. The 1 that opens a text entry below turns up here too,
    // followed by up to three small numbers, so that word alone does not mark a text.
    for (uint32_t ops = rng.Between(1, 8); ops > 0; --ops) {
      Be32(&b, rng.Chance(0.4) ? 1 : rng.Between(2, 0x40));
      for (uint32_t k = rng.Between(0, 3); k > 0; --k) Be32(&b, rng.Below(256));
    }
    const std::string text = Text(rng, 110);
    // Rounds up to a multiple of 4 with at least one zero behind the text: 5 bytes get an area of
    // 8, and 8 bytes get 12. This keeps the following words on 4-byte offsets.
    const uint32_t area = (static_cast<uint32_t>(text.size()) & ~3u) + 4;
    Be32(&b, 1);
    Be32(&b, area);
    b += text;
    b.append(area - text.size(), '\0');
  }
  return {"scripts/scene" + std::to_string(i) + ".stcm", b, "kind = \"script\"\n"};
}

int Make(const fs::path& out, uint64_t seed) {
  // The whole set draws from this one sequence, so adding or removing a draw anywhere changes
  // everything made after it for the same seed.
  Rng rng(seed);
  const fs::path set = out / "set";
  // Deletes whatever OUTDIR/set holds, so files of an earlier run cannot mix with the new ones.
  fs::remove_all(set);
  // Has to come before the first [[files]] table: in TOML, a key written after that header would
  // belong to the table.
  std::string truth = "encoding = \"936\"\n";
  auto put = [&](const Made& made) {
    const fs::path path = set / made.name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(made.bytes.data(), static_cast<std::streamsize>(made.bytes.size()));
    // Noise has no keys and is left out of the truth, so measure counts a proposal for it as
    // wrong.
    if (!made.keys.empty()) truth += "\n[[files]]\npath = \"" + made.name + "\"\n" + made.keys;
  };
  uint32_t known = 0;
  for (uint32_t i = 0; i < 40; ++i, ++known) put(Records(rng, i));
  for (uint32_t i = 0; i < 80; ++i, ++known) put(Slots(rng, i));
  for (uint32_t i = 0; i < 80; ++i, ++known) put(Packed(rng, i));
  for (uint32_t i = 0; i < 40; ++i, ++known) put(Script(rng, i));
  static const char* const kNoise[] = {"numbers", "images", "compressed", "random"};
  for (uint32_t i = 0; i < 200; ++i) {
    const uint32_t kind = i % 4;
    const uint32_t size = rng.Between(256, 256 * 1024);
    // The last kind goes through Noise, which draws again, so a file named random can also hold
    // numbers, an image or compressed data.
    Bytes b = kind == 0   ? Numbers(rng, size)
              : kind == 1 ? Image(rng, size)
              : kind == 2 ? Compressed(rng, size)
                          : Noise(rng, size);
    put({std::string("noise/") + kNoise[kind] + std::to_string(i) + ".bin", b, ""});
  }
  std::ofstream(out / "truth.toml", std::ios::binary) << truth;
  std::printf("%s: %u files of known layouts, 200 of noise\n", set.string().c_str(), known);
  return 0;
}

// Sends problems to stderr, apart from the figures on stdout.
class Lines final : public Reporter {
 protected:
  void Emit(const Problem& problem) override {
    std::fprintf(stderr, "bench_scan_set: %s: %s\n", problem.path.c_str(), problem.reason.c_str());
  }
};

bool Load(const char* path, Project* project) {
  std::string error;
  if (ReadProjectFile(path, project, &error)) return true;
  std::fprintf(stderr, "bench_scan_set: %s\n", error.c_str());
  return false;
}

// Each listed file with its entry, and its non-empty strings (offset, text).
struct Listed {
  // Points into the project's entries, so the project must outlive the listing and its entries
  // must not move.
  const ProjectEntry* entry;
  // The offset is part of the element, so the same text at two places counts twice.
  std::set<std::pair<uint64_t, std::string>> strings;
};

// Receives the strings of one file from a layout's walk and adds them to a set the caller owns.
class Collect final : public LayoutPlaceSink {
 public:
  explicit Collect(std::set<std::pair<uint64_t, std::string>>* out) : out_(out) {}
  void Place(uint64_t offset, const char* text, uint32_t length, uint64_t) override {
    // Makes a copy of the text, which outlasts the image that ListAll drops after each file.
    if (length != 0) out_->emplace(offset, std::string(text, length));
  }

 private:
  std::set<std::pair<uint64_t, std::string>>* out_;
};

// Reads a folder's files as the project describes them, keyed by the shown path. Measure calls it
// for both projects with the same folder, so their files can be matched by path.
std::map<std::string, Listed> ListAll(const Project& project, const std::string& folder,
                                      Reporter& report) {
  std::map<std::string, Listed> listed;
  std::vector<GameFile> files;
  std::string refusal;
  if (!ListGameFiles(project, folder, &files, report, &refusal)) {
    std::fprintf(stderr, "bench_scan_set: %s\n", refusal.c_str());
    return listed;
  }
  GameRun run;
  run.project = &project;
  run.folder = folder;
  run.files = &files;
  const GamePackages packages = LoadPackages(run, report);
  for (const GameFile& file : files) {
    Listed& one = listed[file.Shown()];
    // Set before the image is loaded: a file that cannot be read stays in the listing with its
    // keys and no strings.
    one.entry = &project.entries[file.entry];
    FileImage image;
    if (!LoadGameImage(run, file, packages, &image, report)) continue;
    Collect sink(&one.strings);
    one.entry->layout->walk(image.data(), image.size, one.entry->values, sink, report,
                            file.Shown());
  }
  return listed;
}

bool SameKeys(const ProjectEntry& a, const ProjectEntry& b) {
  // Layouts are compared by address. This must come first, since the loop uses a's key positions
  // to index b's values.
  if (a.layout != b.layout) return false;
  for (size_t k = 0; k < a.layout->keys.size(); ++k) {
    if (a.values[k] != b.values[k]) return false;
  }
  return true;
}

std::string Keys(const ProjectEntry& entry) {
  std::string text = entry.layout->name;
  for (size_t k = 0; k < entry.layout->keys.size(); ++k) {
    text += " " + std::string(entry.layout->keys[k].name) + "=" + HexNumber(entry.values[k]);
  }
  return text;
}

// Compares the two projects file by file, first from the known side, then from the proposed one.
// It returns 1 when a project cannot be loaded; the figures themselves do not affect the result.
int Measure(const char* truthPath, const char* scanPath, const char* folder) {
  Project truth;
  Project scanned;
  if (!Load(truthPath, &truth) || !Load(scanPath, &scanned)) return 1;
  Lines report;
  const std::map<std::string, Listed> known = ListAll(truth, folder, report);
  const std::map<std::string, Listed> proposed = ListAll(scanned, folder, report);
  uint64_t exact = 0;
  uint64_t knownStrings = 0;
  uint64_t foundStrings = 0;
  for (const auto& [path, file] : known) {
    knownStrings += file.strings.size();
    const auto p = proposed.find(path);
    // The strings of a missed file are already in knownStrings, so they lower the share extracted.
    if (p == proposed.end()) {
      std::printf("missed  %s (%s)\n", path.c_str(), file.entry->layout->name);
      continue;
    }
    if (SameKeys(*file.entry, *p->second.entry)) {
      ++exact;
    } else {
      std::printf("keys    %s: %s, proposed %s\n", path.c_str(), Keys(*file.entry).c_str(),
                  Keys(*p->second.entry).c_str());
    }
    // Done for differing keys too: such a proposal still earns the strings it reads at the right
    // offset with the right text.
    for (const auto& s : file.strings) foundStrings += p->second.strings.count(s);
  }
  uint64_t wrong = 0;
  uint64_t noisy = 0;
  for (const auto& [path, file] : proposed) {
    const auto k = known.find(path);
    // This is independent of the noise test below: an entry with other keys is wrong, yet may
    // still read mostly known strings.
    if (k == known.end() || !SameKeys(*k->second.entry, *file.entry)) ++wrong;
    uint64_t good = 0;
    if (k != known.end()) {
      for (const auto& s : file.strings) good += k->second.strings.count(s);
    }
    // Fewer than half must be known: 4 of 9 is noise (8 < 9), 5 of 10 is not, and neither is an
    // entry without strings (0 < 0 is false).
    if (good * 2 < file.strings.size()) {
      ++noisy;
      std::printf("noise   %s: %s, %llu of %zu strings known\n", path.c_str(),
                  file.entry->layout->name, static_cast<unsigned long long>(good),
                  file.strings.size());
    }
  }
  auto share = [](uint64_t part, uint64_t whole) {
    // An empty whole gives 100 instead of a division of zero by zero.
    return whole == 0 ? 100.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
  };
  std::printf("known files found with exact keys: %llu of %zu (%.1f %%)\n",
              static_cast<unsigned long long>(exact), known.size(), share(exact, known.size()));
  std::printf("proposed entries wrong: %llu of %zu (%.1f %%)\n",
              static_cast<unsigned long long>(wrong), proposed.size(),
              share(wrong, proposed.size()));
  std::printf("known strings extracted: %llu of %llu (%.2f %%)\n",
              static_cast<unsigned long long>(foundStrings),
              static_cast<unsigned long long>(knownStrings), share(foundStrings, knownStrings));
  std::printf("proposed entries mostly noise: %llu\n", static_cast<unsigned long long>(noisy));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "make" && argc >= 3) {
    // The seed is 1 unless given, so plain runs repeat the same draws.
    return Make(argv[2], argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1);
  }
  if (mode == "measure" && argc == 5) return Measure(argv[2], argv[3], argv[4]);
  std::fprintf(stderr,
               "usage: bench_scan_set make OUTDIR [SEED]\n"
               "       bench_scan_set measure TRUTH.toml SCANNED.toml FOLDER\n");
  return 2;
}
