// verify: the judgement of one patched image against its original and the dictionary, on small
// byte fixtures.

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "dict/string_dict.h"
#include "formats/offsets/offset_inject.h"
#include "game/verify.h"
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

}  // namespace
