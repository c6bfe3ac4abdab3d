// What the whole-game tests share: a game folder with its project file, read as the commands
// read it, and a listener that keeps what each file came to.
#pragma once

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exchange/text_codec.h"
#include "fileio/outcome.h"
#include "game/game_files.h"
#include "game/project.h"
#include "game/whole_game.h"
#include "support/test_support.h"

namespace game_testing {

using namespace testing_support;

// A dictionary of the entries, sorted.
inline Bytes Dictionary(std::vector<TxtEntry> entries) {
  std::sort(entries.begin(), entries.end(),
            [](const TxtEntry& a, const TxtEntry& b) { return a.eng < b.eng; });
  return TxtFile(entries, kFixedHeaderTime);
}

class Listener final : public GameRunListener {
 public:
  void FileDone(size_t, size_t, const GameFile& file, const GameFileOutcome& outcome) override {
    shown.push_back(file.Shown());
    outcomes.push_back(outcome);
  }
  std::vector<std::string> shown;
  std::vector<GameFileOutcome> outcomes;
};

// A game folder with its project file, read as the commands read it.
struct Game {
  TempDir dir;
  Project project;
  std::vector<GameFile> files;
  std::unique_ptr<GameEncoding> encoding = GameEncoding::Open("936");
  GameRun run;
  CollectingReporter report;
  std::string refusal;

  void Put(const std::string& relative, const Bytes& bytes) {
    std::filesystem::create_directories(PathOf(dir / ("game/" + relative)).parent_path());
    WriteFile(dir / ("game/" + relative), bytes);
  }
  bool Load(const std::string& toml) {
    std::string error;
    if (!ParseProject(toml, &project, &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    run.folder = dir / "game";
    if (!ListGameFiles(project, run.folder, &files, report, &refusal, encoding.get())) return false;
    run.project = &project;
    run.files = &files;
    run.encoding = encoding.get();
    return true;
  }
  // inject-all with the game's dict.txt into the folder out; empty: a dry run, nothing written.
  GameRunTotals Inject(const std::string& out, Listener& listener) {
    const std::string dict = dir / "game/dict.txt";
    return InjectAll(run, dict.c_str(), out.empty() ? nullptr : out.c_str(), report, listener);
  }
};

}  // namespace game_testing
