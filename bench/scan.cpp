// The STCM scan alone: reads a script into memory, then times the scan that command 1 makes
// (finding the text entries and building the dictionary of them), without reading or saving.
//
//   bench_scan SCRIPT [ROUNDS]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "dict/string_dict.h"
#include "fileio/file_image.h"
#include "formats/stcm/stcm_text.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_scan SCRIPT [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  FileImage image;
  if (!LoadFileImage(argv[1], &image)) {
    std::fprintf(stderr, "bench_scan: cannot read %s\n", argv[1]);
    return 1;
  }
  double best = 0;
  uint32_t entries = 0;
  for (int r = 0; r < rounds; ++r) {
    HMRStringDict dict;
    const auto start = std::chrono::steady_clock::now();
    ScanStcmText(image.data(), image.size, dict);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    entries = dict.ItemCount();
    const double rate = image.size / seconds;
    if (rate > best) best = rate;
  }
  std::printf("bytes %u entries %u scan_bytes_per_s %.0f\n", image.size, entries, best);
  return 0;
}
