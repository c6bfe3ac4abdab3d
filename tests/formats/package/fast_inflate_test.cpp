#include "formats/package/fast_inflate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fixtures/deflate.h"
#include "formats/package/package_unpack.h"

namespace package_test {
namespace {

using fixtures::Bytes;

struct Stream {
  std::string what;
  Bytes payload;
  uint32_t size;
};

// Streams as members hold them, and every way they can go wrong: cut off at each length, each
// bit flipped, a size one off either way, bytes behind the stream, a zlib head, no stream at all.
std::vector<Stream> Streams() {
  std::mt19937 random(7);
  Bytes noise(3000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  Bytes text;
  for (int i = 0; i < 200; ++i)
    text += "The bridge is out. Take the ferry " + std::to_string(i) + ".\r\n";
  const Bytes contents[] = {"", "a", "The quick brown fox jumps over the lazy dog.", text, noise};

  std::vector<Stream> streams;
  for (const Bytes& content : contents) {
    const uint32_t size = static_cast<uint32_t>(content.size());
    for (const int level : {0, 1, 9}) {
      const Bytes raw = fixtures::Deflate(content.data(), content.size(), level);
      const std::string name = std::to_string(size) + " bytes, level " + std::to_string(level);
      streams.push_back({name, raw, size});
      streams.push_back({name + ", size one less", raw, size - (size > 0 ? 1 : 0)});
      streams.push_back({name + ", size one more", raw, size + 1});
      streams.push_back({name + ", bytes behind", raw + "\x01\xFF garbage", size});
      streams.push_back({name + ", zlib head", fixtures::ZlibDeflate(content), size});
      const size_t step = raw.size() > 400 ? raw.size() / 97 : 1;
      for (size_t cut = 0; cut < raw.size(); cut += step) {
        streams.push_back({name + ", cut to " + std::to_string(cut), raw.substr(0, cut), size});
      }
      for (size_t bit = 0; bit < raw.size() * 8; bit += step) {
        Bytes flipped = raw;
        flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
        streams.push_back({name + ", bit " + std::to_string(bit) + " flipped", flipped, size});
      }
    }
  }
  streams.push_back({"not deflate data", Bytes(8, '\xFF'), 30});
  streams.push_back({"empty payload", "", 5});
  return streams;
}

// The faster inflater may only answer where zlib's rule gives the same: whenever it answers,
// zlib inflates the stream to exactly the size, to the same bytes. So unpacking with it first
// writes what zlib alone writes, member for member.
TEST(FastInflate, AnswersOnlyWhereZlibGivesTheSameBytes) {
  if (!FastInflater::Available()) GTEST_SKIP() << "this build inflates with zlib alone";
  FastInflater fast;
  size_t answered = 0;
  size_t zlibInflated = 0;
  for (const Stream& s : Streams()) {
    SCOPED_TRACE(s.what);
    const auto* payload = reinterpret_cast<const uint8_t*>(s.payload.data());
    const uint32_t payloadSize = static_cast<uint32_t>(s.payload.size());
    std::vector<uint8_t> byZlib(s.size + 1), byFast(s.size + 1);
    const bool zlibOk = InflateMember(payload, payloadSize, byZlib.data(), s.size);
    zlibInflated += zlibOk;
    if (!fast.InflateExact(payload, payloadSize, byFast.data(), s.size)) continue;
    ++answered;
    ASSERT_TRUE(zlibOk) << "answered a stream zlib does not inflate to its size";
    ASSERT_TRUE(std::equal(byZlib.begin(), byZlib.begin() + s.size, byFast.begin()));
  }
  // Not a vacuous pass: the intact streams, at least, are answered, and zlib inflated more
  // (the longer streams and the ones damaged only behind the size) that it left to zlib.
  EXPECT_GE(answered, 15u);
  EXPECT_GT(zlibInflated, answered);
}

}  // namespace
}  // namespace package_test
