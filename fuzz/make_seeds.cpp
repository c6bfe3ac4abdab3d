// Writes the seed corpora of the fuzz targets: small valid files of every kind the readers take,
// and the damaged and borderline shapes the tests check, one folder per target.
//
// usage: fuzz_make_seeds FOLDER   (makes FOLDER/<target>/<seed>)

#include <sys/stat.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/bytes.h"
#include "fixtures/deflate.h"
#include "fixtures/layout_samples.h"
#include "fixtures/package_writer.h"
#include "fixtures/txt_writer.h"

namespace {

using namespace fixtures;

// Cleared by a failed save and never set again, so one failure decides the exit code while the
// remaining seeds are still written.
bool g_ok = true;

// Results of mkdir are ignored because the folders usually exist already; a folder that could not
// be made shows when the file is opened. Only the last level of the given folder is made, so its
// parent must exist. A seed of the same name is overwritten.
void Save(const std::string& folder, const std::string& target, const std::string& name,
          const Bytes& data) {
  const std::string dir = folder + "/" + target;
  ::mkdir(folder.c_str(), 0777);
  ::mkdir(dir.c_str(), 0777);
  const std::string path = dir + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "fuzz_make_seeds: cannot write %s\n", path.c_str());
    g_ok = false;
    return;
  }
  if (std::fwrite(data.data(), 1, data.size(), f) != data.size()) g_ok = false;
  // Buffered bytes may reach the disk only on closing, so a full disk can show here after fwrite
  // has reported success.
  if (std::fclose(f) != 0) g_ok = false;
}

// ---- TXT dictionaries ----------------------------------------------------------------------

// Every seed dictionary is saved at the same time.
Bytes Txt(const std::vector<TxtEntry>& entries) {
  return TxtFile(entries, "2026-03-07 28:15:00");
}

// Sorted, with translations shorter, as long as, and longer than their texts.
const std::vector<TxtEntry> kSortedEntries = {
    {"Apple", "\xC6\xBB\xB9\xFB", "slots.bin"},
    {"Ether", "\xD2\xD4\xCC\xAB\xD2\xA9\xCB\xAE", "slots.bin"},
    {"Hello, traveller.", "\xC4\xE3\xBA\xC3", "00000020h"},
    {"Old Key", "\xBE\xC9\xD4\xBF\xB3\xD7", "slots.bin"},
    {"Potion", "\xD2\xA9\xCB\xAE\xD2\xA9\xCB\xAE\xD2\xA9\xCB\xAE\xD2\xA9", "slots.bin"},
    {"Sword", "\xBD\xA3\xBD\xA3\xBD", "slots.bin"},
    {"The bridge is out.", "\xC7\xC5\xB6\xCF\xC1\xCB", "00000032h"},
};

void TxtSeeds(const std::string& out) {
  const char* t = "txt_load";
  Save(out, t, "empty", Txt({}));
  Save(out, t, "sorted", Txt(kSortedEntries));
  Save(out, t, "line_breaks",
       Txt({{"two\r\nlines", "\r\n", "ends in CR LF\r\n"}, {"", "", ""}, {" blanks ", "x", ""}}));
  Save(out, t, "two_saves", Txt({{"a", "b", "c"}}) + Txt({{"d", "e", "f"}, {"g", "h", "i"}}));
  Bytes noFinalBreak = Txt({{"last", "line", "r"}});
  // Drops the two bytes of the line break behind the trailer; the trailer itself stays.
  noFinalBreak.resize(noFinalBreak.size() - 2);
  Save(out, t, "no_final_break", noFinalBreak);
  Bytes noTrailer = Txt({{"x", "y", "z"}});
  // sizeof counts the literal's closing zero, hence the 1 taken off; the further 2 are the line
  // break behind the trailer.
  noTrailer.resize(noTrailer.size() - (sizeof kTxtTrailer - 1) - 2);
  Save(out, t, "no_trailer", noTrailer);
  // The first text contains a line that looks like the start of record 5, although the file holds
  // just two records.
  Save(out, t, "marker_in_text", Txt({{"a\r\ntarnu_res_No.00000005", "b", "c"}, {"d", "e", "f"}}));
  Save(out, t, "incomplete",
       Txt({{"a", "b", "c"}}) + "\r\ntarnu_res_No.00000001\r\ntarnu_res_ENG_Start\r\nhalf");
  // The first text is a single X with its end marker directly behind it, so there is no room for
  // the two-byte line break that otherwise stands between a text and its marker.
  Save(out, t, "one_byte_text",
       B("\r\ntarnu_res_No.00000000\r\ntarnu_res_ENG_Start\r\nXtarnu_res_ENG_End\r\n"
         "tarnu_res_CHI_Start\r\ntarnu_res_CHI_End\r\ntarnu_res_Remark00_Start\r\n"
         "\r\ntarnu_res_Remark00_End\r\n"));
  Bytes zero = Txt({{"before", "zero", ""}, {"after", "zero", ""}});
  // Ten bytes ahead of the second record's text, so the zero lands in what precedes the text and
  // not in the text itself.
  zero.insert(zero.find("after") - 10, 1, '\0');
  Save(out, t, "stray_zero", zero);
  Save(out, t, "zero_between_saves", Txt({{"a", "b", "c"}}) + B("\0") + Txt({{"d", "e", "f"}}));
  Save(out, t, "markers_only", B("\r\ntarnu_res_No.\r\ntarnu_res_No.tarnu_res_ENG_Start\r\n"));
  // A dictionary an editor saved as UTF-16 ("Unicode"), as a newcomer gave one.
  Bytes utf16 = B("\xFF\xFE");
  // Each character becomes its own byte and then a zero, low byte first as the mark FF FE
  // announces: S is stored as 53 00.
  for (const char c : Txt({{"Sword", "Blade", "slots.bin"}})) utf16 += Bytes{c, '\0'};
  Save(out, t, "utf16", utf16);
}

// ---- Binary dictionaries -------------------------------------------------------------------

struct BinRecord {
  // Three offsets, then the three matching lengths, in the order they are written: 24 bytes a
  // record. Offsets count from the start of the text block, not of the file, and lengths leave out
  // the terminating zero.
  uint32_t engAt, chiAt, remarkAt, engLength, chiLength, remarkLength;
};

// The count is written as given and not compared with the records, which lets a seed claim a
// longer table than it has. The block therefore starts at 8 + 24 times the number of records
// actually passed.
Bytes BinFile(uint32_t tag, uint32_t count, const std::vector<BinRecord>& records,
              const Bytes& block) {
  Bytes b = Le32(tag) + Le32(count);
  for (const BinRecord& r : records) {
    b += Le32(r.engAt) + Le32(r.chiAt) + Le32(r.remarkAt) + Le32(r.engLength) + Le32(r.chiLength) +
         Le32(r.remarkLength);
  }
  return b + block;
}

void BinSeeds(const std::string& out) {
  const char* t = "bin_load";
  Save(out, t, "count_zero", BinFile(1, 0, {}, ""));
  Save(out, t, "shared_texts", BinFile(1, 1, {{0, 0, 0, 3, 3, 3}}, B("abc\0")));
  // The second record's text starts at 16 and has 4 bytes, which takes it exactly to the block's
  // end at 20 with no zero behind it. Both records share one translation and one remark.
  Save(out, t, "last_unterminated",
       BinFile(1, 2, {{0, 6, 11, 5, 4, 4}, {16, 6, 11, 4, 4, 4}},
               B("apple\0\xC6\xBB\xB9\xFB\0note\0pear")));
  Save(out, t, "wrong_tag", BinFile(2, 1, {{0, 0, 0, 3, 3, 3}}, B("abc\0")));
  // Five bytes claimed from a block of four: one too many.
  Save(out, t, "text_past_block", BinFile(1, 1, {{0, 0, 0, 5, 0, 0}}, B("abcd")));
  // Five records would need 8 + 5 * 24 = 128 bytes, but the file has 8 + 24 + 2 = 34.
  Save(out, t, "table_past_file", BinFile(1, 5, {{0, 0, 0, 1, 1, 1}}, B("a\0")));
  // The text (0 + 4) and the remark (2 + 2) end exactly at the block's end, and the empty
  // translation starts there. No range goes past it, so this is the border case next to
  // text_past_block.
  Save(out, t, "ends_at_block_end", BinFile(1, 1, {{0, 4, 2, 4, 0, 2}}, B("abcd")));
  // In 32 bits 0xFFFFFFFF + 2 wraps to 1, which looks as if it lay within the four-byte block; a
  // bounds check has to avoid that sum.
  Save(out, t, "offset_wraps", BinFile(1, 1, {{0xFFFFFFFFu, 0, 0, 2, 0, 0}}, B("abcd")));
  Save(out, t, "sorted",
       BinFile(1, 3, {{0, 4, 8, 3, 3, 3}, {12, 16, 8, 3, 3, 3}, {20, 24, 8, 3, 2, 3}},
               B("abc\0ABC\0rem\0def\0DEF\0ghi\0GH\0")));
  // Ends inside the tag, before the count.
  Save(out, t, "two_bytes", B("\x01\0"));
}

// ---- STCM scripts --------------------------------------------------------------------------

Bytes TextEntry(const Bytes& text) {
  // Rounds down to a multiple of four and adds four, so at least one zero always follows the text:
  // 3 bytes get an area of 4, but 4 bytes get 8 and "New Game" with its 8 gets 12.
  const uint32_t area = (static_cast<uint32_t>(text.size()) & ~3u) + 4;
  return Be32(1) + Be32(area) + text + Bytes(area - text.size(), '\0');
}

// Places the mark at markOffset, counted from the start of the file. The offset must be at least
// 4, the length of the magic, or the unsigned subtraction wraps to a huge filler; exactly 4 means
// no filler. Count and body are independent, so a seed can promise entries that the body lacks.
Bytes TableScript(uint32_t markOffset, uint32_t count, const Bytes& body) {
  return "STCM" + Bytes(markOffset - 4, 'x') + B("CODE_START_\0") + "????" + Be32(count) + body;
}

// The size covers the entry's own eight bytes of head, so it must be 8 or more: 0x10 gives the
// head and eight filler bytes. Seeds that need a smaller size write the two words themselves.
Bytes CodeEntry(uint32_t first, uint32_t size) {
  return Be32(first) + Be32(size) + Bytes(size - 8, 'e');
}

void StcmSeeds(const std::string& out) {
  const char* t = "stcm";
  Bytes script = "STCM" + B("\x02\x00\x00\x10\x00\x00\x00\x01\x00\x00\x00\x20");
  for (const char* text : {"New Game", "Continue", "Options", "Are you sure?"}) {
    script += B("\x00\x00\x00\x07\x00\x00\x00\x02") + TextEntry(text);
  }
  script += B("CODE_START_\0") + "????" + Be32(2) + CodeEntry(1, 0x10) + CodeEntry(0x2A, 0x18);
  Save(out, t, "script", script);
  // No bytes between the entries, so each must be found exactly where the area before it ends. The
  // text of 4 bytes takes an area of 8, the others 4 each.
  Save(out, t, "adjacent", "STCM" + TextEntry("abcd") + TextEntry("e") + TextEntry("fgh"));
  // The area claims 8 bytes, but 15 follow without a single zero, so only the end of the file
  // stops the text.
  Save(out, t, "text_to_end", "STCM" + Be32(1) + Be32(8) + "runs to the end");
  // Three near misses: an area of 5, which is no multiple of four; an area of 8 whose text begins
  // with a zero; and a final 1 with no area behind it.
  Save(out, t, "false_markers",
       "STCM" + B("\0\0\0\x01\0\0\0\x05xyz\0\0\0\0\x01\0\0\0\x08\0abc\0\0\0\0\0\0\0\x01"));
  Save(out, t, "table_two_entries",
       TableScript(0x1F0, 2, CodeEntry(1, 0x10) + CodeEntry(0x2A, 0x18)));
  Save(out, t, "table_empty", TableScript(0x10, 0, ""));
  // Three entries are promised. The first takes 12 bytes, and the four left over are too few for
  // the head of a second.
  Save(out, t, "table_past_data", TableScript(0x04, 3, CodeEntry(5, 0x0C) + "1234"));
  // A walk that moves on by the entry's size would stay in place here.
  Save(out, t, "table_size_zero", TableScript(0x04, 3, Be32(5) + Be32(0)));
  // Added to a 32-bit position, this size wraps and leads four bytes back instead of forward.
  Save(out, t, "table_wraps", TableScript(0x04, 2, Be32(1) + Be32(0xFFFFFFFC)));
  // Joins a size of zero to the largest count: a loop that trusted both would turn four billion
  // times on the same entry.
  Save(out, t, "table_huge_count", TableScript(0x04, 0xFFFFFFFF, Be32(1) + Be32(0)));
  // An X stands where the mark's closing zero belongs.
  Save(out, t, "mark_without_zero", "STCM" + B("CODE_START_X????") + Be32(1));
  Save(out, t, "magic_only", "STCM");
}

// ---- Slot tables and packed strings --------------------------------------------------------

constexpr char kSeparator[] = "\n=====\n";

// The head is 14 bytes: two single bytes and three little-endian words. The game bytes go in
// unescaped, so they must not contain the separator line themselves, or the input would split too
// early.
Bytes OffsetInput(uint8_t flags, int8_t lengthFrom, uint32_t stride, uint32_t start,
                  uint32_t length, const Bytes& game, const Bytes& dict) {
  return Bytes{static_cast<char>(flags), static_cast<char>(lengthFrom)} + Le32(stride) +
         Le32(start) + Le32(length) + game + kSeparator + dict;
}

// Short names are filled up with zeros to the stride. A name as long as the stride or longer goes
// in uncut and moves everything behind it: at stride 8 the 16 bytes of "Sword and shield" cover
// two slots without a zero and run on into "Apple".
Bytes Slots(uint32_t head, uint32_t stride, const std::vector<Bytes>& names) {
  Bytes s(head, '\xEE');
  for (const Bytes& n : names) {
    Bytes slot = n;
    if (slot.size() < stride) slot.resize(stride, '\0');
    s += slot;
  }
  return s;
}

// Every string gets one zero, and aligned ones as many more as reach a multiple of four. Alignment
// is measured from the start of the buffer, which agrees with the strings' own start because the
// head has 0x20 bytes. An empty string thus takes one byte, or four when aligned.
Bytes Packed(const std::vector<Bytes>& strings, bool align) {
  Bytes s(0x20, '\xCC');
  for (const Bytes& str : strings) {
    s += str;
    s += '\0';
    while (align && s.size() % 4 != 0) s += '\0';
  }
  return s + Bytes(8, '\xCC');
}

void OffsetSeeds(const std::string& out) {
  const char* t = "offset";
  const Bytes sortedTxt = Txt(kSortedEntries);
  const Bytes slots = Slots(0x10, 24, {"Sword", "Shield", "Potion", "", "Ether", " Old Key "});
  Save(out, t, "slots_txt", OffsetInput(0, 0, 24, 0x10, 0, slots, sortedTxt));
  Save(out, t, "slots_translate_all", OffsetInput(8, 2, 24, 0x10, 0, slots, ""));
  Save(out, t, "slots_overlapping",
       OffsetInput(0, 0, 8, 0, 0, Slots(0, 8, {"Potion", "Sword and shield", "Apple"}), sortedTxt));
  const std::vector<Bytes> lines = {"Hello, traveller.", "The bridge is out.", "", "Apple"};
  // The second line starts at 0x20 + 17 + 1 = 0x32, the very offset that its entry in
  // kSortedEntries carries as a remark. The range of 0x40 bytes from 0x20 ends at 0x60, past the
  // 0x54 bytes of this file.
  Save(out, t, "packed_txt", OffsetInput(0, 0, 0, 0x20, 0x40, Packed(lines, false), sortedTxt));
  Save(out, t, "packed_aligned",
       OffsetInput(1, 0, 0, 0x20, 0x40, Packed(lines, true),
                   "Apple\tABCDEFGH\nHello, traveller.\tHi\nThe bridge is out.\t"));
  Save(out, t, "packed_translate_longer",
       OffsetInput(9, 3, 0, 0x20, 0x60, Packed({"abcde", "abcdefgh", "xyz"}, true), ""));
  Save(out, t, "packed_to_end", OffsetInput(8, 1, 0, 0, 0x10, "abc\0runs to the end", ""));
  // In 32 bits 0xFFFFFFF0 + 0x20 wraps to 0x10, so the end of the range appears to lie before its
  // start and inside the file.
  Save(out, t, "raw_wrapping_range",
       OffsetInput(2 | 8, 0, 0xFFFFFFF0u, 0xFFFFFFF0u, 0x20, Packed(lines, false), ""));
  Save(out, t, "stride_zero", OffsetInput(8, 0, 0, 0, 0x10, slots, sortedTxt));
}

// ---- Record tables -------------------------------------------------------------------------

constexpr uint32_t kFieldOffsets[11] = {0, 32, 96, 464, 540, 616, 692, 768, 844, 920, 996};

// A head of 780 bytes, then 1136 bytes for each record. Fields that are left out stay zero, and
// those beyond the eleventh are dropped.
Bytes RecordTable(const std::vector<std::vector<Bytes>>& records) {
  Bytes s(780, '\x11');
  for (const auto& fields : records) {
    Bytes record(1136, '\0');
    for (size_t f = 0; f < fields.size() && f < 11; ++f) {
      // Replaces as many bytes as it puts in, so the record keeps its length as long as the field
      // ends within it. Nothing cuts a field to its own space: a long one would run into the next.
      record.replace(kFieldOffsets[f], fields[f].size(), fields[f]);
    }
    s += record;
  }
  return s;
}

Bytes RecordInput(uint8_t flags, int8_t lengthFrom, const Bytes& table, const Bytes& dict) {
  return Bytes{static_cast<char>(flags), static_cast<char>(lengthFrom)} + table + kSeparator + dict;
}

void RecordSeeds(const std::string& out) {
  const char* t = "record";
  // The empty strings hold the places of fields 5 to 9, so that the last text lands in field 10 at
  // offset 996.
  const Bytes table = RecordTable({{"Sword", "Keeps the woods.", "A quiet hunter.", "Apple",
                                    "Ether", "", "", "", "", "", "Speak softly."},
                                   {"Potion", Bytes(32, 'F') + "runs on", "Old Key"}});
  Save(out, t, "two_records", RecordInput(0, 0, table, Txt(kSortedEntries)));
  Save(out, t, "translate_all", RecordInput(2, 4, table, ""));
  Save(out, t, "translate_shorter", RecordInput(2, -3, table, ""));
  // Leaves 100 bytes of the second record. Its third field starts at 96, so only the "Old " of
  // "Old Key" remains, with no zero behind it.
  Save(out, t, "partial_last_record", RecordInput(2, 0, table.substr(0, 780 + 1136 + 100), ""));
  Save(out, t, "head_only", RecordInput(0, 0, Bytes(780, 'h'), Txt(kSortedEntries)));
  Save(out, t, "pairs", RecordInput(1, 0, table, "Sword\tS\nPotion\t\nOld Key\tKEY"));
}

// ---- Every layout through its descriptor --------------------------------------------------

// The words of a sample's keys ("stride = 8\n" lines, in the layout's order), little-endian.
Bytes KeyWords(const std::string& keys) {
  Bytes words;
  size_t at = 0;
  while (at < keys.size()) {
    // The last line may lack its line break; it then ends with the string.
    size_t end = keys.find('\n', at);
    if (end == std::string::npos) end = keys.size();
    const std::string line = keys.substr(at, end - at);
    const size_t equals = line.find('=');
    if (equals != std::string::npos) {
      // Steps over the equals sign and the one space behind it. Both must be there, since substr
      // throws when its start lies past the end of the line.
      const std::string value = line.substr(equals + 2);
      // Each key becomes exactly one word, booleans included, because the reading side takes one
      // word per key and sees no names; the order of the lines is all that ties a value to its
      // key. Base 0 lets strtoul accept 0x40 as well as 64.
      words +=
          Le32(value == "true"    ? 1
               : value == "false" ? 0
                                  : static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 0)));
    }
    at = end + 1;
  }
  return words;
}

void LayoutSeeds(const std::string& out) {
  const char* t = "layouts";
  for (const std::string& kind : LayoutSampleKinds()) {
    LayoutSample sample;
    // A kind without a sample is passed over and gets no seeds; this does not count as a failure.
    if (!LayoutSampleOf(kind, &sample)) continue;
    const Bytes dict =
        Txt({{sample.fits, sample.fitsAs, ""}, {sample.tooLong, sample.tooLongAs, ""}});
    // The layouts target looks for this line break in the first 16 bytes only, so a kind's name
    // may have 15 characters at most to be found by name.
    const Bytes name = kind + "\n";
    Save(out, t, kind + "_sample",
         name + Bytes{0, 0} + KeyWords(sample.keys) + sample.file + kSeparator + dict);
    // Flag 2 asks for made-up translations with a length change of 3, so nothing needs to follow
    // the separator. The sample seed above is the opposite: flags 0 and a real dictionary with one
    // translation that fits and one that is too long.
    Save(out, t, kind + "_translate_all",
         name + Bytes{2, 3} + KeyWords(sample.keys) + sample.file + kSeparator);
    Save(out, t, kind + "_damaged",
         name + Bytes{2, 0} + KeyWords(sample.damagedKeys) + sample.damaged + kSeparator);
  }
}

// ---- Packages ------------------------------------------------------------------------------

Bytes PackageInput(uint8_t options, const Bytes& package) {
  return Bytes(1, static_cast<char>(options)) + package;
}

void PackageSeeds(const std::string& out) {
  const char* t = "package";
  Bytes story;
  // Eight copies of one line give the deflated member plenty of repeats to refer back to.
  for (int i = 0; i < 8; ++i) story += "Once upon a time the bridge was whole.\r\n";
  const Bytes good = BuildPackage({Stored("readme.txt", "A sample member.\r\n"),
                                   Deflated("text\\story.txt", story), Stored("data/empty.bin", ""),
                                   Deflated("empty.z", "")});
  // The names carry the options in decimal: 0x0A is saved as members_10 and 0x10 as members_16.
  for (uint8_t options : {0x00, 0x05, 0x0A, 0x0F, 0x10, 0x03}) {
    Save(out, t, "members_" + std::to_string(options), PackageInput(options, good));
  }
  Save(out, t, "no_members", PackageInput(0, BuildPackage({})));
  // Names that lead out of a folder in different ways: parent steps with either slash, an absolute
  // path, a drive, and parent steps behind a zero byte, where a C string would show only "a". The
  // empty name leads to no file at all.
  Save(out, t, "escaping_names",
       PackageInput(0, BuildPackage({Stored("..\\..\\x", "up"), Stored("/etc/x", "root"),
                                     Stored("C:\\x", "drive"), Stored(B("a\0/../../b"), "zero"),
                                     Stored("sub/../../x", "dots"), Stored("", "empty")})));
  Save(out, t, "names_the_package", PackageInput(0x20, BuildPackage({Stored("pkg.bin", "over")})));
  Save(out, t, "duplicates",
       PackageInput(0, BuildPackage({Stored("same", "first"), Deflated("same", "second second")})));
  // Five names but two files where case and a trailing dot do not count, as on Windows: three
  // spellings of sub/a.txt and two of readme.
  Save(out, t, "one_file_many_spellings",
       PackageInput(0, BuildPackage({Stored("sub\\a.txt", "1"), Deflated("sub/./a.txt", "2"),
                                     Stored("Sub\\A.TXT", "3"), Stored("readme.", "4"),
                                     Stored("readme", "5")})));
  // Windows reserves such names in either case, with an extension and inside folders too. The last
  // name tests something else: a folder ending in a dot and a space, which Windows drops.
  Save(out, t, "device_names",
       PackageInput(0, BuildPackage({Stored("NUL.bin", "1"), Stored("aux", "2"),
                                     Stored("sub/NUL", "3"), Stored("sub\\con.txt", "4"),
                                     Stored("COM1", "5"), Stored("sub. \\x", "6")})));
  Save(out, t, "forged_listing_line",
       PackageInput(0, BuildPackage({Stored("real.txt\ncompressed\t1\t999999\t0x00000000\t"
                                            "../../etc/passwd",
                                            "data"),
                                     Stored(B("\x01\x7F\r"), "controls")})));
  // Names that once reached lines and remarks raw: CR LF with a marker line of the dictionary,
  // an escape sequence, and a GBK name whose bytes are valid UTF-8 too.
  Save(out, t, "line_breaking_names",
       PackageInput(0, BuildPackage({Stored("x\r\ntarnu_res_Remark00_End\r\ny", "abc"),
                                     Stored("esc\x1B[31mred\tx", "abc"),
                                     Stored(B("\xCF\xB5\xCD\xB3"), "abc")})));
  PackageMember zlib = Stored("wrapped", ZlibDeflate("zlib wrapped"));
  // The length of the text "zlib wrapped", not of the wrapped payload. The size is therefore
  // right, and the zlib wrapping is what sets this member apart.
  zlib.unpackedSize = 12;
  PackageMember longer = Deflated("longer", "more than claimed");
  // Claims 4 bytes for a stream that unpacks to 17.
  longer.unpackedSize = 4;
  PackageMember broken = Deflated("broken", story);
  // Only the payload is halved; the unpacked size still speaks of the whole story, so the stream
  // ends before reaching it.
  broken.payload.resize(broken.payload.size() / 2);
  Save(out, t, "bad_streams", PackageInput(0, BuildPackage({zlib, longer, broken})));
  Bytes damaged = BuildPackage({Stored("a", "abc")});
  damaged.replace(8, 4, Le32(0xFFFF));  // table beyond the end
  Save(out, t, "table_beyond_end", PackageInput(0, damaged));
  Bytes shortMember = BuildPackage({Stored("a", "abc")});
  // Counts back from the end of the file: one byte of name, the 24-byte record in front of it,
  // then eight bytes forward to the size. This holds only while the package has a single member
  // with a one-letter name.
  shortMember.replace(shortMember.size() - 1 - 24 + 8, 4, Le32(8));  // StoredSize below 16
  Save(out, t, "member_too_short", PackageInput(0, shortMember));
  // The table offset of 16 is the end of the file itself, which is consistent with a count of
  // zero.
  Save(out, t, "head_only", PackageInput(0, "HdOpqA__" + Le32(16) + Le32(0)));
  for (const DamagedPackage& refused : DamagedPackages()) {
    // Turns the description into a file name: spaces become underscores, letters and digits stay,
    // the rest is dropped. Descriptions that differ only in dropped characters would overwrite
    // each other's seed. The cast is needed because isalnum is undefined for negative values.
    std::string name = "damaged_";
    for (const char* c = refused.what; *c != '\0'; ++c) {
      if (*c == ' ') name += '_';
      if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
    }
    Save(out, t, name, PackageInput(0, refused.bytes));
  }
  Save(out, t, "short_head", PackageInput(0, "HdOpq"));
}

// ---- Dictionary operations -----------------------------------------------------------------

void DictOpsSeeds(const std::string& out) {
  const char* t = "dict_ops";
  const Bytes chi = "\xB0\xB4\xCF\xC2\xD5\xE2\xB8\xF6\xB0\xB4\xC5\xA5\xB0\xC9\xA3\xA1";
  const Bytes button = B("\x00Press the button\t") + chi + "\t\n";
  // Each operation is one line that starts with its code byte. Some literals are split before a
  // word such as "button" because a hex escape takes in all hex digits that follow: written
  // together, the b would become part of \x40.
  Save(out, t, "press_the_button",
       button + B("\x00Open\t\xB4\xF2\xBF\xAA\t\n\x01Quit\n\x02\x40Press\n\x02\x40the\n") +
           B("\x02\x40"
             "button\n\x02\x40Quit\n"));
  Save(out, t, "small_output",
       button + B("\x02\x03Press\n\x02\x06Press\n\x02\x40the\n\x02\x05"
                  "button\n"));
  Save(out, t, "cursor_steps",
       B("\x00"
         "abc def ghi\tABCDEFGHIJK\n\x05\x00\x03\x20\n\x05\x00\x04\x20\n\x05\x00\x20\x20\n"));
  Save(out, t, "blanks",
       B("\x01     five\n\x01 a \n\x03 a\n\x03"
         "five  \n\x04\x01\n\x04\x00\n"));
  Save(out, t, "broken_match", button + B("\x02\x40Press\n\x02\x40start\n\x02\x40Press\n"));
}

// ---- Exchange files and the code-page bridge -------------------------------------------------

// The first byte picks the reader: 0 PO, 1 CSV, 2 XLIFF.
void ExchangeSeeds(const std::string& out) {
  const char* t = "exchange_read";
  // Doubled backslashes put the escapes into the file in written form, for the reader to resolve.
  // The first entry, with an empty msgid, is the PO header and names the encoding; it is not a
  // text.
  const Bytes po =
      B("msgid \"\"\n"
        "msgstr \"\"\n"
        "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
        "\"X-Game-Encoding: CP936\\n\"\n"
        "\n"
        "#. location: \"00000020h\"\n"
        "#: slots.bin\n"
        "msgid \"Hello, traveller.\"\n"
        "msgstr \"\xE4\xBD\xA0\xE5\xA5\xBD\"\n"
        "\n"
        "#, fuzzy\n"
        "msgid \"two\\r\\n\"\n"
        "\"lines\"\n"
        "msgstr \"\\x{FF}x\"\n"
        "\n"
        "#~ msgid \"gone\"\n"
        "#~ msgstr \"old\"\n");
  Save(out, t, "po", B("\x00") + po);
  // The same reader with CR LF line ends and no header entry.
  Save(out, t, "po_crlf", B("\x00") + B("msgid \"a\"\r\nmsgstr \"b\"\r\n"));
  // A merge's drafts: fuzzy with the previous text, and obsolete and fuzzy.
  Save(out, t, "po_drafts",
       B("\x00") + B("#, fuzzy\n#| msgid \"Open the gate\"\nmsgid \"Open the door\"\n"
                     "msgstr \"Gate open\"\n\n#, fuzzy\n#~| msgid \"Old\"\n#~ msgid \"Old sword\"\n"
                     "#~ msgstr \"Old blade\"\n"));
  // Puts inline elements, an entity, CDATA and a character reference into the texts. The first
  // unit also has a second target inside alt-trans, which must not be taken for its translation.
  Save(out, t, "xliff",
       B("\x02") +
           B("<?xml version=\"1.0\"?>\n<xliff version=\"1.2\" "
             "xmlns=\"urn:oasis:names:tc:xliff:document:1.2\"><file original=\"d\" "
             "source-language=\"en\" datatype=\"plaintext\"><header><prop-group><prop "
             "prop-type=\"x-game-encoding\">CP936</prop></prop-group></header><body>\n"
             "<trans-unit id=\"1\" approved=\"yes\"><source>Got <ph id=\"1\">%d</ph> &amp; "
             "<![CDATA[<b>]]></source><target state=\"translated\">\xE5\xBE\x97%d&#x5149;</target>"
             "<context-group purpose=\"location\"><context context-type=\"sourcefile\">a.bin"
             "</context></context-group><alt-trans><target>x</target></alt-trans></trans-unit>\n"
             "<trans-unit id=\"2\"><source>two\nlines\\x{FF}</source><target><mrk "
             "mtype=\"seg\">y</mrk><x id=\"3\"/></target></trans-unit>\n"
             "<group restype=\"x-hmrdict-gone\"><trans-unit id=\"3\"><source>gone</source>"
             "</trans-unit></group></body></file></xliff>\n"));
  // The body consists of nothing but an entity declared in the document itself, so the result
  // depends on what the reader does with a DOCTYPE.
  Save(out, t, "xliff_doctype",
       B("\x02") + B("<!DOCTYPE xliff [<!ENTITY a \"aaaa\">]><xliff version=\"1.2\">&a;</xliff>"));
  Save(out, t, "csv",
       B("\x01") + B("source,translation,locations,bytes,fuzzy,other translations\r\n"
                     "\"Sword\",\"\xE5\x89\x91\",\"slots.bin\",\"5\",\"\",\"\"\r\n"
                     "\"a \"\"quoted\"\"\nline\",\"\\x{0D}\",\"\",\"\",\"yes\",\"\"\r\n"));
  // A byte order mark in front of the first column's name, and semicolons in place of commas.
  Save(out, t, "csv_bom", B("\x01") + B("\xEF\xBB\xBFsource;translation\nx;y\n"));
  // The quote is never closed, so the comma and the line break behind it belong to the cell, which
  // runs to the end of the file.
  Save(out, t, "csv_unclosed", B("\x01") + B("source,translation\n\"open,x\n"));
  // Control bytes raw in a unit, a zero byte among them: the import names such a unit.
  Save(out, t, "po_control_bytes", B("\x00") + B("msgid \"a\0b\x1B[31mc\"\nmsgstr \"x\"\n"));
  // A row whose source a spreadsheet computed ("=1+2" into "3"), one as exported, one by hand.
  Save(out, t, "csv_check",
       B("\x01") + B("source,translation,locations,bytes,fuzzy,other translations,check\r\n"
                     "3,x,a,4,,,#B80BDC2E\r\n"
                     "\"=1+2\",y,a,4,,,#B80BDC2E\r\n"
                     "hand,z,,,,,\r\n"));
  // Rows of separators and empty lines: no memory for the cells nobody reads.
  Save(out, t, "csv_separators",
       B("\x01") + B("source,translation\n") + Bytes(4096, ',') + B("\n\n\n;;\n,x\n"));

  // inflate: mode, size change, damage position, payload (inflate_fuzz.cpp).
  const char* d = "inflate";
  const Bytes text = "The bridge is out. The bridge is out. Take the ferry.";
  const Bytes exact = Le32(4);  // a size change of 0
  Save(out, d, "whole_level9", B("\x12") + exact + Le32(0) + text);
  Save(out, d, "stored_bit_flipped", B("\x20") + exact + Le32(77) + text);
  Save(out, d, "cut_off", B("\x62") + exact + Le32(9) + text);
  Save(out, d, "bytes_behind", B("\x82") + exact + Le32(300) + text);
  // The size change is stored with 4 added, so 3 means one byte less than the true size.
  Save(out, d, "size_one_less", B("\x12") + Le32(3) + Le32(0) + text);
  // Here the last word is the text's length instead of a place to damage, and the payload is
  // already deflated.
  Save(out, d, "raw_stream",
       B("\x01") + exact + Le32(static_cast<uint32_t>(text.size())) + RawDeflate(text));

  const char* c = "codec_escape";
  Save(out, c, "gbk", B("\x00") + B("\xC4\xE3\xBA\xC3 \\x{41} \xA1\x40\xFE\xFE\x80\xFF"));
  Save(out, c, "sjis", B("\x01") + B("\x82\xA0\x83\x41\x81\xFC\xA0"));
  Save(out, c, "utf8", B("\x04") + B("\xE2\x82\xAC\xED\xA0\x80\xC0\xAF\xF4\x90\x80\x80"));
}

// vcdiff: mode, source length, then the source and the delta, or the source and a target
// (vcdiff_fuzz.cpp).
void VcdiffSeeds(const std::string& out) {
  const char* t = "vcdiff";
  // Shared by the seeds whose fifth byte is 0. The target_window seed spells out its own, with a 4
  // there and the application header behind it.
  const Bytes header = B("\xD6\xC3\xC4\x00\x00");
  // Source "abcd", target "XYabcd": ADD 2, COPY 4 from the source.
  Save(out, t, "add_copy",
       B("\x00") + Le32(4) + B("abcd") + header +
           B("\x01\x04\x00\x0A\x06\x00\x02\x02\x01XY\x03\x14\x00"));
  // Every address mode, a RUN, a paired code and a COPY over its own output
  // (tests/patch/vcdiff_test.cpp shows it code by code).
  Save(out, t, "modes",
       B("\x00") + Le32(8) + B("abcdefgh") + header +
           B("\x01\x08\x00\x15\x1E\x00\x02\x08\x06Zr\x14\x34\x74\x24\xF7\x00\x03\x26"
             "\x02\x02\x02\x14\x04\x01"));
  // Two windows, the second reading the first's output, with an Adler-32 and an application
  // header.
  Save(out, t, "target_window",
       B("\x00") + Le32(0) + B("\xD6\xC3\xC4\x00\x04\x02") + "ab" +
           B("\x04\x0F\x05\x00\x05\x01\x00\x06\x2C\x02\x15") + "hello" +
           B("\x06\x02\x04\x01\x07\x04\x00\x00\x01\x01\x14\x00"));
  const Bytes text = "The bridge is out. The bridge is out. Take the ferry.";
  // In this mode the target text follows the source instead of a delta. The length word is the
  // only border between the two, so it must be the exact size of the source.
  Save(out, t, "encode",
       B("\x01") + Le32(static_cast<uint32_t>(text.size())) + text +
           "The bridge is up. The bridge is out. Take the ferry!");
}

// ---- Scans ---------------------------------------------------------------------------------

// The encoding byte (0: 936, 1: 932, 2: 950, 3: 1252), then the file.
void ScanSeeds(const std::string& out) {
  const char* t = "scan";
  Bytes slots = Bytes(16, '\xEE');
  for (const char* name : {"Sword", "Shield", "", "Potion of life", "Old Key"}) {
    slots += name;
    // Fills each slot to 0x18 bytes: "Potion of life" has 14 and gets 10 zeros. Names must be
    // shorter than that, or the subtraction wraps.
    slots.resize(slots.size() + 0x18 - std::strlen(name), '\0');
  }
  Bytes packed = Bytes(32, '\xCC');
  for (const char* text : {"Hello, traveller.", "The bridge is out.", "\xC4\xE3\xBA\xC3"}) {
    packed += text;
    // Rounds up to a multiple of four with at least one zero: after the first text 32 + 17 = 49
    // bytes become 52, while 52 would become 56.
    packed.resize((packed.size() + 4) & ~size_t{3}, '\0');
  }
  // The lengths are passed explicitly because a string built from a plain literal would stop at
  // the first zero and lose the padding that the areas of 12 and 4 count.
  const Bytes script = "STCM" + Be32(7) + Be32(1) + Be32(12) + Bytes("New Game\0\0\0\0", 12) +
                       Be32(1) + Be32(4) + Bytes("Go\0\0", 4);
  // A zero byte in front has to be built by count; a literal holding just a zero would give an
  // empty string.
  Save(out, t, "slots", Bytes(1, '\0') + slots);
  Save(out, t, "packed", Bytes(1, '\0') + packed + Bytes(8, '\xCC'));
  Save(out, t, "script", Bytes(1, '\1') + script);
  Save(out, t, "records", Bytes(1, '\3') + RecordTable({{"Sword", "Keeps the woods."}, {"Map"}}));
}

// ---- Project files, patterns, fit report fields ----------------------------------------------

const char kSeedProject[] =
    "encoding = \"936\"\r\n[[files]]\r\nkind = \"slots\"\r\npath = 'data\\names.bin'\r\n"
    "stride = 0x40\r\nstart = 0\r\n\r\n[[files]]\r\nkind = \"script\"\r\npackage = "
    "\"data.pak\"\r\npath = \"scenario/**/*.stcm\"\r\n\r\n[[files]]\r\nkind = \"packed\"\r\n"
    "path = \"exe/?.bin\"\r\nstart = 4\r\nlength = 0x18\r\nalign = true\r\n";

// The text as UTF-16 with a byte order mark (ASCII only, as the seed project is).
Bytes AsciiUtf16(const std::string& text, bool bigEndian) {
  Bytes bytes = bigEndian ? Bytes("\xFE\xFF") : Bytes("\xFF\xFE");
  for (const char c : text) {
    // The zero is the high byte, so it goes first in big-endian order and last in little-endian: e
    // becomes 00 65 or 65 00.
    bytes += bigEndian ? Bytes(1, '\0') + c : Bytes(1, c) + '\0';
  }
  return bytes;
}

void ProjectSeeds(const std::string& out) {
  const char* t = "project";
  Save(out, t, "project", kSeedProject);
  Save(out, t, "utf16le", AsciiUtf16(kSeedProject, false));
  Save(out, t, "utf16be", AsciiUtf16(kSeedProject, true));
  Save(out, t, "bom", "\xEF\xBB\xBF" + std::string(kSeedProject));
  // A zero in a path, which once cut it so that two entries were one file.
  Save(out, t, "zero",
       "[[files]]\nkind = \"records\"\npath = \"a.tbl\\u0000x\"\n"
       "[[files]]\nkind = \"records\"\npath = \"a.tbl\\u0000y\"\n");
  // Characters the parser's tables of Unicode blanks do not cover whole, where it looks for
  // blanks: after a key, and after a bare value that runs into a quote.
  Save(out, t, "cyrillic", "[[files]]\nkind = \"records\"\npath\xD0\xA0= \"a\"\n");
  Save(out, t, "bare", "[[f]]\nki.d =2\"rBBB\xEF\xBB\xB7th\"%");
  // One step into data and two steps up: the path ends a level above where it began.
  Save(out, t, "leaving", "[[files]]\nkind = \"records\"\npath = \"data/../../a.tbl\"\n");
}

void PatternSeeds(const std::string& out) {
  const char* t = "pattern";
  // The octal \1 is deliberate in effect: octal escapes end at the d, whereas a hex escape would
  // take the d and the a of "data" as digits.
  Save(out, t, "stars", "\1data/**/*.TBL\n=====\ndata/x/y/a.tbl");
  Save(out, t, "chinese", Bytes(1, '\0') + "data/?.tbl\n=====\ndata/\xE4\xB8\x80.tbl");
  // Ten "**" in a row over deep paths: once a minute of backtracking.
  std::string many;
  std::string deep;
  for (int i = 0; i < 10; ++i) many += "**/";
  for (int i = 0; i < 24; ++i) deep += "a/";
  // The path ends in .bin, which *.tbl cannot match. A matcher learns this only at the last name,
  // after any division of the 24 folders among the ten stars.
  Save(out, t, "many", Bytes(1, '\0') + many + "*.tbl\n=====\n" + deep + "x.bin");
  // This one does match: four of the 24 folders serve as the named ones, the stars take the rest,
  // and the last name fits.
  Save(out, t, "between", Bytes(1, '\0') + "**/a/**/a/**/a/**/a/*.tbl\n=====\n" + deep + "x.tbl");
}

void FitEscapeSeeds(const std::string& out) {
  const char* t = "fit_escape";
  Save(out, t, "breaks", "line one\r\nline two\tand a tab");
  // A written backslash and t beside a real tab: if backslashes were not escaped too, both would
  // come out the same.
  Save(out, t, "backslash", "a\\tb and a\tb");
  Save(out, t, "control", "\x1B[31mred\x1B[0m\x01\x7F");
  // Escapes of the bridge kept as they are, and what only looks like one.
  Save(out, t, "bridge_escapes", "\\x{FF} \\x{5C}x{41} \\x{\n} \\x{ff}");
}

}  // namespace

int main(int argc, char** argv) {
  // Wrong usage gives 2, apart from the 1 of a failed save, and nothing has been written by then.
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_make_seeds FOLDER\n");
    return 2;
  }
  // The groups below can run in any order, as each writes to folders of its own and none reads
  // what another has written.
  const std::string out = argv[1];
  TxtSeeds(out);
  BinSeeds(out);
  StcmSeeds(out);
  OffsetSeeds(out);
  RecordSeeds(out);
  LayoutSeeds(out);
  PackageSeeds(out);
  DictOpsSeeds(out);
  ExchangeSeeds(out);
  VcdiffSeeds(out);
  ScanSeeds(out);
  ProjectSeeds(out);
  PatternSeeds(out);
  FitEscapeSeeds(out);
  return g_ok ? 0 : 1;
}
