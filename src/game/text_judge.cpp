#include "game/text_judge.h"

#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "exchange/text_codec.h"
#include "exchange/text_codec_names.h"

namespace {

#if !defined(__SSE2__)
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

// Eight bytes that are all printable ASCII (0x20 to 0x7E).
bool AllPrintableAscii(uint64_t w) {
  const uint64_t below = (w - kOnes * 0x20) & ~w;  // a byte under 0x20 (or one with its high bit)
  const uint64_t x = w ^ (kOnes * 0x7F);
  const uint64_t del = (x - kOnes) & ~x;  // a byte 0x7F
  return ((below | del | w) & kHighs) == 0;
}
#endif

bool IsAsciiWordByte(uint8_t c) {
  return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

// Latin letters and signs; digits and blanks go with any script.
bool IsAsciiSign(uint8_t c) {
  return c > 0x20 && c < 0x7F && (c < '0' || c > '9');
}

}  // namespace

std::unique_ptr<EncodingJudge> EncodingJudge::Open(std::string_view encodingName) {
  const std::unique_ptr<GameEncoding> encoding = GameEncoding::Open(encodingName);
  if (encoding == nullptr) return nullptr;
  std::unique_ptr<EncodingJudge> judge(new EncodingJudge());
  uint32_t codePage = codec_names::CodePageNumber(encodingName);
  if (codePage == 0) codePage = codec_names::CodePageOfName(encodingName);
  judge->gb2312_ = codePage == 936;
  std::string scratch;
  for (uint32_t b = 0; b < 256; ++b) {
    ByteClass& cls = judge->classes_[b];
    if (b == 0) {
      cls = kEnd;
    } else if (b < 0x80) {
      // Of the controls only the line breaks and the tab are text.
      cls = (b >= 0x20 && b != 0x7F) || b == '\t' || b == '\n' || b == '\r' ? kSingle : kBad;
    } else {
      const uint8_t one = static_cast<uint8_t>(b);
      scratch.clear();
      if (encoding->DecodeOne(&one, 1, &scratch) == 1) {
        // A C1 control (U+0080 to U+009F, two UTF-8 bytes C2 80 to C2 9F) is no text.
        const bool control = scratch.size() == 2 && static_cast<uint8_t>(scratch[0]) == 0xC2 &&
                             static_cast<uint8_t>(scratch[1]) < 0xA0;
        cls = control ? kBad : kSingle;
        continue;
      }
      bool lead = false;
      for (uint32_t t = 0x20; t < 256; ++t) {
        if (t == 0x7F) continue;
        const uint8_t pair[2] = {one, static_cast<uint8_t>(t)};
        scratch.clear();
        if (encoding->DecodeOne(pair, 2, &scratch) == 2) {
          const uint32_t bit = (b << 8) | t;
          judge->pairs_[bit >> 6] |= uint64_t{1} << (bit & 63);
          lead = true;
        }
      }
      cls = lead ? kLead : kBad;
    }
  }
  return judge;
}

uint32_t EncodingJudge::TextAt(const uint8_t* p, const uint8_t* end) const {
  const uint8_t* q = p;
  bool word = false;  // a letter, a digit or a character beyond ASCII: no mere run of signs
  // Bytes that are no text often still read as characters, but then Latin letters and
  // double-byte characters take turns ("ts\xFD\x9Br\xFD\x9Bx"), which text seldom does.
  enum { kNone, kLetter, kDouble } last = kNone;
  uint32_t turns = 0;
  uint32_t characters = 0;
  // Of the double-byte characters, those the encoding's everyday set lacks (code page 936:
  // those outside GB2312), which text holds a few of and noise mostly.
  uint32_t doubles = 0;
  uint32_t rare = 0;
  auto verdict = [&]() -> uint32_t {
    if (!word || (turns >= 3 && turns * 2 > characters) || rare * 2 > doubles) {
      return 0;
    }
    return static_cast<uint32_t>(q - p);
  };
  while (q < end) {
#if defined(__SSE2__)
    // Sixteen bytes at a time while they are printable ASCII, the common case.
    if (end - q >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      const __m128i printable = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x1F)),
                                              _mm_cmplt_epi8(v, _mm_set1_epi8(0x7F)));
      const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(printable)) & 0xFFFF;
      const unsigned n = other == 0 ? 16 : static_cast<unsigned>(__builtin_ctz(other));
      if (n != 0) {
        const unsigned prefix = n == 16 ? 0xFFFF : (1u << n) - 1;
        const __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
        const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                              _mm_cmplt_epi8(lower, _mm_set1_epi8('z' + 1)));
        const __m128i digits = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)),
                                             _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
        if ((static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(letters, digits))) & prefix) !=
            0) {
          word = true;
        }
        const __m128i blank = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
        const unsigned signs = static_cast<unsigned>(_mm_movemask_epi8(
                                   _mm_andnot_si128(_mm_or_si128(digits, blank), printable))) &
                               prefix;
        if (signs != 0) {
          if (last == kDouble) ++turns;
          last = kLetter;
        }
        characters += n;
        q += n;
        if (n == 16) continue;
      }
    }
#else
    if (end - q >= 8) {
      uint64_t w;
      std::memcpy(&w, q, 8);
      if (AllPrintableAscii(w)) {
        for (int k = 0; k < 8; ++k) {
          word = word || IsAsciiWordByte(q[k]);
          if (IsAsciiSign(q[k])) {
            if (last == kDouble) ++turns;
            last = kLetter;
          }
        }
        characters += 8;
        q += 8;
        continue;
      }
    }
#endif
    const uint8_t c = *q;
    switch (classes_[c]) {
      case kEnd:
        return verdict();
      case kSingle:
        if (c >= 0x80 && end - q >= 4 && q[1] == c && q[2] == c && q[3] == c) return 0;
        word = word || c >= 0x80 || IsAsciiWordByte(c);
        if (IsAsciiSign(c)) {
          if (last == kDouble) ++turns;
          last = kLetter;
        }
        ++characters;
        ++q;
        break;
      case kLead:
        if (end - q < 2 || !PairValid(c, q[1])) return 0;
        // One character of a lead and trail alike, twice and more (CC CC CC CC): filler.
        if (q[1] == c && end - q >= 4 && q[2] == c && q[3] == c) return 0;
        word = true;
        ++doubles;
        if (!Everyday(c, q[1])) ++rare;
        if (last == kLetter) ++turns;
        last = kDouble;
        ++characters;
        q += 2;
        break;
      case kBad:
        return 0;
    }
  }
  return verdict();
}
