// Writes the small sample game files the README's walk-through uses: an STCM script, a slot
// table, a run of packed strings, a record table and a package. Everything is made up here;
// the files are deterministic, so running this again gives the same bytes.
//
// usage: make_samples FOLDER

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::string;

void PutBe32(Bytes& b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b += static_cast<char>(v >> (8 * i));
}
void PutLe32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b += static_cast<char>(v >> (8 * i));
}
void PutLe16(Bytes& b, uint16_t v) {
  b += static_cast<char>(v);
  b += static_cast<char>(v >> 8);
}
void SetLe32(Bytes& b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

bool Save(const std::string& folder, const char* name, const Bytes& data) {
  const std::string path = folder + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "make_samples: cannot write %s\n", path.c_str());
    return false;
  }
  const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

// A script: opcode-like noise, text entries (marker 00 00 00 01, padded length, text), and a
// code table behind the mark "CODE_START_".
Bytes StcmScript() {
  Bytes s = "STCM";
  s += Bytes("\x02\x00\x00\x10\x00\x00\x00\x01\x00\x00\x00\x20", 12);  // a false marker: rejected
  const char* texts[] = {"New Game", "Continue", "Options", "Quit", "Are you sure?"};
  for (const char* t : texts) {
    s += Bytes("\x00\x00\x00\x07\x00\x00\x00\x02", 8);  // an opcode before each text
    const uint32_t length = static_cast<uint32_t>(std::strlen(t));
    const uint32_t area = (length & ~3u) + 4;
    PutBe32(s, 1);
    PutBe32(s, area);
    s += t;
    s += Bytes(area - length, '\0');
  }
  while (s.size() % 16 != 0) s += '\xFF';
  s += Bytes("CODE_START_\0", 12);
  PutBe32(s, 0);  // not read
  PutBe32(s, 3);  // entries
  const uint32_t entries[][2] = {{0x1, 0x10}, {0x2A, 0x18}, {0x7, 0x0C}};
  for (const auto& e : entries) {
    PutBe32(s, e[0]);
    PutBe32(s, e[1]);
    s += Bytes(e[1] - 8, '\0');
  }
  return s;
}

// Item names in 24-byte slots from offset 0x10.
Bytes SlotTable() {
  Bytes s(0x10, '\xEE');
  const char* names[] = {"Sword", "Shield", "Potion", "", "Ether", "Old Key"};
  for (const char* n : names) {
    Bytes slot(n);
    slot.resize(24, '\0');
    s += slot;
  }
  return s;
}

// Packed zero-terminated strings from 0x20 to 0x20 + the run's length, behind a small head.
Bytes PackedStrings() {
  Bytes s(0x20, '\xCC');
  const char* lines[] = {"Hello, traveller.", "The bridge is out.", "", "Come back tomorrow."};
  for (const char* l : lines) {
    s += l;
    s += '\0';
  }
  s += Bytes(3, '\0');
  s += Bytes(8, '\xCC');  // data after the run
  return s;
}

// A record table: 780-byte head, two 1136-byte records with eleven text fields each.
Bytes RecordTable() {
  Bytes s(780, '\x11');
  const uint32_t offsets[] = {0, 32, 96, 464, 540, 616, 692, 768, 844, 920, 996};
  const char* records[2][11] = {
      {"Ranger", "Keeps the northern woods.", "A quiet hunter who knows every path.", "Bow",
       "Arrow", "Hide", "", "", "", "", "Speak softly."},
      {"Smith", "Works the forge.", "He repairs what others break.", "Hammer", "Tongs", "", "", "",
       "", "", "Bring ore."}};
  for (const auto& fields : records) {
    Bytes record(1136, '\0');
    for (int f = 0; f < 11; ++f) {
      std::memcpy(&record[offsets[f]], fields[f], std::strlen(fields[f]));
    }
    s += record;
  }
  return s;
}

Bytes RawDeflate(const Bytes& data) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A package: 16-byte head, members (16-byte member head + payload), then the member table.
Bytes Package() {
  struct Member {
    const char* name;
    Bytes content;
    bool deflate;
  };
  std::string story;
  for (int i = 0; i < 20; ++i) story += "Once upon a time the bridge was whole.\r\n";
  const Member members[] = {
      {"readme.txt", "Sample package made by make_samples.\r\n", false},
      {"text\\story.txt", story, true},
      {"data\\numbers.bin", Bytes("\x01\x02\x03\x04\x05\x06\x07\x08", 8), false},
  };
  Bytes pkg(16, '\0');
  Bytes table;
  for (const Member& m : members) {
    const Bytes payload = m.deflate ? RawDeflate(m.content) : m.content;
    const uint32_t offset = static_cast<uint32_t>(pkg.size());
    PutLe32(pkg, static_cast<uint32_t>(payload.size()));
    PutLe32(pkg, static_cast<uint32_t>(m.content.size()));
    PutLe32(pkg, 0);
    PutLe32(pkg, 0);
    pkg += payload;
    PutLe32(table, 0x1234);                                      // opaque A
    PutLe32(table, m.deflate ? 1 : 0);                           // opaque B
    PutLe32(table, static_cast<uint32_t>(payload.size() + 16));  // stored size
    PutLe32(table, static_cast<uint32_t>(m.content.size()));     // unpacked size
    PutLe16(table, static_cast<uint16_t>(std::strlen(m.name)));  // name length
    PutLe16(table, 0);                                           // opaque C
    PutLe32(table, offset);                                      // member offset
    table += m.name;
  }
  PutLe32(pkg, 0);  // a little slack between members and table, which a rebuild drops
  const uint32_t tableOffset = static_cast<uint32_t>(pkg.size());
  pkg += table;
  SetLe32(pkg, 0, 0x4B434150);  // opaque head words
  SetLe32(pkg, 4, 1);
  SetLe32(pkg, 8, tableOffset);
  SetLe32(pkg, 12, 3);
  return pkg;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_samples FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  const bool ok = Save(folder, "script.stcm", StcmScript()) &&
                  Save(folder, "slots.bin", SlotTable()) &&
                  Save(folder, "strings.bin", PackedStrings()) &&
                  Save(folder, "records.bin", RecordTable()) && Save(folder, "game.pak", Package());
  return ok ? 0 : 1;
}
