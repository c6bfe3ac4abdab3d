// The injection cores over images in memory: what a fuzz target drives, without disk or log file.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "dict/string_dict.h"
#include "fileio/file_image.h"
#include "formats/offsets/offset_inject.h"
#include "formats/records/record_inject.h"
#include "formats/records/record_layout.h"
#include "inject/inject_log.h"
#include "inject/patch_in_parts.h"
#include "inject/string_groups.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;

// A dictionary loaded from TXT text, sorted by ENG as the lookups need.
void LoadSorted(HMRStringDict& dict, std::vector<TxtEntry> entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const TxtEntry& a, const TxtEntry& b) { return a.eng < b.eng; });
  dict.LoadFromTXTString(TxtBody(entries).c_str());
}

// An image exactly as large as a loaded file's: size bytes and the 4 zero bytes.
ByteBlock ImageOf(const Bytes& content) {
  ByteBlock image = AllocZeroed<uint8_t>(content.size() + kImagePadding);
  std::memcpy(image.get(), content.data(), content.size());
  return image;
}

Bytes Content(const ByteBlock& image, size_t size) {
  return Bytes(reinterpret_cast<const char*>(image.get()), size);
}

TEST(InjectCores, ReportRefusedStringsToTheSinkTheyAreGiven) {
  HMRStringDict dict;
  LoadSorted(dict, {{"abc", "ABCDEFG", ""}, {"hi", "HI", ""}});
  const Bytes game = B("abc\0hi\0\0");

  ByteBlock packed = ImageOf(game);
  MemoryLogSink packedLog;
  PatchPackedText(packed.get(), 8, 0, 8, false, dict, packedLog);
  EXPECT_EQ(Hex(Content(packed, 8)), Hex(B("abc\0HI\0\0")));
  EXPECT_EQ(packedLog.bytes, "abc\r\n");
  EXPECT_EQ(packedLog.lines, 1u);

  ByteBlock stride = ImageOf(game);
  MemoryLogSink strideLog;
  PatchStrideText(stride.get(), 8, 4, 0, dict, strideLog);
  EXPECT_EQ(Hex(Content(stride, 8)), Hex(B("abc\0HI\0\0")));
  EXPECT_EQ(strideLog.bytes, "abc\r\n");
}

// An empty translation clears its string, as always, but is counted apart from the strings that
// got a translation: a translator reading "3 translated" must not find one of them blanked.
TEST(InjectCores, CountBlankedStringsApartFromTranslatedOnes) {
  HMRStringDict dict;
  LoadSorted(dict, {{"Bring ore.", "", ""}, {"Sword", "Blade", ""}, {"hi", "much too long", ""}});
  // Slots of 12 bytes; packed, the strings have only their own lengths as room.
  const Bytes game =
      B("Sword\0\0\0\0\0\0\0Bring ore.\0\0hi\0\0\0\0\0\0\0\0\0\0Lamp\0\0\0\0\0\0\0\0");
  // The record table: the same strings in the first four fields of one record.
  Bytes table = Bytes(kRecordTableHead, 'h') + Bytes(kRecordSize, '\0');
  const Bytes fields[] = {"Sword", "Bring ore.", "hi", "Lamp"};
  for (size_t f = 0; f < std::size(fields); ++f) {
    table.replace(kRecordTableHead + kRecordFields[f].offset, fields[f].size(), fields[f]);
  }
  // Field 2's room takes "much too long"; the seven empty fields are looked up and not found.
  const struct {
    const char* name;
    Bytes content;
    std::function<InjectCounts(uint8_t*, uint32_t, LogSink&)> patch;
    uint32_t translated, blanked, notFound, tooLong;
  } cases[] = {
      {"slots", game,
       [&](uint8_t* image, uint32_t n, LogSink& log) {
         return PatchStrideText(image, n, 12, 0, dict, log);
       },
       1, 1, 1, 1},
      {"packed", game,
       [&](uint8_t* image, uint32_t n, LogSink& log) {
         return PatchPackedText(image, n, 0, n, false, dict, log);
       },
       1, 1, 1, 1},
      {"records", table,
       [&](uint8_t* image, uint32_t n, LogSink& log) {
         return PatchRecordText(image, n, dict, log);
       },
       2, 1, 8, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ByteBlock image = ImageOf(c.content);
    MemoryLogSink log;
    const InjectCounts counts = c.patch(image.get(), static_cast<uint32_t>(c.content.size()), log);
    EXPECT_EQ(counts.lookedUp, c.translated + c.blanked + c.notFound + c.tooLong);
    EXPECT_EQ(counts.translated, c.translated);
    EXPECT_EQ(counts.blanked, c.blanked);
    EXPECT_EQ(counts.notFound, c.notFound);
    EXPECT_EQ(counts.tooLong, c.tooLong);
    // The blanked string's bytes are zeros, as before.
    const Bytes patched = Content(image, c.content.size());
    EXPECT_EQ(patched.find("Bring"), Bytes::npos);
    EXPECT_NE(patched.find("Blade"), Bytes::npos);
  }
}

// Random images, dictionaries and arguments, extreme ones included: under the sanitizers this
// shows that no core reads or writes outside its image; it also checks the bytes a core must
// never touch.
TEST(InjectCores, StayInsideTheImageWhateverTheArguments) {
  std::mt19937 random(20260307);
  auto pick = [&random](uint32_t below) {
    return static_cast<uint32_t>(random() % std::max<uint32_t>(below, 1));
  };
  // Few distinct bytes, so that strings repeat and hit the dictionary often.
  auto bytesOf = [&](uint32_t length, bool withZeros) {
    static const char kAlphabet[] = {'a', 'b', ' ', '\0', '\0'};
    Bytes bytes(length, 'a');
    for (char& c : bytes) c = kAlphabet[pick(withZeros ? 5 : 3)];
    return bytes;
  };

  uint32_t patchedRounds = 0;
  uint32_t refusals = 0;
  for (int round = 0; round < 400; ++round) {
    const auto size = static_cast<uint32_t>(pick(3) == 0 ? pick(40) : 780 + pick(2400));
    const Bytes content = bytesOf(size, true);
    std::vector<TxtEntry> entries;
    for (uint32_t i = pick(8); i > 0; --i) {
      entries.push_back({bytesOf(pick(6), false), bytesOf(pick(80), false), ""});
    }
    HMRStringDict dict;
    LoadSorted(dict, entries);

    const uint32_t extremes[] = {0,          1,          3,          4,
                                 size - 1,   size,       size + 3,   size + 4,
                                 0x7FFFFFFF, 0xFFFFFFFC, 0xFFFFFFFF, pick(size + 8)};
    auto arg = [&]() { return extremes[pick(std::size(extremes))]; };
    const uint32_t a = arg();
    const uint32_t b = arg();
    SCOPED_TRACE(::testing::Message()
                 << "round " << round << " size " << size << " args " << a << " " << b);
    MemoryLogSink log;

    ByteBlock stride = ImageOf(content);
    PatchStrideText(stride.get(), size, a, b, dict, log);
    if (b < size) {
      EXPECT_EQ(Content(stride, b), content.substr(0, b));
    } else {
      EXPECT_EQ(Content(stride, size), content);
    }
    EXPECT_EQ(Hex(Bytes(reinterpret_cast<char*>(stride.get()) + size, 4)), "00 00 00 00");

    ByteBlock packed = ImageOf(content);
    PatchPackedText(packed.get(), size, a, b, pick(2) == 1, dict, log);
    const uint64_t from = std::min<uint64_t>(a, size);
    EXPECT_EQ(Content(packed, from), content.substr(0, from));
    EXPECT_EQ(Hex(Bytes(reinterpret_cast<char*>(packed.get()) + size, 4)), "00 00 00 00");

    ByteBlock records = ImageOf(content);
    PatchRecordText(records.get(), size, dict, log);
    const uint32_t head = std::min(size, kRecordTableHead);
    EXPECT_EQ(Content(records, head), content.substr(0, head));
    EXPECT_EQ(Hex(Bytes(reinterpret_cast<char*>(records.get()) + size, 4)), "00 00 00 00");

    patchedRounds += Content(stride, size) != content || Content(packed, size) != content ||
                     Content(records, size) != content;
    refusals += log.lines;
  }
  // The inputs must reach both the writing and the refusing paths, or the checks prove nothing.
  EXPECT_GT(patchedRounds, 50u);
  EXPECT_GT(refusals, 1000u);
}

// A translation of chiLength bytes for eng, unless eng has one already (the lookups need
// distinct texts to say which entry is found).
void AddTranslation(std::vector<TxtEntry>* entries, const Bytes& eng, size_t chiLength) {
  for (const TxtEntry& entry : *entries) {
    if (entry.eng == eng) return;
  }
  entries->push_back({eng, Bytes(chiLength, 'X'), ""});
}

// Runs a one-by-one walk and the command's core over copies of the same content: the bytes
// (the padding behind the file included) and the log lines must be the same.
struct Outcome {
  bool changed;
  uint32_t refusals;
};
template <typename OneByOne, typename Core>
Outcome CompareWithOneByOne(const Bytes& content, OneByOne oneByOne, Core core) {
  const size_t size = content.size();
  ByteBlock expected = ImageOf(content);
  MemoryLogSink expectedLog;
  oneByOne(expected.get(), expectedLog);
  ByteBlock got = ImageOf(content);
  MemoryLogSink gotLog;
  core(got.get(), gotLog);
  EXPECT_EQ(Hex(Content(got, size + kImagePadding)), Hex(Content(expected, size + kImagePadding)));
  EXPECT_EQ(gotLog.bytes, expectedLog.bytes);
  return {Content(got, size) != content, gotLog.lines};
}

// The packed walk, one string at a time: look up, patch, move on. The command groups the strings
// of its walk by their bytes and looks each text up once; it must give exactly these bytes and
// log lines.
void PatchPackedOneByOne(uint8_t* image, uint32_t size, uint32_t start, uint32_t length, bool align,
                         const HMRStringDict& dict, LogSink& log) {
  const uint64_t end = std::min<uint64_t>(uint64_t{start} + length, size);
  for (uint64_t pos = start; pos < end;) {
    if (image[pos] == 0) {
      ++pos;
      continue;
    }
    char* text = reinterpret_cast<char*>(image + pos);
    const uint64_t stringLength = std::strlen(text);
    const uint64_t room = align && (stringLength & 3) != 0 ? (stringLength | 3) + 1 : stringLength;
    if (const DictItem* item = dict.FindItem(text); item != nullptr) {
      const uint64_t chiLength = item->chiLength;
      if (chiLength <= stringLength || chiLength + 1 <= std::min<uint64_t>(room, size - pos)) {
        std::memcpy(text, item->chi, chiLength);
        if (pos + chiLength < size) text[chiLength] = '\0';
      } else {
        log.Refused({text, static_cast<uint32_t>(stringLength)});
      }
    }
    pos += room;
  }
}

TEST(InjectCores, PackedStringsLookedUpOnceForEachTextGiveTheBytesOfOneByOne) {
  std::mt19937 random(1307);
  auto pick = [&random](uint32_t below) { return static_cast<uint32_t>(random() % below); };
  // Strings of 1 to 9 letters from a small alphabet, so that they repeat and hit the dictionary
  // (blanks among them, which the lookups cut off at both ends); translations from empty to twice
  // as long, so that every case of fit and refusal comes up.
  auto word = [&](uint32_t length) {
    Bytes text(length, 'a');
    for (char& c : text) c = pick(6) == 0 ? ' ' : static_cast<char>('a' + pick(3));
    return text;
  };
  uint32_t changed = 0;
  uint32_t refusals = 0;
  // Then with hashes so coarse that most groups hold different texts: each string's check against
  // its group, and the lookup of a string on its own, must keep the outcome.
  for (int round = 0; round < 600; ++round) {
    StringGroups::SetCoarseHashesForTests(round >= 300);
    Bytes content;
    for (uint32_t n = pick(40); n > 0; --n) content += word(1 + pick(9)) + Bytes(1 + pick(4), '\0');
    content += word(pick(4));  // the last string may run to the end of the file
    std::vector<TxtEntry> entries;
    for (uint32_t n = pick(30); n > 0; --n) {
      const Bytes eng = word(1 + pick(9));
      AddTranslation(&entries, eng, pick(static_cast<uint32_t>(2 * eng.size() + 2)));
    }
    HMRStringDict dict;
    LoadSorted(dict, entries);
    const auto size = static_cast<uint32_t>(content.size());
    const uint32_t start = pick(4) == 0 ? pick(size + 1) : 0;
    const uint32_t length = pick(4) == 0 ? pick(size + 1) : 0xFFFFFFFF;
    const bool align = pick(2) == 1;
    SCOPED_TRACE(::testing::Message() << "round " << round);

    auto oneByOne = [&](uint8_t* image, LogSink& log) {
      PatchPackedOneByOne(image, size, start, length, align, dict, log);
    };
    const Outcome outcome =
        CompareWithOneByOne(content, oneByOne, [&](uint8_t* image, LogSink& log) {
          PatchPackedText(image, size, start, length, align, dict, log);
        });
    // Command 8 groups its walk, and patches a large file in parts.
    std::vector<uint64_t> splits(pick(4));
    for (uint64_t& split : splits) split = pick(size + 2);
    std::sort(splits.begin(), splits.end());
    CompareWithOneByOne(content, oneByOne, [&](uint8_t* image, LogSink& log) {
      StringGroups walk = WalkPackedText(image, size, start, length, align);
      PatchPackedWalk(image, size, align, walk, dict, log, splits);
    });
    changed += outcome.changed;
    refusals += outcome.refusals;
  }
  StringGroups::SetCoarseHashesForTests(false);
  // Both the patching and the refusing paths must come up often, or the comparison proves little.
  EXPECT_GT(changed, 100u);
  EXPECT_GT(refusals, 100u);
}

// Command 8 walks while the dictionary loads, and stops grouping once it is there, unless the walk
// is past its middle (then it looks the strings up as it walks): the walk ends whole, or not at
// all.
TEST(InjectCores, AGroupedWalkStopsWhenAskedToBeforeItsMiddle) {
  Bytes content;
  for (uint32_t n = 0; n < 3 * kStopLooks; ++n) content += "ab" + std::to_string(n % 7) + '\0';
  const ByteBlock image = ImageOf(content);
  const auto size = static_cast<uint32_t>(content.size());
  const std::atomic<bool> stop{true};
  // From the start, and from a place where the first look is past the middle of what is left.
  const uint32_t past = size - 4 * (kStopLooks + 100);
  for (const uint32_t start : {0u, past}) {
    const StringGroups walk = WalkPackedText(image.get(), size, start, size, false, &stop);
    const bool whole = start == past;
    EXPECT_EQ(walk.Complete(), whole);
    EXPECT_EQ(walk.Strings(), whole ? kStopLooks + 100 : 0);
    EXPECT_EQ(walk.Groups(), whole ? 7u : 0u);
  }
  EXPECT_TRUE(WalkPackedText(image.get(), size, 0, size, false).Complete());
}

// The slot walk, one slot at a time. The command looks slots up in batches; a string longer
// than its slot is patched into the next slots before those are looked up.
void PatchStrideOneByOne(uint8_t* image, uint32_t size, uint32_t stride, uint32_t start,
                         const HMRStringDict& dict, LogSink& log) {
  for (uint64_t walked = 0; walked < size; walked += stride) {
    const uint64_t pos = uint64_t{start} + walked;
    if (pos >= size) break;
    char* text = reinterpret_cast<char*>(image + pos);
    const DictItem* item = dict.FindItem(text);
    if (item == nullptr) continue;
    const size_t length = std::strlen(text);
    const uint32_t chiLength = item->chiLength;
    if (chiLength <= length) {
      std::memcpy(text, item->chi, chiLength);
      std::memset(text + chiLength, 0, length - chiLength);
    } else if (uint64_t{chiLength} + 1 > std::min<uint64_t>(stride, size - pos)) {
      log.Refused({text, static_cast<uint32_t>(length)});
    } else {
      std::memcpy(text, item->chi, chiLength);
      text[chiLength] = '\0';
    }
  }
}

TEST(InjectCores, SlotsLookedUpInBatchesGiveTheBytesOfOneByOne) {
  std::mt19937 random(2911);
  auto pick = [&random](uint32_t below) { return static_cast<uint32_t>(random() % below); };
  uint32_t changed = 0;
  uint32_t refusals = 0;
  for (int round = 0; round < 300; ++round) {
    const uint32_t stride = 1 + pick(8);
    // Zeros now and then, so that some strings end inside their slot and some run on over the
    // next ones; the dictionary holds the strings that begin at slots, whole and cut short.
    Bytes content(pick(300), 'a');
    for (char& c : content) c = pick(5) == 0 ? '\0' : static_cast<char>('a' + pick(2));
    std::vector<TxtEntry> entries;
    for (uint32_t at = 0; at < content.size() && entries.size() < 40; at += stride) {
      Bytes eng(content.c_str() + at);
      if (pick(3) == 0) eng.resize(eng.size() / 2);
      AddTranslation(&entries, eng, pick(static_cast<uint32_t>(2 * eng.size() + 2)));
    }
    HMRStringDict dict;
    LoadSorted(dict, entries);
    const auto size = static_cast<uint32_t>(content.size());
    const uint32_t start = pick(3) == 0 ? pick(size + 1) : 0;
    SCOPED_TRACE(::testing::Message() << "round " << round << " stride " << stride);

    const Outcome outcome = CompareWithOneByOne(
        content,
        [&](uint8_t* image, LogSink& log) {
          PatchStrideOneByOne(image, size, stride, start, dict, log);
        },
        [&](uint8_t* image, LogSink& log) {
          PatchStrideText(image, size, stride, start, dict, log);
        });
    changed += outcome.changed;
    refusals += outcome.refusals;
  }
  EXPECT_GT(changed, 100u);
  EXPECT_GT(refusals, 100u);
}

// The file sink gathers lines and appends them in batches: across batch boundaries and behind
// an old log, the file must hold exactly what one append per line would have left.
TEST(InjectLogFile, BatchedAppendsGiveTheBytesOfOneAppendPerLine) {
  TempDir dir;
  const std::string path = dir / "log.log";
  WriteFile(path, "old line\r\n");
  MemoryLogSink expected;
  expected.bytes = "old line\r\n";
  {
    FileLogSink log(path.c_str());
    std::mt19937 random(7);
    for (int i = 0; i < 60000; ++i) {  // about 2.5 MB: two full batches and a rest
      std::string text(random() % 70, 'a' + static_cast<char>(i % 26));
      if (i % 1000 == 0) text.clear();  // an empty string still gives its line break
      log.Refused({text.c_str(), static_cast<uint32_t>(text.size())});
      expected.Refused({text.c_str(), static_cast<uint32_t>(text.size())});
    }
    if (!FileExists(path)) ADD_FAILURE() << "nothing appended before the sink closed";
  }
  EXPECT_TRUE(ReadFile(path) == expected.bytes);
}

// A large input is patched in parts on several threads. Whatever the places of the splits (one
// part empty, or two splits in one place, among them), the bytes, the log lines (in the order of
// one walk, with the texts as they were when refused) and every count must be those of one walk.
TEST(InjectCores, PartsGiveTheOutcomeOfOneWalk) {
  std::mt19937 random(4099);
  auto pick = [&random](uint32_t below) { return static_cast<uint32_t>(random() % below); };
  // Strings that end inside their slot or field and strings that run on over the next ones
  // (over a whole record too, where zeros are rare).
  auto contentOf = [&](uint32_t size) {
    const uint32_t zeroEvery = pick(3) == 0 ? 300 : 6;
    Bytes content(size, 'a');
    for (char& c : content) c = pick(zeroEvery) == 0 ? '\0' : static_cast<char>('a' + pick(2));
    return content;
  };
  enum class Layout { kSlots, kPacked, kRecords };
  uint32_t splitRounds = 0;
  uint32_t refusals = 0;
  for (int round = 0; round < 900; ++round) {
    const auto layout = static_cast<Layout>(round / 2 % 3);
    const uint32_t stride = 1 + pick(12);
    const uint32_t size =
        layout == Layout::kRecords ? kRecordTableHead + pick(5 * kRecordSize) : pick(400);
    const Bytes content = contentOf(size);
    // The strings found at the places of the walk, whole or cut short, some translated as UTF-8
    // (which the counts name) and some with an empty translation.
    std::vector<TxtEntry> entries;
    const uint32_t start = pick(3) == 0 ? pick(size + 1) : 0;
    auto place = [&]() -> uint32_t {
      if (layout == Layout::kSlots) return std::min(size, start + stride * pick(size / stride + 1));
      if (layout == Layout::kPacked) return pick(size + 1);
      const uint64_t at = RecordFieldOffset(pick(5), pick(kRecordFieldCount));
      return static_cast<uint32_t>(std::min<uint64_t>(at, size));
    };
    for (uint32_t n = 0; n < 40; ++n) {
      Bytes eng(content.c_str() + place());
      if (eng.empty() || pick(3) == 0) eng = Bytes(1 + pick(6), 'a');
      if (std::any_of(entries.begin(), entries.end(),
                      [&](const TxtEntry& e) { return e.eng == eng; })) {
        continue;
      }
      Bytes chi(pick(static_cast<uint32_t>(2 * eng.size() + 2)), 'X');
      if (pick(8) == 0) chi = "\xE4\xB8\xAD";
      entries.push_back({eng, chi, ""});
    }
    HMRStringDict dict;
    LoadSorted(dict, entries);
    const bool align = pick(2) == 1;
    std::vector<uint64_t> splits(1 + pick(3));
    for (uint64_t& split : splits) split = pick(4) == 0 ? size / 2 : pick(size + 2);
    std::sort(splits.begin(), splits.end());
    ::testing::Message trace;
    trace << "round " << round << " size " << size << " stride " << stride << " start " << start
          << " splits";
    for (const uint64_t split : splits) trace << ' ' << split;
    SCOPED_TRACE(trace);

    auto patch = [&](uint8_t* image, LogSink& log, bool inParts) {
      switch (layout) {
        case Layout::kSlots:
          return inParts ? PatchStrideTextInParts(image, size, stride, start, dict, log, splits)
                         : PatchStrideText(image, size, stride, start, dict, log);
        case Layout::kPacked:
          return inParts ? PatchPackedTextInParts(image, size, start, 0xFFFFFFFF, align, dict, log,
                                                  splits)
                         : PatchPackedText(image, size, start, 0xFFFFFFFF, align, dict, log);
        case Layout::kRecords:
          break;
      }
      return inParts ? PatchRecordTextInParts(image, size, dict, log, splits)
                     : PatchRecordText(image, size, dict, log);
    };
    ByteBlock one = ImageOf(content);
    MemoryLogSink oneLog;
    const InjectCounts expected = patch(one.get(), oneLog, false);
    // On threads, then with the parts one after the other, the last first: a split where two
    // parts share a byte would show only by chance on threads.
    SetPatchPartsLastFirst(round % 2 == 1);
    ByteBlock two = ImageOf(content);
    MemoryLogSink twoLog;
    const InjectCounts got = patch(two.get(), twoLog, true);
    SetPatchPartsLastFirst(false);

    EXPECT_EQ(Hex(Content(two, size + kImagePadding)), Hex(Content(one, size + kImagePadding)));
    EXPECT_EQ(twoLog.bytes, oneLog.bytes);
    EXPECT_EQ(got.lookedUp, expected.lookedUp);
    EXPECT_EQ(got.translated, expected.translated);
    EXPECT_EQ(got.blanked, expected.blanked);
    EXPECT_EQ(got.notFound, expected.notFound);
    EXPECT_EQ(got.tooLong, expected.tooLong);
    EXPECT_EQ(got.damaged, expected.damaged);
    EXPECT_EQ(got.utf8Entries, expected.utf8Entries);
    splitRounds += splits.front() > 0 && splits.front() < size;
    refusals += oneLog.lines;
  }
  EXPECT_GT(splitRounds, 600u);
  EXPECT_GT(refusals, 1000u);
}

// The parts of a packed walk begin where the walk from the file's start reaches, wherever the
// splits fall: a walk begun at the split itself is out of step with it where the strings are
// aligned and the split is not (it would find "bc" of every "abc" and never meet the true walk),
// falls in step after a run of zeros, or lies inside one string that passes several splits.
TEST(InjectCores, PackedPartsBeginWhereTheWalkFromTheStartReaches) {
  auto repeat = [](const Bytes& piece, int times) {
    Bytes out;
    for (int n = 0; n < times; ++n) out += piece;
    return out;
  };
  const Bytes kZero(1, '\0');
  const struct {
    const char* name;
    Bytes content;
    bool align;
  } cases[] = {
      {"aligned, never in step", repeat("abc" + kZero, 24), true},
      {"aligned, in step after zeros", repeat("abcdef" + kZero + kZero + "bc" + kZero, 10), true},
      {"unaligned", repeat("abc" + kZero + "bc" + kZero + kZero, 12), false},
      {"one string over the splits", Bytes(70, 'a') + kZero + repeat("abc" + kZero, 6), true},
  };
  HMRStringDict dict;
  LoadSorted(dict,
             {{"abc", "XY", ""}, {"bc", "QQQ", ""}, {"c", "R", ""}, {Bytes(70, 'a'), "L", ""}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto size = static_cast<uint32_t>(c.content.size());
    ByteBlock one = ImageOf(c.content);
    MemoryLogSink oneLog;
    const InjectCounts expected = PatchPackedText(one.get(), size, 0, size, c.align, dict, oneLog);
    ASSERT_GT(expected.translated, 0u);
    // One split at every place, then several splits a few bytes apart.
    std::vector<std::vector<uint64_t>> splitSets;
    for (uint64_t at = 1; at < size; ++at) splitSets.push_back({at});
    for (uint64_t at = 1; at + 12 < size; at += 5)
      splitSets.push_back({at, at + 3, at + 9, at + 12});
    for (const std::vector<uint64_t>& splits : splitSets) {
      SCOPED_TRACE("first split " + std::to_string(splits.front()) + " of " +
                   std::to_string(splits.size()));
      ByteBlock two = ImageOf(c.content);
      MemoryLogSink twoLog;
      const InjectCounts got =
          PatchPackedTextInParts(two.get(), size, 0, size, c.align, dict, twoLog, splits);
      ASSERT_EQ(Hex(Content(two, size)), Hex(Content(one, size)));
      EXPECT_EQ(got.lookedUp, expected.lookedUp);
      EXPECT_EQ(got.translated, expected.translated);
      EXPECT_EQ(twoLog.bytes, oneLog.bytes);
    }
  }
}

}  // namespace
