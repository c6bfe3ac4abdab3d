// Times command 8's patch alone, in process, on one thread and on one a core: the dictionary and
// the game file are loaded once, and every round patches a fresh copy of the game.
//
//   bench_patch DICT GAME ROUNDS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dict/string_dict.h"
#include "fileio/file_image.h"
#include "formats/offsets/offset_inject.h"
#include "inject/inject_log.h"
#include "inject/inject_result.h"
#include "inject/patch_in_parts.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_patch DICT GAME ROUNDS\n");
    return 2;
  }
  CollectingReporter report;
  HMRStringDict dict;
  if (!LoadInjectionDictionary(argv[1], dict, report)) return 1;
  dict.PrepareLookups();
  FileImage game;
  if (!LoadFileImage(argv[2], &game, report)) return 1;
  FileImage work;
  if (!LoadFileImage(argv[2], &work, report)) return 1;
  const int rounds = std::atoi(argv[3]);
  for (int round = 0; round < rounds; ++round) {
    for (const bool one : {true, false}) {
      std::memcpy(work.data(), game.data(), game.size);
      SetPatchPartsLastFirst(one);
      MemoryLogSink log;
      const auto begin = std::chrono::steady_clock::now();
      const InjectCounts counts =
          PatchPackedText(work.data(), work.size, 0, work.size, true, dict, log);
      const double s =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
      std::printf("%s %.3f s  %.1f ns/string  (%u strings)\n",
                  one ? "one thread:" : "in parts:  ", s, s * 1e9 / counts.lookedUp,
                  counts.lookedUp);
    }
  }
  return 0;
}
