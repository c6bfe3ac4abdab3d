// Writes the small sample game files the README's walk-through uses: an STCM script, a slot
// table, a run of packed strings, a record table and a package. Everything is made up here;
// the files are deterministic, so running this again gives the same bytes.
//
// usage: make_samples FOLDER

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/bytes.h"
#include "fixtures/package_writer.h"

namespace {

using namespace fixtures;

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
    s += Be32(1);
    s += Be32(area);
    s += t;
    s += Bytes(area - length, '\0');
  }
  while (s.size() % 16 != 0) s += '\xFF';
  s += Bytes("CODE_START_\0", 12);
  s += Be32(0);  // not read
  s += Be32(3);  // entries
  const uint32_t entries[][2] = {{0x1, 0x10}, {0x2A, 0x18}, {0x7, 0x0C}};
  for (const auto& e : entries) {
    s += Be32(e[0]);
    s += Be32(e[1]);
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

// A package: 16-byte head, members (16-byte member head + payload), then the member table.
Bytes Package() {
  // Member heads that hold the payload's and the content's sizes; opaque fields that tell a
  // deflated member.
  auto sample = [](PackageMember m, bool deflated) {
    m.memberHead =
        Le32(static_cast<uint32_t>(m.payload.size())) + Le32(m.unpackedSize) + Le32(0) + Le32(0);
    m.opaqueA = 0x1234;
    m.opaqueB = deflated ? 1 : 0;
    m.opaqueC = 0;
    return m;
  };
  std::string story;
  for (int i = 0; i < 20; ++i) story += "Once upon a time the bridge was whole.\r\n";
  const std::vector<PackageMember> members = {
      sample(Stored("readme.txt", "Sample package made by make_samples.\r\n"), false),
      sample(Deflated("text\\story.txt", story), true),
      sample(Stored("data\\numbers.bin", Bytes("\x01\x02\x03\x04\x05\x06\x07\x08", 8)), false),
  };
  PackageLayout layout;
  layout.headOpaque = Le32(0x4B434150) + Le32(1);  // opaque head words
  layout.beforeTable = Le32(0);  // a little slack between members and table, which a rebuild drops
  return BuildPackage(members, layout);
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
