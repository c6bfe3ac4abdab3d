// Lookups per second: loads a TXT dictionary, then looks up every key of a key file (one a
// line, in the order given), several rounds: one FindItem call a key, then batches through the
// ordered search and through FindItems, as the injection commands look up.
//
//   bench_lookup DICT.txt KEYS.txt [ROUNDS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dict/string_dict.h"
#include "dict/text_hash_index.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_lookup DICT.txt KEYS.txt [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  using Clock = std::chrono::steady_clock;

  HMRStringDict dict;
  const auto loadStart = Clock::now();
  const uint32_t entries = dict.LoadFromTXTFileA(argv[1]);
  const double loadSeconds = std::chrono::duration<double>(Clock::now() - loadStart).count();

  std::FILE* file = std::fopen(argv[2], "rb");
  if (file == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  std::string all;
  char buffer[1 << 16];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) all.append(buffer, got);
  std::fclose(file);
  std::vector<const char*> keys;
  for (size_t at = 0; at < all.size();) {
    const size_t end = all.find('\n', at);
    const size_t stop = end == std::string::npos ? all.size() : end;
    all[stop < all.size() ? stop : all.size() - 1] = '\0';
    keys.push_back(all.c_str() + at);
    at = stop + 1;
  }

  // The first lookup may build what the lookups share; time it on its own.
  const auto firstStart = Clock::now();
  if (!keys.empty()) dict.FindItem(keys[0]);
  const double firstSeconds = std::chrono::duration<double>(Clock::now() - firstStart).count();

  double best = 0;
  uint64_t hits = 0;
  for (int r = 0; r < rounds; ++r) {
    hits = 0;
    const auto start = Clock::now();
    for (const char* key : keys) hits += dict.FindItem(key) != nullptr;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double rate = static_cast<double>(keys.size()) / seconds;
    if (rate > best) best = rate;
  }
  // The same keys a batch at a time, as the injection commands look up the strings ahead of
  // their patches: through the ordered search, then through FindItems, which takes the
  // dictionary's hash index where the ENG texts strictly ascend (its first call builds it; the
  // build is also timed on its own).
  auto timeBatches = [&](bool bySearch, std::vector<DictItem*>* found) {
    double bestRate = 0;
    for (int r = 0; r < rounds; ++r) {
      const auto start = Clock::now();
      if (bySearch) {
        dict.FindItemsBySearch(keys.data(), static_cast<uint32_t>(keys.size()), found->data());
      } else {
        dict.FindItems(keys.data(), static_cast<uint32_t>(keys.size()), found->data());
      }
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      const double rate = static_cast<double>(keys.size()) / seconds;
      if (rate > bestRate) bestRate = rate;
    }
    return bestRate;
  };
  std::vector<DictItem*> searched(keys.size());
  const double bestSearched = timeBatches(true, &searched);
  std::vector<DictItem*> found(keys.size());
  const double bestBatched = timeBatches(false, &found);
  TextHashIndex index;
  const auto buildStart = Clock::now();
  const bool indexed = index.Build(dict);
  const double buildSeconds = std::chrono::duration<double>(Clock::now() - buildStart).count();

  uint64_t batchedHits = 0;
  for (size_t k = 0; k < keys.size(); ++k) {
    batchedHits += found[k] != nullptr;
    if (found[k] != dict.FindItem(keys[k]) || searched[k] != found[k]) {
      std::fprintf(stderr, "FindItems, FindItemsBySearch and FindItem differ on key %zu\n", k);
      return 1;
    }
  }
  std::printf(
      "entries %u load_s %.3f first_lookup_s %.4f keys %zu hits %llu lookups_per_s %.0f "
      "searched_lookups_per_s %.0f batched_hits %llu batched_lookups_per_s %.0f indexed %s "
      "index_build_s %.3f\n",
      entries, loadSeconds, firstSeconds, keys.size(), static_cast<unsigned long long>(hits), best,
      bestSearched, static_cast<unsigned long long>(batchedHits), bestBatched,
      indexed ? "yes" : "no", buildSeconds);
  return 0;
}
