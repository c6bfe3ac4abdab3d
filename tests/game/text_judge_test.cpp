// Which bytes the scans take for text of the game's encoding.

#include "game/text_judge.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

using namespace testing_support;

// Returns what TextAt gives for the start of the bytes: the text's length, or 0 where they are not
// taken for text.
uint32_t Judge(const EncodingJudge& judge, const Bytes& bytes) {
  // Four zeros follow the bytes in owned memory, so a read slightly past the end stays inside the
  // image.
  const Bytes image = bytes + B("\0\0\0\0");
  const auto* p = reinterpret_cast<const uint8_t*>(image.data());
  // The end passed leaves the padding out, so "Last words" has no zero in range and still yields
  // 10.
  return judge.TextAt(p, p + bytes.size());
}

TEST(TextJudge, TextOfCodePage936) {
  const auto judge = EncodingJudge::Open("936");
  ASSERT_NE(judge, nullptr);
  const struct {
    const char* what;
    Bytes bytes;
    // Counts bytes before the zero, not characters: the mixed row is 2 + 1 + 2 + 2 + 2 = 9.
    uint32_t length;
  } kCases[] = {
      {"ASCII up to its zero", B("Sword of the king\0xyz"), 17},
      {"GBK characters", B("\xC4\xE3\xBA\xC3\0"), 4},
      {"mixed, with a digit and a break",
       B("\xB5\xDA"
         "3\xD5\xC2\r\nOK\0"),
       9},
      {"a tab inside", B("HP\t50\0"), 5},
      {"running to the end of the bytes", B("Last words"), 10},
      {"a control byte",
       B("ab\x01"
         "cd\0"),
       0},
      {"DEL", B("ab\x7F\0"), 0},
      {"signs only", B("...!?\0"), 0},
      {"a lead byte without its trail", B("ab\xC4\0"), 0},
      {"a trail byte GBK has not", B("\x81\x7F\0"), 0},
      {"filler CC CC CC CC", B("\xCC\xCC\xCC\xCCHello\0"), 0},
      {"Latin letters and characters taking turns", B("ts\xC4\xE3r\xC4\xE3x\xC4\xE3y\0"), 0},
      {"characters outside GB2312", B("\x81\x40\x82\x41\0"), 0},
      {"the empty string", B("\0"), 0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Judge(*judge, c.bytes), c.length) << c.what;
  }
}

TEST(TextJudge, OtherCodePagesTakeTheirOwnCharacters) {
  // Half-width katakana stand alone in 932; in 936 the same byte begins a pair.
  const Bytes katakana = B("\xB1\xB2\xB3\0");
  EXPECT_EQ(Judge(*EncodingJudge::Open("932"), katakana), 3u);
  // B1 B2 pair up, which leaves B3 with only the zero after it and no trail byte.
  EXPECT_EQ(Judge(*EncodingJudge::Open("936"), katakana), 0u);
  // Outside GB2312 is no rarer than inside for another double-byte code page.
  EXPECT_EQ(Judge(*EncodingJudge::Open("950"), B("\xA4\x40\xA4\x41\0")), 4u);
  EXPECT_EQ(Judge(*EncodingJudge::Open("1252"), B("caf\xE9\0")), 4u);
  // An unknown name yields null, so a caller must check before dereferencing.
  EXPECT_EQ(EncodingJudge::Open("no-such-encoding"), nullptr);
}

}  // namespace
