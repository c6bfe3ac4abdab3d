// verify: the judgement of one patched image against its original and the dictionary, on small
// byte fixtures; the run over a whole game after inject-all, clean for every layout loose and in
// a package, and each fault of the output folder named; the command's lines and exit codes.

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "dict/string_dict.h"
#include "exchange/text_codec.h"
#include "fixtures/layout_samples.h"
#include "fixtures/package_writer.h"
#include "formats/layout.h"
#include "formats/offsets/offset_inject.h"
#include "formats/package/member_content.h"
#include "formats/package/package_format.h"
#include "formats/records/record_layout.h"
#include "game/game_files.h"
#include "game/game_images.h"
#include "game/game_test_helpers.h"
#include "game/project.h"
#include "game/verify.h"
#include "game/whole_game.h"
#include "inject/inject_log.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;

// Bytes with the zero padding of a file image behind them.
struct Image {
  explicit Image(const Bytes& content) : bytes(content + Bytes(4, '\0')), size(content.size()) {}
  std::span<const uint8_t> Span() const {
    return {reinterpret_cast<const uint8_t*>(bytes.data()), size};
  }
  uint8_t* Data() { return reinterpret_cast<uint8_t*>(bytes.data()); }
  Bytes bytes;
  size_t size;
};

struct Dict {
  explicit Dict(std::vector<TxtEntry> entries) {
    std::sort(entries.begin(), entries.end(),
              [](const TxtEntry& a, const TxtEntry& b) { return a.eng < b.eng; });
    dict.LoadFromTXTString(TxtBody(entries).c_str());
    dict.PrepareLookups();
  }
  HMRStringDict dict;
};

// The places of a slot table as its walk hands them over, rooms as command 6 takes them.
std::vector<VerifyPlace> SlotPlaces(const Image& original, uint32_t stride) {
  std::vector<VerifyPlace> places;
  for (uint64_t pos = 0; pos < original.size; pos += stride) {
    const char* text = original.bytes.data() + pos;
    const uint32_t length = static_cast<uint32_t>(std::strlen(text));
    places.push_back(
        {pos, text, length, SlotRoom(length, stride, static_cast<uint32_t>(original.size), pos)});
  }
  return places;
}

// The original patched by command 6's core: what inject-all writes for it.
Image PatchedSlots(const Image& original, uint32_t stride, const HMRStringDict& dict) {
  Image patched = original;
  MemoryLogSink log;
  PatchStrideText(patched.Data(), static_cast<uint32_t>(patched.size), stride, 0, dict, log);
  return patched;
}

// Three slots of 8: one refused (a translation of 10 bytes, 7 of room), one translated shorter,
// one not in the dictionary.
const Bytes kSlots = B("abc\0\0\0\0\0de\0\0\0\0\0\0xyz\0\0\0\0\0");
const std::vector<TxtEntry> kSlotDict = {{"abc", "ABCDEFGHIJ", ""}, {"de", "D", ""}};

TEST(VerifyImage, JudgesEachStringAndEveryOtherByte) {
  const Image original(kSlots);
  const Dict dict(kSlotDict);
  const Image expected = PatchedSlots(original, 8, dict.dict);
  const std::vector<VerifyPlace> places = SlotPlaces(original, 8);
  auto check = [&](const Bytes& found) {
    const Image image(found);
    return CheckImage(original.Span(), expected.Span(), image.Span(), places, dict.dict, true);
  };

  const ImageVerdict clean = check(Bytes(expected.bytes, 0, expected.size));
  EXPECT_TRUE(clean.Clean());
  EXPECT_EQ(clean.strings, 3U);
  EXPECT_EQ(clean.translated, 1U);
  EXPECT_EQ(clean.refused, 1U);
  EXPECT_EQ(clean.left, 1U);
  EXPECT_TRUE(clean.findings.empty());

  struct Case {
    const char* what;
    Bytes found;
    uint32_t wrongStrings;
    uint64_t wrongBytes;
    bool sizeDiffers;
    VerifyFinding first;
  };
  using K = VerifyFinding::Kind;
  const Case cases[] = {
      {"a translation changed",
       B("abc\0\0\0\0\0E\0\0\0\0\0\0\0xyz\0\0\0\0\0"),
       1,
       0,
       false,
       {K::kString, 8, "de", "D", "E"}},
      {"a stale translation, longer: its bytes are the string's, not named again",
       B("abc\0\0\0\0\0DEX\0\0\0\0\0xyz\0\0\0\0\0"),
       1,
       0,
       false,
       {K::kString, 8, "de", "D", "DEX"}},
      {"the original, never patched", kSlots, 1, 0, false, {K::kString, 8, "de", "D", "de"}},
      {"a refused string overwritten",
       B("ABCDEFG\0D\0\0\0\0\0\0\0xyz\0\0\0\0\0"),
       1,
       3,  // and its bytes after the old string's zero
       false,
       {K::kString, 0, "abc", "abc", "ABCDEFG"}},
      {"a zero after the shorter translation not written",
       B("abc\0\0\0\0\0D\0e\0\0\0\0\0xyz\0\0\0\0\0"),
       0,
       1,
       false,
       {K::kBytes, 10, "", B("\0"), "e"}},
      {"a byte between the strings",
       B("abc\0\0\0\x01\0D\0\0\0\0\0\0\0xyz\0\0\0\0\0"),
       0,
       1,
       false,
       {K::kBytes, 6, "", B("\0"), "\x01"}},
      {"one byte more",
       expected.bytes.substr(0, expected.size) + "!",
       0,
       0,
       true,
       {K::kSize, 24, "", "24 bytes", "25 bytes"}},
      {"cut short in the last string",
       B("abc\0\0\0\0\0D\0\0\0\0\0\0\0xy"),
       1,
       0,
       true,
       {K::kString, 16, "xyz", "xyz", "xy"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ImageVerdict v = check(c.found);
    EXPECT_FALSE(v.Clean());
    EXPECT_EQ(v.wrong, c.wrongStrings);
    EXPECT_EQ(v.wrongBytes, c.wrongBytes);
    EXPECT_EQ(v.sizeDiffers, c.sizeDiffers);
    EXPECT_EQ(v.translated + v.left + v.refused + v.wrong, 3U);
    ASSERT_FALSE(v.findings.empty());
    const VerifyFinding& f = v.findings.front();
    EXPECT_EQ(f.kind, c.first.kind);
    EXPECT_EQ(f.offset, c.first.offset);
    EXPECT_EQ(f.source, c.first.source);
    EXPECT_EQ(f.expected, c.first.expected);
    EXPECT_EQ(f.found, c.first.found);
    // The first finding is the first wrong string, else the first wrong byte.
    const int64_t first = c.wrongStrings != 0 ? v.firstWrong : v.firstWrongByte;
    if (c.wrongStrings + c.wrongBytes != 0) {
      EXPECT_EQ(first, static_cast<int64_t>(f.offset));
    }
  }
}

TEST(VerifyImage, AnEmptyTranslationIsKeptOrBlankedAsThePatchDoes) {
  // One place of 4 bytes whose translation is empty: a layout that blanks it, and one that keeps
  // it (a script's rule), told apart by the patched copy alone.
  const Image original(B("text\0\0\0\0"));
  const Dict dict({{"text", "", ""}});
  const std::vector<VerifyPlace> places = {{0, original.bytes.data(), 4, 7}};
  const Image blanked(B("\0\0\0\0\0\0\0\0"));
  struct Case {
    const char* what;
    const Image& expected;
    const Image& found;
    uint32_t translated, left, wrong;
  };
  const Case cases[] = {
      {"blanked as the layout blanks", blanked, blanked, 1, 0, 0},
      {"kept as the layout keeps", original, original, 0, 1, 0},
      {"blanked where the layout keeps", original, blanked, 0, 0, 1},
      {"kept where the layout blanks", blanked, original, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ImageVerdict v =
        CheckImage(original.Span(), c.expected.Span(), c.found.Span(), places, dict.dict, false);
    EXPECT_EQ(v.translated, c.translated);
    EXPECT_EQ(v.left, c.left);
    EXPECT_EQ(v.wrong, c.wrong);
    EXPECT_TRUE(v.findings.empty());  // not asked for
  }
}

TEST(VerifyImage, AStringRunningIntoTheNextSlotIsJudgedAsThePatchWroteIt) {
  // The first slot's string takes the second slot too; the patch translates it shorter and
  // clears the rest of it, so the second slot's "ij" is looked up as the empty text it became.
  const Image original(B("abcdefghij\0\0\0\0\0\0"));
  const Dict dict({{"abcdefghij", "Q", ""}, {"ij", "ZZ", ""}});
  const Image expected = PatchedSlots(original, 8, dict.dict);
  ASSERT_EQ(Bytes(expected.bytes, 0, 16), B("Q\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"));
  const std::vector<VerifyPlace> places = SlotPlaces(original, 8);

  const ImageVerdict clean =
      CheckImage(original.Span(), expected.Span(), expected.Span(), places, dict.dict, true);
  EXPECT_TRUE(clean.Clean());
  EXPECT_EQ(clean.translated, 2U);  // the second slot changed, as the patch changed it

  const Image stale(B("Q\0\0\0\0\0\0\0ZZ\0\0\0\0\0\0"));
  const ImageVerdict v =
      CheckImage(original.Span(), expected.Span(), stale.Span(), places, dict.dict, true);
  EXPECT_EQ(v.wrong, 1U);
  EXPECT_EQ(v.firstWrong, 8);
  ASSERT_EQ(v.findings.size(), 1U);
  EXPECT_EQ(v.findings[0].expected, "");
  EXPECT_EQ(v.findings[0].found, "ZZ");
}

// A whole game: the sample of every layout of the list, as a loose file and as a member of a
// package that holds one member the project does not list, and a script whose one text has an
// empty translation, which a script keeps.

Bytes QuietScript() {
  return "STCM" + Be32(1) + Be32(8) + B("Quiet\0\0\0");
}

// The samples' translations that fit and those that do not, "xyz" of the slots blanked, and the
// script's text left as it is.
std::vector<TxtEntry> GameDictionary() {
  std::vector<TxtEntry> entries = {{"xyz", "", ""}, {"Quiet", "", ""}};
  for (const Layout* layout : Layouts()) {
    fixtures::LayoutSample sample;
    if (!fixtures::LayoutSampleOf(layout->name, &sample)) continue;
    entries.push_back({sample.fits, sample.fitsAs, ""});
    entries.push_back({sample.tooLong, sample.tooLongAs, ""});
  }
  std::sort(entries.begin(), entries.end(),
            [](const TxtEntry& a, const TxtEntry& b) { return a.eng < b.eng; });
  return entries;
}

std::string SampleName(const Layout& layout) {
  return std::string(layout.name) + ".bin";
}

// Every layout's sample, loose and as a package member, beside a script with nothing to translate;
// its dictionary lies beside the game folder.
struct Game : game_testing::Game {
  std::string In(const std::string& relative) const { return dir / ("game/" + relative); }
  std::string Out(const std::string& relative) const { return dir / ("out/" + relative); }
  std::string Dict() const { return dir / "dict.txt"; }

  Game() {
    std::string toml = "[[files]]\nkind = \"script\"\npath = \"data/quiet.stcm\"\n";
    std::filesystem::create_directories(PathOf(dir / "game/data"));
    WriteFile(In("data/quiet.stcm"), QuietScript());
    std::vector<fixtures::PackageMember> members = {fixtures::Stored("readme.txt", "not listed")};
    for (const Layout* layout : Layouts()) {
      fixtures::LayoutSample sample;
      if (!fixtures::LayoutSampleOf(layout->name, &sample)) {
        ADD_FAILURE() << "no sample of the layout '" << layout->name << "'";
        continue;
      }
      WriteFile(In("data/" + SampleName(*layout)), sample.file);
      members.push_back(fixtures::Deflated("pak\\" + SampleName(*layout), sample.file));
      for (const bool member : {false, true}) {
        toml += std::string("[[files]]\nkind = \"") + layout->name + "\"\n" + sample.keys;
        toml += member ? "package = \"game.pak\"\npath = \"pak/" : "path = \"data/";
        toml += SampleName(*layout) + "\"\n";
      }
    }
    WriteFile(In("game.pak"), fixtures::BuildPackage(members));
    WriteFile(Dict(), TxtFile(GameDictionary(), kFixedHeaderTime));
    WriteFile(In("game.toml"), toml);
    EXPECT_TRUE(Load(toml)) << refusal;
  }

  void InjectAll() {
    class Quiet final : public GameRunListener {
      void FileDone(size_t, size_t, const GameFile&, const GameFileOutcome&) override {}
    } quiet;
    CollectingReporter injection;
    ::InjectAll(run, Dict().c_str(), (dir / "out").c_str(), injection, quiet);
    ASSERT_EQ(injection.Failures(), 0U);
  }
};

struct Checked {
  std::string shown;
  bool checked;
  ImageVerdict verdict;
};

struct Verified {
  VerifyTotals totals;
  CollectingReporter report;
  std::vector<Checked> files;
  const Checked* Find(const std::string& shown) const {
    for (const Checked& file : files) {
      if (file.shown == shown) return &file;
    }
    return nullptr;
  }
};

std::unique_ptr<Verified> Verify(const Game& game, bool judgeEveryString = false) {
  auto verified = std::make_unique<Verified>();
  class Keep final : public VerifyListener {
   public:
    explicit Keep(Verified& v) : v_(v) {}
    void FileChecked(size_t, size_t, const GameFile& file, bool checked,
                     const ImageVerdict& verdict) override {
      v_.files.push_back({file.Shown(), checked, verdict});
    }

   private:
    Verified& v_;
  } keep(*verified);
  VerifyOptions options;
  options.keepFindings = true;
  options.judgeEveryString = judgeEveryString;
  verified->totals = VerifyAll(game.run, game.Dict().c_str(), (game.dir / "out").c_str(), options,
                               verified->report, keep);
  return verified;
}

// The members of a package as (name, content), in table order.
std::vector<std::pair<Bytes, Bytes>> MemberContents(const std::string& path) {
  PackageTable table;
  EXPECT_EQ(LoadPackageTable(path.c_str(), &table), PackageFault::kNone);
  std::vector<std::pair<Bytes, Bytes>> contents;
  unpack::MemberReader reader(path.c_str());
  for (const TableMember& member : table.Members()) {
    FileImage image;
    std::string reason;
    EXPECT_TRUE(ReadMemberImage(reader, member, &image, &reason)) << reason;
    contents.emplace_back(Bytes(member.entry.NameText()), Bytes(image.chars(), image.size));
  }
  return contents;
}

void PutPackage(const std::string& path, const std::vector<std::pair<Bytes, Bytes>>& contents) {
  std::vector<fixtures::PackageMember> members;
  for (const auto& [name, content] : contents) members.push_back(fixtures::Stored(name, content));
  WriteFile(path, fixtures::BuildPackage(members));
}

TEST(VerifyGame, AfterInjectAllEveryLayoutIsCleanLooseAndInAPackage) {
  Game game;
  game.InjectAll();
  // The judgement of every string against the dictionary agrees with the patch's own counts,
  // which a file that is byte for byte the patch's takes.
  const auto judged = Verify(game, true);
  const auto v = Verify(game);
  for (const Problem& problem : judged->report.problems) ADD_FAILURE() << problem.reason;
  EXPECT_TRUE(v->report.problems.empty());
  EXPECT_TRUE(judged->totals.started);
  EXPECT_EQ(judged->totals.files, 2 * Layouts().size() + 1);
  EXPECT_EQ(judged->totals.wrongFiles, 0U);
  EXPECT_EQ(judged->totals.members, 1U);  // readme.txt, as in the original
  ASSERT_EQ(judged->files.size(), v->files.size());
  for (size_t i = 0; i < v->files.size(); ++i) {
    const ImageVerdict& a = judged->files[i].verdict;
    const ImageVerdict& b = v->files[i].verdict;
    SCOPED_TRACE(judged->files[i].shown);
    EXPECT_TRUE(judged->files[i].checked);
    EXPECT_TRUE(a.Clean());
    EXPECT_TRUE(a.findings.empty());
    EXPECT_EQ(a.strings, a.translated + a.left + a.refused);
    EXPECT_EQ(std::vector<uint32_t>({a.strings, a.translated, a.left, a.refused}),
              std::vector<uint32_t>({b.strings, b.translated, b.left, b.refused}));
  }
  // The verdicts follow the dictionary: the refused and the kept ones are told apart.
  const ImageVerdict& slots = judged->Find("game.pak/pak/slots.bin")->verdict;
  EXPECT_EQ(slots.translated, 2U);  // "xyz" blanked
  EXPECT_EQ(slots.refused, 1U);
  EXPECT_EQ(slots.left, 0U);
  const ImageVerdict& records = judged->Find("data/records.bin")->verdict;
  EXPECT_EQ(std::vector<uint32_t>({records.translated, records.refused, records.left}),
            std::vector<uint32_t>({1, 1, 9}));  // the empty fields are in no dictionary
  const ImageVerdict& quiet = judged->Find("data/quiet.stcm")->verdict;
  EXPECT_EQ(quiet.left, 1U);  // its translation empty
}

TEST(VerifyGame, EachFaultOfTheOutputIsNamed) {
  struct Case {
    const char* what;
    void (*spoil)(const Game& game);
    const char* file;           // the file judged wrong (empty: none)
    int64_t firstWrong;         // its first wrong string's offset (-1: none)
    const char* problemMember;  // the member a problem names (empty: none)
    const char* problemReason;
  };
  const Case cases[] = {
      {"one changed byte of a translation",
       [](const Game& g) {
         Bytes bytes = ReadFile(g.Out("data/slots.bin"));
         bytes[9] = 'X';  // in "DEFGHIJ", the translation of "de"
         WriteFile(g.Out("data/slots.bin"), bytes);
       },
       "data/slots.bin", 8, "", ""},
      {"a file of another game version",
       [](const Game& g) {
         // The table patched from another version of it: one text is not the same.
         Game other;
         Bytes table = ReadFile(other.In("data/records.bin"));
         table.replace(kRecordTableHead + kRecordFields[1].offset, 16, "Keeps the south.");
         WriteFile(other.In("data/records.bin"), table);
         other.InjectAll();
         WriteFile(g.Out("data/records.bin"), ReadFile(other.Out("data/records.bin")));
       },
       "data/records.bin", kRecordTableHead + kRecordFields[1].offset, "", ""},
      {"a member missing from the rebuilt package",
       [](const Game& g) {
         auto contents = MemberContents(g.Out("game.pak"));
         contents.erase(std::find_if(contents.begin(), contents.end(),
                                     [](const auto& m) { return m.first == "pak\\packed.bin"; }));
         PutPackage(g.Out("game.pak"), contents);
       },
       "", -1, "pak/packed.bin", "not in the rebuilt package"},
      {"a member the project does not list, changed",
       [](const Game& g) {
         auto contents = MemberContents(g.Out("game.pak"));
         contents[0].second = "changed";
         PutPackage(g.Out("game.pak"), contents);
       },
       "", -1, "readme.txt",
       "its content is not the original's, though the project does not list it"},
      {"a member the original lacks",
       [](const Game& g) {
         auto contents = MemberContents(g.Out("game.pak"));
         contents.emplace_back("extra.txt", "new");
         PutPackage(g.Out("game.pak"), contents);
       },
       "", -1, "extra.txt", "not a member of the original package"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Game game;
    game.InjectAll();
    c.spoil(game);
    const auto v = Verify(game);
    for (const Checked& file : v->files) {
      SCOPED_TRACE(file.shown);
      const bool spoilt = file.shown == c.file;
      EXPECT_EQ(file.verdict.Clean(), !spoilt);
      if (spoilt) {
        EXPECT_EQ(file.verdict.firstWrong, c.firstWrong);
      }
    }
    EXPECT_EQ(v->totals.wrongFiles, *c.file != 0 ? 1U : 0U);
    if (*c.problemMember == 0) {
      EXPECT_EQ(v->report.Failures(), 0U);
      continue;
    }
    ASSERT_EQ(v->report.problems.size(), 1U);
    EXPECT_EQ(v->report.problems[0].path, game.Out("game.pak"));
    EXPECT_EQ(v->report.problems[0].member, c.problemMember);
    EXPECT_EQ(v->report.problems[0].reason, c.problemReason);
  }
}

// A damaged file is the one warning inject-all gave for it, once, however it is judged; the file
// is as inject-all wrote it.
TEST(VerifyGame, DamagedInputIsOneWarning) {
  for (const Layout* layout : Layouts()) {
    SCOPED_TRACE(layout->name);
    fixtures::LayoutSample sample;
    ASSERT_TRUE(fixtures::LayoutSampleOf(layout->name, &sample));
    game_testing::Game game;
    game.Put("damaged.bin", sample.damaged);
    game.Put("dict.txt", game_testing::Dictionary({{sample.fits, sample.fitsAs, ""}}));
    ASSERT_TRUE(game.Load("[[files]]\nkind = \"" + std::string(layout->name) +
                          "\"\npath = \"damaged.bin\"\n" + sample.damagedKeys));
    game_testing::Listener injected;
    const std::string out = game.dir / "out";
    game.Inject(out, injected);
    for (const bool judgeEveryString : {false, true}) {
      class Keep final : public VerifyListener {
       public:
        void FileChecked(size_t, size_t, const GameFile&, bool checked,
                         const ImageVerdict& verdict) override {
          clean = checked && verdict.Clean();
        }
        bool clean = false;
      } keep;
      CollectingReporter report;
      VerifyOptions options;
      options.judgeEveryString = judgeEveryString;
      const std::string dict = game.dir / "game/dict.txt";
      VerifyAll(game.run, dict.c_str(), out.c_str(), options, report, keep);
      EXPECT_TRUE(keep.clean);
      ASSERT_EQ(report.problems.size(), 1U);
      EXPECT_EQ(report.problems[0].severity, Problem::Severity::kWarning);
      EXPECT_NE(report.problems[0].reason.find(sample.warning), std::string::npos);
    }
  }
}

}  // namespace
