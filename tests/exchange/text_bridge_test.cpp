// The game encoding and the lossless way between its bytes and UTF-8.
#include "exchange/text_bridge.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "exchange/text_codec.h"

namespace {

using text_bridge::FromUtf8;
using text_bridge::Refusal;
using text_bridge::ToUtf8;

std::unique_ptr<GameEncoding> Open(const char* name) {
  auto encoding = GameEncoding::Open(name);
  if (encoding == nullptr) ADD_FAILURE() << "cannot open " << name;
  return encoding;
}

std::string Back(const GameEncoding& encoding, const std::string& utf8) {
  std::string bytes;
  Refusal refusal;
  EXPECT_TRUE(FromUtf8(encoding, utf8, &bytes, &refusal)) << utf8;
  return bytes;
}

TEST(GameEncoding, NamesAndRefusals) {
  for (const char* name : {"936", "cp936", "CP936", "GBK", "gb2312"}) {
    const auto encoding = GameEncoding::Open(name);
    ASSERT_NE(encoding, nullptr) << name;
    EXPECT_EQ(encoding->Name(), "CP936") << name;
  }
  for (const char* name : {"932", "Shift_JIS", "sjis"}) {
    const auto encoding = GameEncoding::Open(name);
    ASSERT_NE(encoding, nullptr) << name;
    EXPECT_EQ(encoding->Name(), "CP932") << name;
  }
  // Unknown, stateful, or not ASCII-compatible (a texts' zero bytes, the markers), each with
  // its reason.
  using R = GameEncoding::Refusal;
  const std::pair<const char*, R> refused[] = {
      {"", R::kUnknown},           {"no-such-encoding", R::kUnknown},
      {"99999", R::kUnknown},      {"ISO-2022-JP", R::kNotBytewise},
      {"UTF-16", R::kNotBytewise}, {"500", R::kNotAsciiCompatible},  // EBCDIC
  };
  for (const auto& [name, reason] : refused) {
    R refusal = R::kNone;
    EXPECT_EQ(GameEncoding::Open(name, &refusal), nullptr) << name;
    EXPECT_EQ(refusal, reason) << name;
  }
  // VISCII puts letters on control bytes; where the system knows it, that is the reason given.
  R refusal = R::kNone;
  EXPECT_EQ(GameEncoding::Open("VISCII", &refusal), nullptr);
  if (refusal != R::kUnknown) {
    EXPECT_EQ(refusal, R::kNotAsciiCompatible);
  }
}

TEST(TextBridge, KnownTextsBothWays) {
  const auto gbk = Open("936");
  const auto sjis = Open("932");
  ASSERT_TRUE(gbk && sjis);
  struct Case {
    const GameEncoding* encoding;
    std::string bytes;
    std::string utf8;
  };
  const Case cases[] = {
      {gbk.get(), "\xC6\xBB\xB9\xFB", "苹果"},
      {gbk.get(), "Light %d\r\n", "Light %d\r\n"},
      {gbk.get(), "\x80", "€"},  // code page 936 has the euro sign
      {gbk.get(),
       "a\xFF"
       "b",
       "a\\x{FF}b"},                           // no character
      {gbk.get(), "\xC6", "\\x{C6}"},          // a lead byte at the end
      {gbk.get(), "\xC6 x", "\\x{C6} x"},      // a lead byte before a blank
      {gbk.get(), "\\x{41}", "\\x{5C}x{41}"},  // a literal escape is escaped
      {gbk.get(), "\\x{", "\\x{5C}x{"},
      {gbk.get(), "C:\\x\\n{0}", "C:\\x\\n{0}"},  // other backslashes stay
      {gbk.get(), "\\\xFF", "\\\\x{FF}"},
      {sjis.get(), "\x83\x65\x83\x58\x83\x67", "テスト"},
      {sjis.get(), "\x95\x5C", "表"},  // a trail byte that is a backslash in ASCII
      {sjis.get(), "\\", "\\"},        // code page 932 reads 5C as a backslash, not a yen
      {sjis.get(), "\x81", "\\x{81}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToUtf8(*c.encoding, c.bytes), c.utf8) << c.encoding->Name() << " " << c.utf8;
    EXPECT_EQ(Back(*c.encoding, c.utf8), c.bytes) << c.encoding->Name() << " " << c.utf8;
  }
  // Escapes typed in either case give their byte; an incomplete one is text.
  EXPECT_EQ(Back(*gbk, "\\x{ff}\\x{F}\\x{GG}"), "\xFF\\x{F}\\x{GG}");
  // Characters once read are remembered, each encoding its own: the same bytes read in turn in
  // two encodings give each one's characters.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(ToUtf8(*gbk, "\x95\x5C\xC6\xBB"), "昞苹");
    EXPECT_EQ(ToUtf8(*sjis, "\x95\x5C\xC6\xBB"), "表ﾆｻ");
  }
}

// Bytes that one system's converter gives as a private-use or control character, or as a
// character the code page holds twice, and the other system not at all: escapes on both, so
// that a file exported on one system reads the same on the other. Pinned alike for the Linux
// and the Windows build (the suite runs on both).
TEST(TextBridge, SameEscapesOnEverySystem) {
  const auto gbk = Open("936");
  const auto sjis = Open("932");
  const auto big5 = Open("950");
  const auto korean = Open("949");
  ASSERT_TRUE(gbk && sjis && big5 && korean);
  struct Case {
    const GameEncoding* encoding;
    std::string bytes;
    std::string utf8;
  };
  const Case cases[] = {
      // GBK's user-defined areas.
      {gbk.get(), "\xA1\x40", "\\x{A1}@"},
      {gbk.get(), "\xFE\xFE", "\\x{FE}\\x{FE}"},
      {gbk.get(), "\xA2\xE3", "\\x{A2}\\x{E3}"},
      {gbk.get(), "\xA3\xA0", "\\x{A3}\\x{A0}"},
      {gbk.get(), "\xFE\x50", "\\x{FE}P"},
      {gbk.get(), "\xFD\xFE", "\\x{FD}\\x{FE}"},
      {sjis.get(), "\x80\xA0\xFD", "\\x{80}\\x{A0}\\x{FD}"},  // control, private use
      {korean.get(), "\xC9\xA1", "\\x{C9}\\x{A1}"},
      {big5.get(), "\x81\x40", "\\x{81}@"},
      {big5.get(), "\xA2\xA4", "\\x{A2}\\x{A4}"},  // U+2550 twice: here and
      {big5.get(), "\xF9\xF9", "\\x{F9}\\x{F9}"},  // here
      {big5.get(), "\xA4\x40", "一"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToUtf8(*c.encoding, c.bytes), c.utf8) << c.encoding->Name() << " " << c.utf8;
    EXPECT_EQ(Back(*c.encoding, c.utf8), c.bytes) << c.encoding->Name() << " " << c.utf8;
  }
  // Typed into a translation, such a character is refused alike.
  for (const char* utf8 : {"\xEE\x93\x86", "\xC2\x80"}) {  // U+E4C6, U+0080
    std::string bytes;
    Refusal refusal;
    EXPECT_FALSE(FromUtf8(*gbk, utf8, &bytes, &refusal)) << utf8;
    EXPECT_EQ(refusal.kind, Refusal::Kind::kNotInEncoding) << utf8;
  }
}

// In the translators' files a CR LF is a line break; any other CR or LF is an escape, and a
// line break (or the CR LF of a file written before) comes back as CR LF.
TEST(TextBridge, CrLfAsLineBreaks) {
  const auto gbk = Open("936");
  ASSERT_TRUE(gbk);
  constexpr auto kBreaks = text_bridge::Breaks::kCrLfBreaks;
  const std::pair<std::string, std::string> cases[] = {
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\rb\nc", "a\\x{0D}b\\x{0A}c"},
      {"\r\r\n", "\\x{0D}\\x{0D}\\x{0A}"},  // a CR LF behind a lone CR
      {"\n\r\n\r", "\\x{0A}\n\\x{0D}"},
  };
  for (const auto& [bytes, utf8] : cases) {
    EXPECT_EQ(ToUtf8(*gbk, bytes, kBreaks), utf8);
    std::string back;
    Refusal refusal;
    EXPECT_TRUE(FromUtf8(*gbk, utf8, &back, &refusal, kBreaks));
    EXPECT_EQ(back, bytes) << utf8;
  }
  std::string back;
  Refusal refusal;
  EXPECT_TRUE(FromUtf8(*gbk, "a\r\nb\\x{0D}\nc", &back, &refusal, kBreaks));
  EXPECT_EQ(back, "a\r\nb\r\nc") << "the line breaks of older files";
}

TEST(TextBridge, RefusesWhatTheGameCannotHoldByName) {
  const auto gbk = Open("936");
  ASSERT_TRUE(gbk);
  std::string bytes = "kept?";
  Refusal refusal;
  EXPECT_FALSE(FromUtf8(*gbk, "ok 🙂 no", &bytes, &refusal));
  EXPECT_EQ(refusal.kind, Refusal::Kind::kNotInEncoding);
  EXPECT_EQ(refusal.codePoint, 0x1F642u);
  EXPECT_EQ(refusal.offset, 3u);
  EXPECT_EQ(text_bridge::DescribeChar(refusal.codePoint), "'🙂' (U+1F642)");
  EXPECT_EQ(text_bridge::DescribeChar(0x7), "(U+0007)");

  EXPECT_FALSE(FromUtf8(*gbk, "ab\xC3(", &bytes, &refusal));
  EXPECT_EQ(refusal.kind, Refusal::Kind::kNotUtf8);
  EXPECT_EQ(refusal.offset, 2u);
}

// Every byte string comes back as it was: every pair of bytes, and random strings rich in the
// bytes that matter (lead bytes, the escape's own characters, bytes that are no character).
TEST(TextBridge, EveryByteStringComesBack) {
  for (const char* name : {"936", "932"}) {
    const auto encoding = Open(name);
    ASSERT_TRUE(encoding);
    for (int a = 1; a < 256; ++a) {
      for (int b = 1; b < 256; ++b) {
        const std::string bytes{static_cast<char>(a), static_cast<char>(b)};
        const std::string utf8 = ToUtf8(*encoding, bytes);
        ASSERT_TRUE(text_bridge::IsUtf8(utf8)) << name << " " << a << " " << b;
        ASSERT_EQ(Back(*encoding, utf8), bytes) << name << " " << a << " " << b;
      }
    }
    std::mt19937 random(14);
    const std::string special = "\\x{}5C\x80\x81\xA1\xFE\xFF\xE0\x5C\x7B";
    for (int round = 0; round < 20000; ++round) {
      std::string bytes(random() % 24 + 1, ' ');
      for (char& c : bytes) {
        c = random() % 2 ? special[random() % special.size()]
                         : static_cast<char>(random() % 255 + 1);
      }
      const std::string utf8 = ToUtf8(*encoding, bytes);
      ASSERT_TRUE(text_bridge::IsUtf8(utf8));
      ASSERT_EQ(Back(*encoding, utf8), bytes) << name << " " << utf8;
    }
  }
}

}  // namespace
