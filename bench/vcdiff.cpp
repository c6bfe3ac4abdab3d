// Encodes or decodes one VCDIFF delta in process and prints the time it took (the files read
// and written are not timed), for the figures against xdelta3.
//
//   bench_vcdiff encode SOURCE TARGET DELTA
//   bench_vcdiff decode SOURCE DELTA TARGET
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "patch/vcdiff.h"

namespace {

// Finds the size by seeking to the end, then reads the file in one call. An empty file succeeds
// with no bytes.
bool ReadAll(const char* path, std::vector<uint8_t>* bytes) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  bool ok = std::fseek(file, 0, SEEK_END) == 0;
  // A failed seek and a failed ftell both give -1, so the next check covers the two.
  const long size = ok ? std::ftell(file) : -1;
  ok = size >= 0 && std::fseek(file, 0, SEEK_SET) == 0;
  if (ok) {
    bytes->resize(static_cast<size_t>(size));
    ok = std::fread(bytes->data(), 1, bytes->size(), file) == bytes->size();
  }
  std::fclose(file);
  return ok;
}

bool WriteAll(const char* path, const std::vector<uint8_t>& bytes) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose stands first so the file is closed even after a short write. Its result counts because
  // buffered bytes may fail to reach the disk only then.
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  const bool encode = argc == 5 && std::strcmp(argv[1], "encode") == 0;
  const bool decode = argc == 5 && std::strcmp(argv[1], "decode") == 0;
  if (!encode && !decode) {
    std::fprintf(stderr,
                 "usage: bench_vcdiff encode SOURCE TARGET DELTA | decode SOURCE DELTA TARGET\n");
    return 2;
  }
  // The input is the target when encoding and the delta when decoding; the source is the same
  // argument for both.
  std::vector<uint8_t> source, input, output;
  if (!ReadAll(argv[2], &source) || !ReadAll(argv[3], &input)) {
    std::fprintf(stderr, "cannot read the inputs\n");
    return 1;
  }
  const auto begin = std::chrono::steady_clock::now();
  std::string reason;
  const bool ok = encode ? vcdiff::Encode(source, input, &output)
                         : vcdiff::Decode(source, input, &output, &reason);
  // Taken before the result is checked or written, so the time covers the coding alone.
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  if (!ok) {
    // Encode takes no reason argument, so its failure gets a fixed message.
    std::fprintf(stderr, "%s\n", encode ? "not enough memory" : reason.c_str());
    return 1;
  }
  if (!WriteAll(argv[4], output)) {
    std::fprintf(stderr, "cannot write %s\n", argv[4]);
    return 1;
  }
  // The size is that of the delta after encoding, and of the rebuilt target after decoding.
  std::printf("%.4f s  %zu bytes\n", s, output.size());
  return 0;
}
