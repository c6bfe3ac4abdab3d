// Every layout of the list through the whole-game commands: a small file of each (the fixtures'
// samples), loose and as a package member, through extract-all, inject-all, its dry run and the
// rooms of an export. A new layout is tested here once it has a sample.

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "dict/string_dict.h"
#include "fixtures/layout_samples.h"
#include "fixtures/package_writer.h"
#include "formats/layout.h"
#include "game/game_images.h"
#include "game/game_test_helpers.h"
#include "game/whole_game.h"
#include "support/test_support.h"

namespace {

using namespace game_testing;
using fixtures::LayoutSample;

std::string Hex0x(uint64_t offset) {
  char hex[24];
  std::snprintf(hex, sizeof hex, "0x%llX", static_cast<unsigned long long>(offset));
  return hex;
}

std::string Entry(const Layout& layout, const std::string& place, const std::string& keys) {
  return "[[files]]\nkind = \"" + std::string(layout.name) + "\"\n" + place + keys + "\n";
}

// The sample loose and as a member of data.pak (beside a member the project does not list).
bool LoadSampleGame(Game& game, const Layout& layout, const LayoutSample& sample) {
  game.Put("loose/sample.bin", sample.file);
  game.Put("data.pak", fixtures::BuildPackage({fixtures::Stored("readme.txt", "not listed"),
                                               fixtures::Deflated("in\\sample.bin", sample.file)}));
  game.Put("dict.txt",
           Dictionary({{sample.fits, sample.fitsAs, ""}, {sample.tooLong, sample.tooLongAs, ""}}));
  return game.Load(Entry(layout, "path = \"loose/*.bin\"\n", sample.keys) +
                   Entry(layout, "package = \"data.pak\"\npath = \"in/*.bin\"\n", sample.keys));
}

const char* const kShown[] = {"loose/sample.bin", "data.pak/in/sample.bin"};

TEST(EveryLayout, ASampleFileThroughEveryWholeGameCommand) {
  for (const Layout* layout : Layouts()) {
    SCOPED_TRACE(layout->name);
    LayoutSample sample;
    ASSERT_TRUE(fixtures::LayoutSampleOf(layout->name, &sample))
        << "no sample of this layout in tests/fixtures/layout_samples.cpp";
    Game game;
    ASSERT_TRUE(LoadSampleGame(game, *layout, sample)) << game.refusal;
    Listener listener;

    // extract-all: every text in file order, each remarked with its place.
    const std::string txt = game.dir / "all.txt";
    const GameRunTotals extracted = ExtractAll(game.run, txt.c_str(), game.report, listener);
    EXPECT_TRUE(extracted.written);
    EXPECT_EQ(extracted.files, 2U);
    HMRStringDict dict;
    ASSERT_GT(dict.LoadFromTXTFileA(txt.c_str()), 0U);
    std::vector<std::string> entries;
    std::vector<std::string> expected;
    for (uint32_t i = 0; i < dict.ItemCount(); ++i) {
      const DictItem& item = dict.Item(i);
      entries.push_back(std::string(item.eng, item.engLength) + " @ " + item.remark);
    }
    for (const char* shown : kShown) {
      for (const LayoutSample::Text& text : sample.texts) {
        expected.push_back(text.text + " @ " + shown + ":" + Hex0x(text.offset));
      }
    }
    EXPECT_EQ(entries, expected);

    // inject-all: the translation that fits written as the numbered command writes it, loose
    // and in the rebuilt package; the other refused into the fit report.
    const std::string out = game.dir / "out";
    const GameRunTotals injected = game.Inject(out, listener);
    EXPECT_EQ(injected.files, 2U);
    EXPECT_EQ(injected.sum.translated, 2U);
    EXPECT_EQ(injected.sum.tooLong, 2U);
    EXPECT_EQ(ReadFile(out + "/loose/sample.bin"), sample.patched);
    GameRun patched = game.run;
    patched.folder = out;
    CollectingReporter unread;
    const GamePackages packages = LoadPackages(patched, unread);
    FileImage member;
    ASSERT_TRUE(LoadGameImage(patched, game.files[1], packages, &member, unread));
    EXPECT_EQ(Bytes(member.chars(), member.size), sample.patched);

    // The dry run: the fit report of the run above.
    const GameRunTotals tried = game.Inject("", listener);
    uint64_t room = 0;
    uint64_t offset = 0;
    for (const LayoutSample::Text& text : sample.texts) {
      if (text.text == sample.tooLong) {
        room = text.room;
        offset = text.offset;
        break;
      }
    }
    std::string fit = kFitReportHeader;
    for (const char* shown : kShown) {
      fit += std::string(shown) + "\t" + Hex0x(offset) + "\t" + std::to_string(room) + "\t" +
             std::to_string(sample.tooLongAs.size()) + "\t" + sample.tooLong + "\t" +
             sample.tooLongAs + "\n";
    }
    EXPECT_EQ(tried.fitReport, fit);
    EXPECT_EQ(ReadFile(out + "/" + kFitReportName), fit);

    // The rooms of an export: the smallest of each text's places; the places of the texts of a
    // layout whose numbered extraction gives no remark.
    std::unordered_map<std::string, uint64_t> rooms;
    std::unordered_map<std::string, std::string> places;
    CollectRooms(game.run, game.report, &rooms, &places);
    std::unordered_map<std::string, uint64_t> expectedRooms;
    std::unordered_map<std::string, std::string> expectedPlaces;
    for (const LayoutSample::Text& text : sample.texts) {
      const auto [at, fresh] = expectedRooms.emplace(text.text, text.room);
      if (!fresh) at->second = std::min(at->second, text.room);
      if (layout->exportNamesPlaces) {
        expectedPlaces.emplace(text.text, std::string(kShown[0]) + ":" + Hex0x(text.offset));
      }
    }
    EXPECT_EQ(rooms, expectedRooms);
    EXPECT_EQ(places, expectedPlaces);
    EXPECT_TRUE(game.report.problems.empty()) << game.report.problems[0].reason;
  }
}

// A damaged file is one warning, naming it, from every command; the run is done all the same.
TEST(EveryLayout, DamagedInputIsOneWarningThatFailsNothing) {
  for (const Layout* layout : Layouts()) {
    SCOPED_TRACE(layout->name);
    LayoutSample sample;
    ASSERT_TRUE(fixtures::LayoutSampleOf(layout->name, &sample));
    Game game;
    game.Put("damaged.bin", sample.damaged);
    game.Put("dict.txt", Dictionary({{sample.fits, sample.fitsAs, ""}}));
    ASSERT_TRUE(game.Load(Entry(*layout, "path = \"damaged.bin\"\n", sample.damagedKeys)));
    Listener listener;
    auto oneWarning = [&](const char* command) {
      SCOPED_TRACE(command);
      ASSERT_EQ(game.report.problems.size(), 1U);
      const Problem& problem = game.report.problems[0];
      EXPECT_EQ(problem.severity, Problem::Severity::kWarning);
      EXPECT_EQ(problem.path, game.dir / "game/damaged.bin");
      EXPECT_NE(problem.reason.find(sample.warning), std::string::npos) << problem.reason;
      EXPECT_EQ(game.report.Failures(), 0U);
      game.report.problems.clear();
    };
    const std::string txt = game.dir / "all.txt";
    EXPECT_EQ(ExtractAll(game.run, txt.c_str(), game.report, listener).files, 1U);
    oneWarning("extract-all");
    const std::string out = game.dir / "out";
    EXPECT_EQ(game.Inject(out, listener).files, 1U);
    oneWarning("inject-all");
    EXPECT_EQ(game.Inject("", listener).files, 1U);
    oneWarning("dry run");
    std::unordered_map<std::string, uint64_t> rooms;
    CollectRooms(game.run, game.report, &rooms);
    oneWarning("rooms");
  }
}

}  // namespace
