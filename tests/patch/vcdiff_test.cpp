#include "patch/vcdiff.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

using namespace testing_support;
using Data = std::vector<uint8_t>;

Data Of(const std::string& text) {
  return Data(text.begin(), text.end());
}
Data Hx(std::initializer_list<int> bytes) {
  Data out;
  for (int b : bytes) out.push_back(static_cast<uint8_t>(b));
  return out;
}
Data Cat(std::initializer_list<Data> parts) {
  Data out;
  for (const Data& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}
Data Random(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Data out(size);
  for (uint8_t& b : out) b = static_cast<uint8_t>(rng());
  return out;
}
// Text-like bytes: words from a small vocabulary, so the target also matches itself.
Data Words(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"the ",     "sword ", "of ", "dawn ",   "castle ",
                                       "\x82\xa0", "Hero: ", "\n",  "potion ", "\0\0\0\0"};
  std::mt19937 rng(seed);
  Data out;
  while (out.size() < size) {
    const size_t k = rng() % 10;
    const std::string word(kWords[k], k == 9 ? 4 : std::strlen(kWords[k]));
    out.insert(out.end(), word.begin(), word.end());
  }
  out.resize(size);
  return out;
}

std::string Decoded(const Data& source, const Data& delta, Data* target) {
  std::string reason;
  if (!vcdiff::Decode(source, delta, target, &reason)) return reason.empty() ? "?" : reason;
  return "";
}

std::string Xdelta3() {
  return FindProgram("xdelta3");
}

// What xdelta3 -d makes of delta against source; fails the test when it refuses.
Data RefereeDecode(const std::string& xdelta3, const Data& source, const Data& delta) {
  TempDir dir;
  WriteFile(dir / "source", Bytes(source.begin(), source.end()));
  WriteFile(dir / "delta", Bytes(delta.begin(), delta.end()));
  const RunResult run =
      RunProgram(xdelta3, {"-d", "-f", "-s", dir / "source", dir / "delta", dir / "out"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const Bytes out = ReadFile(dir / "out");
  return Data(out.begin(), out.end());
}

struct RoundTrip {
  const char* name;
  Data source;
  Data target;
  size_t maxDelta;  // what a sound encoder needs at most for the case
};

std::vector<RoundTrip> RoundTrips() {
  const Data text = Words(300000, 1);
  const Data noise = Random(200000, 2);
  std::vector<RoundTrip> cases;
  cases.push_back({"both empty", {}, {}, 20});
  cases.push_back({"empty target", text, {}, 20});
  cases.push_back({"empty source", {}, text, text.size() / 4});
  cases.push_back({"identical", text, text, 40});
  cases.push_back({"unrelated noise", noise, Random(100000, 3), 100000 + 60});
  // Strings rewritten in place, some shorter with zeros behind them: the bench game's slots.
  {
    Data target = text;
    for (size_t at = 1000; at + 40 < target.size(); at += 3000) {
      for (size_t k = 0; k < 24; ++k) target[at + k] = static_cast<uint8_t>('A' + k);
      for (size_t k = 24; k < 40; ++k) target[at + k] = 0;
    }
    cases.push_back({"rewritten in place", text, target, 1200});
  }
  // Insertions and deletions, so every carried run after them is shifted.
  {
    Data target;
    for (size_t at = 0; at < text.size(); at += 5000) {
      const size_t end = std::min(text.size(), at + 5000);
      target.insert(target.end(), text.begin() + static_cast<long>(at),
                    text.begin() + static_cast<long>(end - (at % 10000 == 0 ? 7 : 0)));
      const Data added = Of("<inserted " + std::to_string(at) + ">");
      target.insert(target.end(), added.begin(), added.end());
    }
    cases.push_back({"insertions and deletions", text, target, 60 * 30});
  }
  // Blocks of the source in another order, as a rebuilt package moves its members.
  {
    Data target;
    for (size_t block : {7u, 2u, 9u, 0u, 4u, 4u, 1u, 8u, 3u, 6u, 5u}) {
      const auto from = noise.begin() + static_cast<long>(block * 20000);
      target.insert(target.end(), from, from + 20000);
    }
    cases.push_back({"shifted blocks", noise, target, 200});
  }
  {
    Data target = text;
    target.insert(target.begin() + 5000, 100000, uint8_t{0});
    target.insert(target.begin() + 200000, 70000, uint8_t{'z'});
    cases.push_back({"long runs", text, target, 80});
  }
  {
    const Data period = Of("abcdefg");
    Data target;
    while (target.size() < 50000) target.insert(target.end(), period.begin(), period.end());
    cases.push_back({"a pattern repeating itself", {}, target, 50});
  }
  // More than one window (8 MiB), with a change on both sides of the boundary and a copy that
  // would cross it.
  {
    const Data big = Random((9u << 20) + 333, 4);
    Data target = big;
    target[(8u << 20) - 100] ^= 1;
    target[(8u << 20) + 100] ^= 1;
    target.insert(target.begin() + 4096, 10, uint8_t{'x'});
    cases.push_back({"larger than a window", big, target, 300});
  }
  return cases;
}

TEST(Vcdiff, RoundTripsAreSmallAndTheRefereeDecodesThem) {
  const std::string xdelta3 = Xdelta3();
  for (const RoundTrip& c : RoundTrips()) {
    SCOPED_TRACE(c.name);
    Data delta;
    ASSERT_TRUE(vcdiff::Encode(c.source, c.target, &delta));
    ASSERT_GE(delta.size(), 5u);
    EXPECT_EQ(Data(delta.begin(), delta.begin() + 5), Hx({0xD6, 0xC3, 0xC4, 0x00, 0x00}));
    EXPECT_LE(delta.size(), c.maxDelta);
    Data target;
    ASSERT_EQ(Decoded(c.source, delta, &target), "");
    EXPECT_TRUE(target == c.target) << target.size() << " bytes, not " << c.target.size();
    if (!xdelta3.empty()) {
      EXPECT_TRUE(RefereeDecode(xdelta3, c.source, delta) == c.target);
    }
  }
  if (xdelta3.empty()) GTEST_SKIP() << "xdelta3 not installed: the referee's half skipped";
}

// Every address mode, a RUN, a paired code, and a COPY that reads the bytes it writes, in a
// delta written by hand from the format's rules.
//   U = source "abcdefgh" (segment of 8 at 0), then the window.
//   14 COPY 4 mode 0 @2 "cdef"       | 34 COPY 4 near[0]+2 = @4 "efgh"
//   74 COPY 4 same[0][2] = @2 "cdef" | 24 COPY 4 here(20)-20 = @0 "abcd"
//   F7 COPY 4 @4 "efgh" + ADD 1 "Z"  | 00 03 RUN 3 "r" | 26 COPY 6 here-1: "rrrrrr"
TEST(Vcdiff, DecodesEveryAddressModeAndInstructionKind) {
  const Data source = Of("abcdefgh");
  const Data delta = Hx({0xD6, 0xC3, 0xC4, 0x00, 0x00,  // header
                         0x01, 0x08, 0x00, 0x15,        // source segment, delta length
                         0x1E, 0x00, 0x02, 0x08, 0x06,  // size 30, section lengths
                         'Z',  'r',                     // data
                         0x14, 0x34, 0x74, 0x24, 0xF7, 0x00, 0x03, 0x26,  // instructions
                         0x02, 0x02, 0x02, 0x14, 0x04, 0x01});            // addresses
  const Data expected = Of("cdefefghcdefabcdefghZrrrrrrrrr");
  Data target;
  ASSERT_EQ(Decoded(source, delta, &target), "");
  EXPECT_TRUE(target == expected) << std::string(target.begin(), target.end());
  const std::string xdelta3 = Xdelta3();
  if (xdelta3.empty()) GTEST_SKIP() << "xdelta3 not installed";
  EXPECT_TRUE(RefereeDecode(xdelta3, source, delta) == expected);
}

// A second window reads the first one's output through a target segment.
TEST(Vcdiff, TargetSegmentWindowsReadEarlierOutput) {
  const Data first = Hx({0x00, 0x0B, 0x05, 0x00, 0x05, 0x01, 0x00, 'h', 'e', 'l', 'l', 'o', 0x06});
  const Data second = Hx({0x02, 0x04, 0x01, 0x07, 0x04, 0x00, 0x00, 0x01, 0x01, 0x14, 0x00});
  const Data header = Hx({0xD6, 0xC3, 0xC4, 0x00, 0x00});
  Data target;
  ASSERT_EQ(Decoded({}, Cat({header, first, second}), &target), "");
  EXPECT_TRUE(target == Of("helloello"));
  // The same segment one byte longer than what the first window made.
  Data tooLong = second;
  tooLong[1] = 0x05;
  EXPECT_NE(Decoded({}, Cat({header, first, tooLong}), &target).find("outside the target"),
            std::string::npos);
}

TEST(Vcdiff, DecodesWhatTheRefereeEncodes) {
  const std::string xdelta3 = Xdelta3();
  if (xdelta3.empty()) GTEST_SKIP() << "xdelta3 not installed";
  // Text with rewritten and moved parts, long enough for several of the referee's windows.
  const Data source = Words(200000, 5);
  Data target(source.begin() + 100000, source.end());
  target.insert(target.end(), source.begin(), source.begin() + 100000);
  for (size_t at = 3000; at + 30 < target.size(); at += 7000)
    for (size_t k = 0; k < 30; ++k) target[at + k] = static_cast<uint8_t>('a' + (k + at) % 26);
  TempDir dir;
  WriteFile(dir / "source", Bytes(source.begin(), source.end()));
  WriteFile(dir / "target", Bytes(target.begin(), target.end()));
  const std::vector<std::vector<std::string>> options = {{"-S", "none"},
                                                         {"-S", "none", "-A="},
                                                         {"-S", "none", "-n"},
                                                         {"-S", "none", "-W", "16384"},
                                                         {"-S", "none", "-9"}};
  for (const std::vector<std::string>& option : options) {
    for (const bool withSource : {true, false}) {
      std::string label;
      for (const std::string& o : option) label += o + " ";
      SCOPED_TRACE(label + (withSource ? "-s" : "no source"));
      std::vector<std::string> args = {"-e", "-f"};
      args.insert(args.end(), option.begin(), option.end());
      if (withSource) args.insert(args.end(), {"-s", dir / "source"});
      args.insert(args.end(), {dir / "target", dir / "delta"});
      const RunResult run = RunProgram(xdelta3, args);
      ASSERT_EQ(run.exitCode, 0) << run.err;
      const Bytes delta = ReadFile(dir / "delta");
      Data decoded;
      ASSERT_EQ(Decoded(withSource ? source : Data{}, Data(delta.begin(), delta.end()), &decoded),
                "");
      EXPECT_TRUE(decoded == target);
    }
  }
  // Without -S none the referee compresses its sections: refused, with why.
  ASSERT_EQ(RunProgram(xdelta3, {"-e", "-f", "-S", "djw", "-s", dir / "source", dir / "target",
                                 dir / "delta"})
                .exitCode,
            0);
  const Bytes compressed = ReadFile(dir / "delta");
  Data decoded;
  EXPECT_NE(Decoded(source, Data(compressed.begin(), compressed.end()), &decoded)
                .find("secondary compression"),
            std::string::npos);
}

// A small delta: source "abcd", target "XYabcd".
//   D6 C3 C4 00 00 | 01 (source) 04 00 (segment) 0A (delta length) | 06 (size) 00 | 02 02 01
//   | 58 59 (data) | 03 (ADD 2) 14 (COPY 4, mode 0) | 00 (address)
const Data kSmallSource = Of("abcd");
Data SmallDelta() {
  return Hx({0xD6, 0xC3, 0xC4, 0x00, 0x00, 0x01, 0x04, 0x00, 0x0A, 0x06, 0x00, 0x02, 0x02, 0x01,
             0x58, 0x59, 0x03, 0x14, 0x00});
}

TEST(Vcdiff, HostileDeltasAreRefusedWithTheirReason) {
  Data target;
  ASSERT_EQ(Decoded(kSmallSource, SmallDelta(), &target), "");
  ASSERT_TRUE(target == Of("XYabcd"));

  struct Alteration {
    size_t at;
    Data bytes;  // replace from at on, or inserted there
    bool insert;
    const char* reason;
  };
  const std::vector<Alteration> alterations = {
      {0, Hx({0x56}), false, "not a VCDIFF file"},
      {4, Hx({0x01}), false, "secondary compression"},
      {4, Hx({0x02}), false, "code table of its own"},
      {4, Hx({0x08}), false, "unknown bits in the header"},
      {4, Hx({0x04, 0x7F}), false, "ends inside its application header"},
      {5, Hx({0x03}), false, "both a source and a target"},
      {5, Hx({0x09}), false, "unknown bits in the window"},
      {6, Hx({0x05}), false, "outside the source file"},
      {7, Hx({0x01}), false, "outside the source file"},
      {6, Hx({0x8F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}), true, "ends inside"},
      {8, Hx({0x0B}), false, "runs past the end of the file"},
      {9, Hx({0x07}), false, "make 6 bytes, not the window's 7"},
      {9, Hx({0x05}), false, "more than the window's 5 bytes"},
      {10, Hx({0x01}), false, "compressed sections"},
      {11, Hx({0x03}), false, "do not add up"},
      {13, Hx({0x00}), false, "do not add up"},
      {16, Hx({0x04}), false, "ADD reads past"},                         // ADD 3
      {17, Hx({0x24, 0x07}), false, "before the start of its segment"},  // here - 7
      {18, Hx({0x06}), false, "reads past the bytes decoded so far (6)"},
      {17, Hx({0x13}), false, "ends inside a size"},  // COPY, size follows: none
  };
  for (const Alteration& a : alterations) {
    Data delta = SmallDelta();
    if (a.insert)
      delta.insert(delta.begin() + static_cast<long>(a.at), a.bytes.begin(), a.bytes.end());
    else
      std::copy(a.bytes.begin(), a.bytes.end(), delta.begin() + static_cast<long>(a.at));
    SCOPED_TRACE(Hex(Bytes(delta.begin(), delta.end())));
    const std::string reason = Decoded(kSmallSource, delta, &target);
    EXPECT_NE(reason.find(a.reason), std::string::npos) << reason;
    EXPECT_TRUE(target.empty());
  }

  // Cut anywhere but after the header (no window: an empty target is a whole delta).
  const Data whole = SmallDelta();
  for (size_t size = 0; size < whole.size(); ++size) {
    if (size == 5) continue;
    SCOPED_TRACE(size);
    EXPECT_NE(Decoded(kSmallSource, Data(whole.begin(), whole.begin() + static_cast<long>(size)),
                      &target),
              "");
  }
  // Bytes no instruction takes.
  Data spare = SmallDelta();
  spare.push_back(0x00);
  spare[8] = 0x0B;
  spare[13] = 0x02;
  EXPECT_NE(Decoded(kSmallSource, spare, &target).find("no instruction uses"), std::string::npos);
}

TEST(Vcdiff, AdlerOfTheWindowIsChecked) {
  const Data source = Words(50000, 6);
  Data target = source;
  target[100] = 'Q';
  Data delta;
  ASSERT_TRUE(vcdiff::Encode(source, target, &delta));
  ASSERT_EQ(delta[5] & 0x04, 0x04);  // our windows carry it
  // Another version of the source: the carried bytes come out wrong, and the checksum says so.
  Data other = source;
  other[20000] ^= 0x20;
  Data decoded;
  EXPECT_NE(Decoded(other, delta, &decoded).find("Adler-32"), std::string::npos);
  EXPECT_TRUE(decoded.empty());
}

TEST(Vcdiff, TargetBoundIsKeptBeforeMemoryIsTaken) {
  // One RUN of 1,000,000 bytes in a window of 14 bytes.
  const Data delta = Hx({0xD6, 0xC3, 0xC4, 0x00, 0x00, 0x00, 0x0C, 0xBD, 0x84, 0x40, 0x00, 0x01,
                         0x04, 0x00, 0x2A, 0x00, 0xBD, 0x84, 0x40});
  Data target;
  std::string reason;
  EXPECT_FALSE(vcdiff::Decode({}, delta, &target, &reason, 999999));
  EXPECT_NE(reason.find("larger than 999999 bytes"), std::string::npos) << reason;
  ASSERT_TRUE(vcdiff::Decode({}, delta, &target, &reason, 1000000)) << reason;
  EXPECT_EQ(target, Data(1000000, '*'));
}

}  // namespace
