// Writes the benchmark inputs: large, realistic game files and dictionaries, the same bytes for
// the same seed and scale. Scale 1 gives the full sizes (about 2 GB in all); a small scale such
// as 0.01 gives a quick check of the same shapes.
//
//   bench_gen OUTDIR [SCALE] [SEED] [SET]
//
// SET is "all" (the default), "base" (the files below but game/) or "game" (game/ alone).
// Files made in OUTDIR:
//   script.stcm    STCM script: text entries among opcode-like words (many false 00 00 00 01
//                  candidates), then a code table
//   packed.bin     a run of packed zero-terminated strings, each starting on a 4-byte boundary
//   slots.bin      a slot table, one string at the start of every 64-byte slot
//   records.bin    a record table (780-byte head, 1136-byte records of eleven text fields)
//   dict.txt       a sorted TXT dictionary covering most strings of the three files above, with
//                  translations (some too long for their place)
//   keys.txt       the ENG texts of dict.txt in shuffled order, one a line
//   script_dict.txt  a sorted TXT dictionary of texts of script.stcm, with translations (some too
//                  long for their area, some empty)
//   nostrings.bin  a small game file without strings (a command 8 run on it times the load)
//   package.pak    a package of stored and raw-deflate members with names in folders
//   package.zip    the same members as an ordinary zip file
//   repl/          replacement files for about 10 % of the members
//   splice_b.bin   the first half of package.pak, the shorter file for a splice
//   sizes.txt      NAME VALUE lines the runner reads (file sizes, range lengths)
//   game/          a whole game of 1,000 files and its project file game.toml: record tables,
//                  slot tables, packed strings and scripts, 150 of the scripts inside data.pak
//                  among members the project does not list
//   game_dict.txt  a sorted TXT dictionary (108 MB) of most strings of game/, translated
// SET "merge" makes merge/ alone (SCALE up to 5): old.txt, the translated extraction of an
// earlier version of a game (200,000 texts at scale 1, 85 % translated), and new.txt, the fresh
// extraction of the next version, untranslated, in which 5 % of the texts were edited.
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench_rng.h"
#include "fixtures/deflate.h"
#include "fixtures/package_writer.h"
#include "fixtures/txt_writer.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "bench_gen: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

class Output {
 public:
  explicit Output(const fs::path& path) : path_(path) {
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) Fail("cannot create " + path.string());
  }
  ~Output() { Close(); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void Put(const void* data, size_t size) {
    if (size != 0 && std::fwrite(data, 1, size, file_) != size) Fail("cannot write " + path_);
    written_ += size;
  }
  void Put(const std::string& text) { Put(text.data(), text.size()); }
  void Byte(uint8_t b) { Put(&b, 1); }
  void Be32(uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    Put(b, 4);
  }
  void Le32(uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                          static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    Put(b, 4);
  }
  void Le16(uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    Put(b, 2);
  }
  void Zeros(size_t count) {
    static const uint8_t kZeros[4096] = {};
    while (count > 0) {
      const size_t chunk = std::min(count, sizeof kZeros);
      Put(kZeros, chunk);
      count -= chunk;
    }
  }
  uint64_t Written() const { return written_; }
  void Close() {
    if (file_ != nullptr && std::fclose(file_) != 0) Fail("cannot close " + path_);
    file_ = nullptr;
  }

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
  uint64_t written_ = 0;
};

// Pseudo-English: a fixed vocabulary of common words and made-up ones, so that texts share
// prefixes the way game text does ("The ", "You ") without being copies of each other.
class Words {
 public:
  explicit Words(Rng& rng) {
    static const char* const kCommon[] = {
        "the",   "you",    "to",     "and",   "a",     "of",    "is",    "it",   "that",  "in",
        "we",    "have",   "this",   "not",   "for",   "be",    "what",  "on",   "with",  "my",
        "your",  "can",    "do",     "are",   "will",  "there", "all",   "just", "me",    "here",
        "no",    "get",    "go",     "know",  "now",   "so",    "but",   "one",  "come",  "right",
        "sword", "shield", "gate",   "key",   "tower", "night", "king",  "fire", "water", "stone",
        "Item",  "Potion", "Elixir", "Level", "Save",  "Load",  "Quest", "Map",  "Gold",  "Yes"};
    for (const char* w : kCommon) list_.emplace_back(w);
    static const char* const kSyllables[] = {"ka", "ri", "mo", "ten", "sha", "lo", "vin", "dor",
                                             "el", "ar", "un", "gra", "thi", "os", "bel", "ny",
                                             "qu", "ze", "fa", "rom", "ix",  "pe", "lan", "cor"};
    std::unordered_set<std::string> seen(list_.begin(), list_.end());
    while (list_.size() < 3000) {
      std::string w;
      const uint32_t parts = rng.Between(1, 4);
      for (uint32_t i = 0; i < parts; ++i) w += kSyllables[rng.Below(24)];
      if (rng.Chance(0.15)) w[0] = static_cast<char>(w[0] - 'a' + 'A');
      if (seen.insert(w).second) list_.push_back(w);
    }
  }

  // A text of about target bytes (at least 1), words separated by single blanks, never a blank
  // at either end, never a zero, CR or LF byte.
  const std::string& Word(Rng& rng) const {
    return list_[rng.Chance(0.5) ? rng.Below(60) : rng.Below(3000)];
  }

  std::string Text(Rng& rng, uint32_t target) const {
    std::string text;
    while (text.size() < target) {
      if (!text.empty()) text += ' ';
      // Frequent words first, like real text.
      const uint32_t pick = rng.Chance(0.5) ? rng.Below(60) : rng.Below(3000);
      text += list_[pick];
      if (rng.Chance(0.08)) text += rng.Chance(0.5) ? "," : "!";
    }
    if (text.size() > target + 3 && target >= 4) {
      text.resize(target);
      while (!text.empty() && text.back() == ' ') text.pop_back();
    }
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
      text[0] = static_cast<char>(text[0] - 32);
    if (rng.Chance(0.3) && text.size() > 6) text += rng.Chance(0.5) ? "." : "?";
    return text;
  }

 private:
  std::vector<std::string> list_;
};

// Double-byte text in the GBK ranges, as a translation reads.
std::string GbkText(Rng& rng, uint32_t length) {
  std::string text;
  while (text.size() + 2 <= length) {
    text += static_cast<char>(rng.Between(0xB0, 0xF7));
    text += static_cast<char>(rng.Between(0xA1, 0xFE));
  }
  if (text.size() < length) text += '!';
  return text;
}

// Length of a dictionary-sized string: mostly short (names, menu items), some sentences.
uint32_t StringLength(Rng& rng) {
  const double u = rng.Unit();
  if (u < 0.60) return rng.Between(3, 10);
  if (u < 0.92) return rng.Between(11, 28);
  return rng.Between(29, 64);
}

struct Entry {
  std::string eng;
  std::string chi;
};

struct Pool {
  std::vector<std::string> strings;  // unique, in no order
  std::vector<uint8_t> inDict;       // 1 when the dictionary holds it
};

Pool MakePool(Rng& rng, const Words& words, size_t count) {
  Pool pool;
  std::unordered_set<std::string> seen;
  seen.reserve(count * 2);
  pool.strings.reserve(count);
  while (pool.strings.size() < count) {
    std::string s = words.Text(rng, StringLength(rng));
    // Numbered variants, as item and place names come in series.
    if (rng.Chance(0.2)) {
      s += ' ';
      s += std::to_string(rng.Below(1000));
    }
    if (seen.insert(s).second) pool.strings.push_back(std::move(s));
  }
  pool.inDict.assign(count, 0);
  return pool;
}

void WriteDictionary(const fs::path& dir, Rng& rng, Pool& pool, double coverage,
                     const char* name = "dict.txt", bool keysToo = true) {
  std::vector<Entry> entries;
  entries.reserve(pool.strings.size());
  for (size_t i = 0; i < pool.strings.size(); ++i) {
    if (!rng.Chance(coverage)) continue;
    pool.inDict[i] = 1;
    Entry e;
    e.eng = pool.strings[i];
    const auto length = static_cast<uint32_t>(e.eng.size());
    const double u = rng.Unit();
    if (u < 0.15) {
      // untranslated
    } else if (u < 0.97) {
      e.chi = GbkText(rng, std::max<uint32_t>(2, length * rng.Between(50, 100) / 100) & ~1u);
    } else {
      e.chi = GbkText(rng, length + rng.Between(2, 10));  // too long for its place, mostly
    }
    entries.push_back(std::move(e));
  }
  // Byte order of the ENG texts, the order the lookups need; the texts hold no zero byte.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.eng < b.eng; });

  Output txt(dir / name);
  txt.Put(fixtures::TxtHeader("2026-01-01 08:00:00"));
  for (size_t i = 0; i < entries.size(); ++i) {
    txt.Put(fixtures::TxtRecord(static_cast<uint32_t>(i), entries[i].eng, entries[i].chi, ""));
  }
  txt.Put(fixtures::kTxtTrailer);
  std::printf("%s: %zu entries, %llu bytes\n", name, entries.size(),
              static_cast<unsigned long long>(txt.Written()));
  if (!keysToo) return;

  // The keys in shuffled order.
  std::vector<uint32_t> order(entries.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  for (size_t i = order.size(); i > 1; --i)
    std::swap(order[i - 1], order[rng.Below(static_cast<uint32_t>(i))]);
  Output keys(dir / "keys.txt");
  for (uint32_t i : order) {
    keys.Put(entries[i].eng);
    keys.Byte('\n');
  }
}

// A pool string of at most maxLength bytes (tries a few, then cuts).
const std::string& PickString(Rng& rng, const Pool& pool, uint32_t maxLength,
                              std::string* scratch) {
  for (int tries = 0; tries < 8; ++tries) {
    const std::string& s = pool.strings[rng.Below(static_cast<uint32_t>(pool.strings.size()))];
    if (s.size() <= maxLength) return s;
  }
  *scratch =
      pool.strings[rng.Below(static_cast<uint32_t>(pool.strings.size()))].substr(0, maxLength);
  while (!scratch->empty() && scratch->back() == ' ') scratch->pop_back();
  return *scratch;
}

uint64_t WritePacked(const fs::path& dir, Rng& rng, const Pool& pool, uint64_t target) {
  Output out(dir / "packed.bin");
  std::string scratch;
  while (out.Written() < target) {
    const std::string& s = PickString(rng, pool, 200, &scratch);
    out.Put(s);
    // Terminator and padding to the next 4-byte boundary, the layout of aligned runs.
    out.Zeros(((s.size() | 3) + 1) - s.size());
  }
  return out.Written();
}

uint64_t WriteSlots(const fs::path& dir, Rng& rng, const Pool& pool, uint64_t target) {
  constexpr uint32_t kStride = 64;
  Output out(dir / "slots.bin");
  std::string scratch;
  const uint64_t slots = std::max<uint64_t>(1, target / kStride);
  for (uint64_t i = 0; i < slots; ++i) {
    if (rng.Chance(0.1)) {
      out.Zeros(kStride);
      continue;
    }
    const std::string& s = PickString(rng, pool, 48, &scratch);
    out.Put(s);
    out.Zeros(kStride - s.size());
  }
  return out.Written();
}

uint64_t WriteRecords(const fs::path& dir, Rng& rng, const Pool& pool, uint32_t records) {
  static constexpr uint32_t kOffsets[11] = {0, 32, 96, 464, 540, 616, 692, 768, 844, 920, 996};
  Output out(dir / "records.bin");
  std::vector<uint8_t> head(780);
  for (auto& b : head) b = static_cast<uint8_t>(rng.Next());
  out.Put(head.data(), head.size());
  std::vector<uint8_t> record(1136);
  std::string scratch;
  for (uint32_t r = 0; r < records; ++r) {
    std::fill(record.begin(), record.end(), 0);
    for (int f = 0; f < 11; ++f) {
      if (rng.Chance(0.25)) continue;  // empty field
      const uint32_t room = (f == 10 ? 1136 : kOffsets[f + 1]) - kOffsets[f];
      const std::string& s = PickString(rng, pool, room - 1, &scratch);
      std::memcpy(record.data() + kOffsets[f], s.data(), s.size());
    }
    out.Put(record.data(), record.size());
  }
  return out.Written();
}

uint64_t WriteScript(const fs::path& dir, Rng& rng, const Words& words, uint64_t target,
                     uint32_t texts, uint32_t codeEntries, std::vector<std::string>* written) {
  Output out(dir / "script.stcm");
  out.Put("STCM", 4);
  out.Be32(0x00000001);
  out.Be32(0x00000100);
  // Opcode-like words: small big-endian numbers, 1 the most frequent, so that 00 00 00 01 occurs
  // all over the file followed by words that are seldom a valid text length.
  auto noise = [&](uint64_t bytes) {
    uint64_t done = 0;
    while (done < bytes) {
      const uint32_t op = rng.Chance(0.4) ? 1 : rng.Between(2, 0x40);
      out.Be32(op);
      const uint32_t params = rng.Between(0, 4);
      for (uint32_t i = 0; i < params; ++i) {
        const double u = rng.Unit();
        out.Be32(u < 0.35  ? 1
                 : u < 0.7 ? rng.Below(16) * 4
                 : u < 0.9 ? rng.Below(256)
                           : rng.Below(1u << 20));
      }
      done += 4 + 4 * params;
    }
  };
  const uint64_t codeBytes = uint64_t{codeEntries} * 20 + 20;
  for (uint32_t i = 0; i < texts; ++i) {
    const uint64_t left =
        target > out.Written() + codeBytes ? target - out.Written() - codeBytes : 0;
    const uint64_t perText = left / (texts - i);
    // A text entry takes about 72 bytes; the rest of each share is noise.
    noise(perText > 72 ? rng.Between(0, static_cast<uint32_t>(2 * (perText - 72))) : 0);
    const std::string text = words.Text(rng, rng.Between(4, 110));
    const uint32_t area = (static_cast<uint32_t>(text.size()) & ~3u) + 4;
    out.Be32(1);
    out.Be32(area);
    out.Put(text);
    out.Zeros(area - text.size());
    written->push_back(text);
  }
  out.Put("CODE_START_\0", 12);
  out.Be32(0);
  out.Be32(codeEntries);
  for (uint32_t i = 0; i < codeEntries; ++i) {
    const uint32_t words32 = rng.Between(0, 6);
    out.Be32(rng.Between(1, 0x200));
    out.Be32(8 + 4 * words32);
    for (uint32_t k = 0; k < words32; ++k) out.Be32(rng.Below(256));
  }
  return out.Written();
}

// The script's dictionary: a share of its distinct texts (all of them would pass the loader's
// size limit), translated as a translator leaves them. Its own generator, so that every other
// file keeps its bytes.
void WriteScriptDictionary(const fs::path& dir, uint64_t seed, std::vector<std::string> texts,
                           double coverage) {
  Rng rng(seed ^ 0x5C819750u);
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  Output txt(dir / "script_dict.txt");
  txt.Put(fixtures::TxtHeader("2026-01-01 08:00:00"));
  size_t count = 0;
  for (const std::string& eng : texts) {
    if (!rng.Chance(coverage)) continue;
    const auto length = static_cast<uint32_t>(eng.size());
    const uint32_t area = (length & ~3u) + 4;
    std::string chi;
    const double u = rng.Unit();
    if (u < 0.10) {
      // untranslated
    } else if (u < 0.96) {
      chi = GbkText(rng, rng.Between(std::max<uint32_t>(2, length / 2), area - 1));
    } else {
      chi = GbkText(rng, area + rng.Between(0, 8));  // too long for its area
    }
    txt.Put(fixtures::TxtRecord(static_cast<uint32_t>(count++), eng, chi, ""));
  }
  txt.Put(fixtures::kTxtTrailer);
  std::printf("script_dict.txt: %zu entries, %llu bytes\n", count,
              static_cast<unsigned long long>(txt.Written()));
}

// Member contents. Stored members are incompressible (images, audio); compressed ones are text
// and tables that deflate to about a third.
void FillCompressible(Rng& rng, const Words& words, std::vector<uint8_t>* data, uint32_t size) {
  data->clear();
  data->reserve(size);
  while (data->size() < size) {
    if (rng.Chance(0.5)) {
      const std::string line = words.Text(rng, rng.Between(10, 90));
      data->insert(data->end(), line.begin(), line.end());
      data->push_back('\n');
    } else {
      for (int i = 0; i < 16; ++i) {
        const uint32_t v = rng.Chance(0.6) ? rng.Below(16) : rng.Below(65536);
        for (int k = 0; k < 4; ++k) data->push_back(static_cast<uint8_t>(v >> (8 * k)));
      }
    }
  }
  data->resize(size);
}

void FillRandom(Rng& rng, std::vector<uint8_t>* data, uint32_t size) {
  data->resize(size);
  for (uint32_t i = 0; i < size; i += 8) {
    const uint64_t v = rng.Next();
    std::memcpy(data->data() + i, &v, std::min<uint32_t>(8, size - i));
  }
}

struct Member {
  std::string name;
  uint32_t offset;  // of its member head in the package
  uint32_t storedSize;
  uint32_t unpackedSize;
  uint32_t zipOffset;  // of its local header in the zip
  uint32_t crc;
  uint32_t payloadSize;
  bool compressed;
};

void WriteZipLocal(Output& zip, Member& m, const uint8_t* payload) {
  m.zipOffset = static_cast<uint32_t>(zip.Written());
  zip.Le32(0x04034B50);
  zip.Le16(20);
  zip.Le16(0);
  zip.Le16(m.compressed ? 8 : 0);
  zip.Le16(0);       // time
  zip.Le16(0x5C21);  // date: 2026-01-01
  zip.Le32(m.crc);
  zip.Le32(m.payloadSize);
  zip.Le32(m.unpackedSize);
  zip.Le16(static_cast<uint16_t>(m.name.size()));
  zip.Le16(0);
  zip.Put(m.name);
  zip.Put(payload, m.payloadSize);
}

void WriteZipDirectory(Output& zip, const std::vector<Member>& members) {
  const auto start = static_cast<uint32_t>(zip.Written());
  for (const Member& m : members) {
    zip.Le32(0x02014B50);
    zip.Le16(0x031E);  // made by Unix, 3.0
    zip.Le16(20);
    zip.Le16(0);
    zip.Le16(m.compressed ? 8 : 0);
    zip.Le16(0);
    zip.Le16(0x5C21);
    zip.Le32(m.crc);
    zip.Le32(m.payloadSize);
    zip.Le32(m.unpackedSize);
    zip.Le16(static_cast<uint16_t>(m.name.size()));
    zip.Le16(0);
    zip.Le16(0);
    zip.Le16(0);
    zip.Le16(0);
    zip.Le32(0100644u << 16);  // a plain file, rw-r--r--
    zip.Le32(m.zipOffset);
    zip.Put(m.name);
  }
  const auto size = static_cast<uint32_t>(zip.Written()) - start;
  zip.Le32(0x06054B50);
  zip.Le16(0);
  zip.Le16(0);
  zip.Le16(static_cast<uint16_t>(members.size()));
  zip.Le16(static_cast<uint16_t>(members.size()));
  zip.Le32(size);
  zip.Le32(start);
  zip.Le16(0);
}

void WritePackage(const fs::path& dir, Rng& rng, const Words& words, uint32_t count,
                  uint64_t unpackedTarget, uint64_t* packageSize) {
  // Sizes: mostly small files, a few large ones, scaled to the wanted total.
  std::vector<double> raw(count);
  double sum = 0;
  for (auto& r : raw) {
    r = rng.Chance(0.02) ? 1e6 * (1 + 3 * rng.Unit())
                         : std::exp(std::log(512.0) + rng.Unit() * std::log(240.0));
    sum += r;
  }
  static const char* const kFolders[] = {"chara/face", "chara/body", "bg",         "bgm",
                                         "se",         "voice/ch01", "voice/ch02", "script",
                                         "ui/menu",    "ui/font",    "map",        "movie"};
  std::vector<Member> members(count);
  for (uint32_t i = 0; i < count; ++i) {
    Member& m = members[i];
    char name[96];
    const char* folder = kFolders[rng.Below(12)];
    std::snprintf(name, sizeof name, "data/%s/%c%02u/res_%05u.bin", folder, 'a' + rng.Below(6),
                  rng.Below(40), i);
    m.name = name;
    m.unpackedSize = static_cast<uint32_t>(raw[i] / sum * static_cast<double>(unpackedTarget));
    m.compressed = rng.Chance(0.65);
  }

  Output pak(dir / "package.pak");
  Output zip(dir / "package.zip");
  fs::create_directories(dir / "repl");
  uint64_t replaced = 0;
  pak.Zeros(16);  // the head, written again at the end
  std::vector<uint8_t> content;
  std::string packed;
  for (uint32_t i = 0; i < count; ++i) {
    Member& m = members[i];
    if (m.compressed) {
      FillCompressible(rng, words, &content, m.unpackedSize);
      packed = fixtures::Deflate(content.data(), content.size(), 6);
      // A payload as long as the content would read as stored.
      if (packed.size() == content.size()) m.compressed = false;
    } else {
      FillRandom(rng, &content, m.unpackedSize);
    }
    if (!m.compressed) packed.assign(content.begin(), content.end());
    m.payloadSize = static_cast<uint32_t>(packed.size());
    m.crc = static_cast<uint32_t>(crc32(0, content.data(), static_cast<uInt>(content.size())));
    m.offset = static_cast<uint32_t>(pak.Written());
    m.storedSize = m.payloadSize + 16;
    pak.Le32(m.unpackedSize);
    pak.Le32(m.payloadSize);
    pak.Le32(m.compressed ? 1 : 0);
    pak.Le32(0);
    pak.Put(packed.data(), packed.size());
    WriteZipLocal(zip, m, reinterpret_cast<const uint8_t*>(packed.data()));

    if (rng.Chance(0.1)) {
      // An edited file: the content with a changed stretch, sometimes longer.
      for (size_t k = 0; k < content.size(); k += 97) content[k] ^= 0x5A;
      if (rng.Chance(0.3)) content.resize(content.size() + rng.Below(4096), 'x');
      const fs::path path = dir / "repl" / m.name;
      fs::create_directories(path.parent_path());
      Output file(path);
      file.Put(content.data(), content.size());
      ++replaced;
    }
  }
  const auto tableOffset = static_cast<uint32_t>(pak.Written());
  for (const Member& m : members) {
    pak.Put(fixtures::Entry(0x1000 + static_cast<uint32_t>(&m - members.data()),
                            m.compressed ? 2 : 1, m.storedSize, m.unpackedSize, 0, m.offset,
                            m.name));
  }
  *packageSize = pak.Written();
  pak.Close();
  WriteZipDirectory(zip, members);
  zip.Close();

  // The head, now that the table's place is known.
  std::FILE* f = std::fopen((dir / "package.pak").c_str(), "r+b");
  if (f == nullptr) Fail("cannot reopen package.pak");
  const uint8_t head[16] = {'H',
                            'P',
                            'A',
                            'K',
                            1,
                            0,
                            0,
                            0,
                            static_cast<uint8_t>(tableOffset),
                            static_cast<uint8_t>(tableOffset >> 8),
                            static_cast<uint8_t>(tableOffset >> 16),
                            static_cast<uint8_t>(tableOffset >> 24),
                            static_cast<uint8_t>(count),
                            static_cast<uint8_t>(count >> 8),
                            static_cast<uint8_t>(count >> 16),
                            static_cast<uint8_t>(count >> 24)};
  if (std::fwrite(head, 1, 16, f) != 16 || std::fclose(f) != 0) Fail("cannot write the head");
  std::printf("package.pak: %u members, %llu bytes, %llu replacements\n", count,
              static_cast<unsigned long long>(*packageSize),
              static_cast<unsigned long long>(replaced));
}

void CopyPrefix(const fs::path& from, const fs::path& to, uint64_t size) {
  std::FILE* in = std::fopen(from.c_str(), "rb");
  if (in == nullptr) Fail("cannot open " + from.string());
  Output out(to);
  std::vector<uint8_t> buffer(1 << 20);
  while (size > 0) {
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(size, buffer.size()));
    if (std::fread(buffer.data(), 1, chunk, in) != chunk) Fail("cannot read " + from.string());
    // Edited bytes, so the splice has something to carry.
    buffer[0] ^= 1;
    out.Put(buffer.data(), chunk);
    size -= chunk;
  }
  std::fclose(in);
}

// The whole game: many files of every kind, of the sizes a game has, each a share of the
// full-scale sizes below. Its own generator and string pool, so the other files keep their
// bytes; its own dictionary, since a translator's dictionary is one game's.
class GameWriter {
 public:
  GameWriter(const fs::path& dir, uint64_t seed, double scale)
      : dir_(dir / "game"), rng_(seed ^ 0x6A3E5F21u), words_(rng_) {
    // Fewer files at small scales, but never so few that the run is one of per-file costs; each
    // file shrinks by what the count does not take.
    const double countScale = std::max(scale, 0.04);
    sizeScale_ = scale / countScale;
    count_ = [countScale](uint32_t full) {
      return std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(full * countScale)));
    };
    pool_ = MakePool(rng_, words_, static_cast<size_t>(std::max(1000.0, 600000 * scale)));
    WriteDictionary(dir, rng_, pool_, 0.93, "game_dict.txt", false);
    fs::remove_all(dir_);
    packedLength_ = Scaled(512 * 1024) & ~uint32_t{3};
  }

  void Write() {
    uint32_t files = 0;
    for (uint32_t i = 0, n = count_(300); i < n; ++i, ++files) {
      Put(Name("tables/tbl_", i, ".tbl"), Records(rng_.Between(Scaled(20), Scaled(180))));
    }
    for (uint32_t i = 0, n = count_(200); i < n; ++i, ++files) {
      Put(Name("names/names_", i, ".bin"), Slots(rng_.Between(Scaled(1024), Scaled(7168))));
    }
    for (uint32_t i = 0, n = count_(100); i < n; ++i, ++files) {
      Put(Name("strings/str_", i, ".bin"), Packed(packedLength_));
    }
    for (uint32_t i = 0, n = count_(250); i < n; ++i, ++files) {
      Put(Name("scripts/ch" + std::to_string(i % 12) + "/scene_", i, ".stcm"),
          Script(rng_.Between(Scaled(100 * 1024), Scaled(700 * 1024))));
    }
    // The package: scripts the project lists, among images and tables it does not.
    std::vector<fixtures::PackageMember> members;
    const uint32_t scripts = count_(150);
    const uint32_t others = count_(350);
    const uint64_t total = scripts + others;
    for (uint32_t i = 0; i < total; ++i) {
      // The scripts spread evenly among the others.
      const bool script = i * uint64_t{scripts} / total != (i + 1) * uint64_t{scripts} / total;
      std::string content;
      std::string name;
      if (script) {
        name = Name("scenario\\ch" + std::to_string(i % 8) + "\\ev_", i, ".stcm");
        content = Script(rng_.Between(Scaled(100 * 1024), Scaled(700 * 1024)));
        ++files;
      } else {
        name = Name("data\\bg\\res_", i, ".bin");
        content.resize(rng_.Between(Scaled(50 * 1024), Scaled(550 * 1024)));
        for (size_t k = 0; k < content.size(); ++k) {
          content[k] = static_cast<char>(rng_.Chance(0.5) ? rng_.Below(8) : rng_.Next());
        }
      }
      members.push_back(rng_.Chance(0.65) ? fixtures::Deflated(name, content)
                                          : fixtures::Stored(name, content));
    }
    Put("data.pak", fixtures::BuildPackage(members));
    Put("game.toml", Project());
    std::printf("game/: %u listed files\n", files);
  }

 private:
  uint32_t Scaled(double full) const {
    return static_cast<uint32_t>(std::max(1.0, full * sizeScale_));
  }
  static std::string Name(const std::string& prefix, uint32_t i, const char* suffix) {
    char number[16];
    std::snprintf(number, sizeof number, "%04u", i);
    return prefix + number + suffix;
  }
  void Put(const std::string& relative, const std::string& bytes) {
    const fs::path path = dir_ / relative;
    fs::create_directories(path.parent_path());
    Output out(path);
    out.Put(bytes);
  }
  const std::string& Pick(uint32_t maxLength) {
    return PickString(rng_, pool_, maxLength, &scratch_);
  }

  std::string Records(uint32_t records) {
    static constexpr uint32_t kOffsets[11] = {0, 32, 96, 464, 540, 616, 692, 768, 844, 920, 996};
    std::string table(780 + size_t{records} * 1136, '\0');
    for (size_t k = 0; k < 780; ++k) table[k] = static_cast<char>(rng_.Next());
    for (uint32_t r = 0; r < records; ++r) {
      for (int f = 0; f < 11; ++f) {
        if (rng_.Chance(0.25)) continue;
        const uint32_t room = (f == 10 ? 1136 : kOffsets[f + 1]) - kOffsets[f];
        const std::string& text = Pick(room - 1);
        table.replace(780 + size_t{r} * 1136 + kOffsets[f], text.size(), text);
      }
    }
    return table;
  }
  std::string Slots(uint32_t slots) {
    std::string table(size_t{slots} * 64, '\0');
    for (uint32_t i = 0; i < slots; ++i) {
      if (rng_.Chance(0.1)) continue;
      const std::string& text = Pick(48);
      table.replace(size_t{i} * 64, text.size(), text);
    }
    return table;
  }
  std::string Packed(uint32_t length) {
    std::string run;
    for (;;) {
      const std::string& text = Pick(200);
      const size_t next = run.size() + ((text.size() | 3) + 1);
      if (next > length) break;
      run += text;
      run.resize(next, '\0');
    }
    run.resize(length, '\0');
    return run;
  }
  // Texts of the pool in areas among opcode-like words, then a code table, as script.stcm.
  std::string Script(uint32_t target) {
    std::string script = "STCM";
    auto be32 = [&script](uint32_t v) {
      const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                         static_cast<char>(v >> 8), static_cast<char>(v)};
      script.append(b, 4);
    };
    be32(1);
    be32(0x100);
    while (script.size() + 200 < target) {
      for (uint32_t ops = rng_.Between(1, 12); ops > 0; --ops) {
        be32(rng_.Chance(0.4) ? 1 : rng_.Between(2, 0x40));
        for (uint32_t params = rng_.Between(0, 4); params > 0; --params) {
          const double u = rng_.Unit();
          be32(u < 0.35 ? 1 : u < 0.7 ? rng_.Below(16) * 4 : rng_.Below(256));
        }
      }
      const std::string& text = Pick(110);
      const uint32_t area = (static_cast<uint32_t>(text.size()) & ~3u) + 4;
      be32(1);
      be32(area);
      script += text;
      script.append(area - text.size(), '\0');
    }
    script.append("CODE_START_\0", 12);
    const uint32_t entries = target / 4096 + 1;
    be32(0);
    be32(entries);
    for (uint32_t i = 0; i < entries; ++i) {
      const uint32_t words = rng_.Between(0, 6);
      be32(rng_.Between(1, 0x200));
      be32(8 + 4 * words);
      for (uint32_t k = 0; k < words; ++k) be32(rng_.Below(256));
    }
    return script;
  }
  std::string Project() const {
    return "encoding = \"936\"\n\n"
           "[[files]]\nkind = \"records\"\npath = \"tables/*.tbl\"\n\n"
           "[[files]]\nkind = \"slots\"\npath = \"names/*.bin\"\nstride = 64\nstart = 0\n\n"
           "[[files]]\nkind = \"packed\"\npath = \"strings/*.bin\"\nstart = 0\nlength = " +
           std::to_string(packedLength_) +
           "\nalign = true\n\n"
           "[[files]]\nkind = \"script\"\npath = \"scripts/**/*.stcm\"\n\n"
           "[[files]]\nkind = \"script\"\npackage = \"data.pak\"\npath = \"scenario/**/*.stcm\"\n";
  }

  fs::path dir_;
  Rng rng_;
  Words words_;
  Pool pool_;
  double sizeScale_ = 1;
  std::function<uint32_t(uint32_t)> count_;
  uint32_t packedLength_ = 0;
  std::string scratch_;
};

// A small edit of a text, as a new version of a game makes: a word replaced, put in or left
// out, or a number or the last mark changed.
std::string EditText(Rng& rng, const Words& words, const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t blank = std::min(text.find(' ', start), text.size());
    parts.push_back(text.substr(start, blank - start));
    start = blank + 1;
  }
  const uint32_t at = rng.Below(static_cast<uint32_t>(parts.size()));
  const double u = rng.Unit();
  if (u < 0.4) {
    parts[at] = words.Word(rng);
  } else if (u < 0.6) {
    parts.insert(parts.begin() + at, words.Word(rng));
  } else if (u < 0.8 && parts.size() > 1) {
    parts.erase(parts.begin() + at);
  } else {
    std::string edited = text;
    edited += rng.Chance(0.5) ? "!" : " " + std::to_string(rng.Below(100));
    return edited;
  }
  std::string edited;
  for (const std::string& part : parts) {
    if (!edited.empty()) edited += ' ';
    edited += part;
  }
  return edited.empty() ? words.Word(rng) : edited;
}

void WriteMergeTexts(const fs::path& dir, uint64_t seed, double scale) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) Fail("cannot create " + dir.string());
  Rng rng(seed ^ 0x4D455247u);
  const Words words(rng);
  const auto units = static_cast<size_t>(std::max(100.0, 200000 * scale));
  Pool pool = MakePool(rng, words, units);
  std::unordered_set<std::string> seen(pool.strings.begin(), pool.strings.end());
  Output old(dir / "old.txt");
  Output fresh(dir / "new.txt");
  old.Put(fixtures::TxtHeader("2026-01-01 08:00:00"));
  fresh.Put(fixtures::TxtHeader("2026-01-02 08:00:00"));
  size_t edited = 0;
  for (size_t i = 0; i < pool.strings.size(); ++i) {
    const std::string& text = pool.strings[i];
    const std::string chi =
        rng.Chance(0.15) ? std::string()
                         : GbkText(rng, std::max<uint32_t>(2, static_cast<uint32_t>(text.size())));
    old.Put(fixtures::TxtRecord(static_cast<uint32_t>(i), text, chi, ""));
    std::string now = text;
    if (rng.Chance(0.05)) {
      for (int tries = 0; tries < 8; ++tries) {
        std::string candidate = EditText(rng, words, text);
        if (seen.insert(candidate).second) {
          now = std::move(candidate);
          ++edited;
          break;
        }
      }
    }
    fresh.Put(fixtures::TxtRecord(static_cast<uint32_t>(i), now, "", ""));
  }
  old.Put(fixtures::kTxtTrailer);
  fresh.Put(fixtures::kTxtTrailer);
  std::printf("merge: %zu texts, %zu edited; old.txt %llu, new.txt %llu bytes\n",
              pool.strings.size(), edited, static_cast<unsigned long long>(old.Written()),
              static_cast<unsigned long long>(fresh.Written()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 5) {
    std::fprintf(stderr, "usage: bench_gen OUTDIR [SCALE] [SEED] [all|base|game|merge]\n");
    return 2;
  }
  const fs::path dir = argv[1];
  const double scale = argc > 2 ? std::atof(argv[2]) : 1.0;
  const uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 8;
  const std::string set = argc > 4 ? argv[4] : "all";
  if (!(scale > 0 && scale <= (set == "merge" ? 5.0 : 1.0))) {
    std::fprintf(stderr, "bench_gen: SCALE must be above 0 and at most 1 (5 for merge)\n");
    return 2;
  }
  if (set != "all" && set != "base" && set != "game" && set != "merge") {
    std::fprintf(stderr, "bench_gen: SET must be all, base, game or merge\n");
    return 2;
  }
  if (set == "merge") {
    WriteMergeTexts(dir / "merge", seed, scale);
    return 0;
  }
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) Fail("cannot create " + dir.string());
  if (set != "base") {
    GameWriter game(dir, seed, scale);
    game.Write();
    if (set == "game") return 0;
  }
  fs::remove_all(dir / "repl", ec);

  auto scaled = [scale](double full) { return static_cast<uint64_t>(std::max(1.0, full * scale)); };
  constexpr uint64_t kMB = 1 << 20;

  Rng rng(seed);
  const Words words(rng);
  // One pool of distinct strings feeds the packed run, the slots and the records; the
  // dictionary holds 96 % of it.
  Pool pool = MakePool(rng, words, scaled(1050000));
  WriteDictionary(dir, rng, pool, 0.96);
  const uint64_t packed = WritePacked(dir, rng, pool, scaled(128 * kMB));
  const uint64_t slots = WriteSlots(dir, rng, pool, scaled(64 * kMB));
  const uint64_t records = WriteRecords(dir, rng, pool, static_cast<uint32_t>(scaled(100000)));
  pool = Pool();
  {
    Output none(dir / "nostrings.bin");
    none.Zeros(4096);
  }
  std::vector<std::string> scriptTexts;
  const uint64_t script =
      WriteScript(dir, rng, words, scaled(256 * kMB), static_cast<uint32_t>(scaled(1500000)),
                  static_cast<uint32_t>(scaled(100000)), &scriptTexts);
  WriteScriptDictionary(dir, seed, std::move(scriptTexts), 0.45);
  uint64_t package = 0;
  WritePackage(dir, rng, words, static_cast<uint32_t>(scaled(20000)), scaled(600 * kMB), &package);
  CopyPrefix(dir / "package.pak", dir / "splice_b.bin", package / 2);

  Output sizes(dir / "sizes.txt");
  char line[128];
  const std::pair<const char*, uint64_t> figures[] = {
      {"packed", packed},   {"slots", slots},
      {"records", records}, {"script", script},
      {"package", package}, {"scale_permille", static_cast<uint64_t>(scale * 1000)}};
  for (const auto& [name, value] : figures) {
    std::snprintf(line, sizeof line, "%s %llu\n", name, static_cast<unsigned long long>(value));
    sizes.Put(line, std::strlen(line));
  }
  std::printf("script.stcm %llu, packed.bin %llu, slots.bin %llu, records.bin %llu bytes\n",
              static_cast<unsigned long long>(script), static_cast<unsigned long long>(packed),
              static_cast<unsigned long long>(slots), static_cast<unsigned long long>(records));
  return 0;
}
