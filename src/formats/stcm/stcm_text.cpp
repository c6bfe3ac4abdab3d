#include "formats/stcm/stcm_text.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dict/string_dict.h"
#include "fileio/byte_order.h"
#include "fileio/file_image.h"
#include "fileio/file_window.h"

namespace {

bool IsMarker(const uint8_t* p) {
  return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1;
}

// Finds the positions p up to last at which the marker 00 00 00 01 begins, reading no byte
// beyond last + 8. Scripts are dense in 00 and 01 bytes (big-endian operands), so where the
// processor allows, 16 positions are tested at once, and only for a marker that a text entry
// could begin with: L (the next 4 bytes) a non-zero multiple of 4 and a non-zero byte behind it.
// Most markers are operands that fail this, and the walk would pass them by one at a time. The
// hits of a block are kept for the following calls; elsewhere memchr finds the 01 byte of any
// marker, and the walk tests it.
class MarkerFinder {
 public:
  // data holds the bytes from position base on.
  MarkerFinder(const uint8_t* data, uint64_t base, uint64_t last)
      : data_(data), dataBase_(base), last_(last) {}

  // The first marker at or after from (where blocks are tested, the first an entry could begin
  // with), or last + 1.
  uint64_t Next(uint64_t from) {
#if defined(__SSE2__)
    while (from + 15 <= last_) {
      if (!haveBlock_ || from < base_ || from - base_ >= 16) {
        base_ = from;
        hits_ = BlockHits(At(from));
        haveBlock_ = true;
      }
      const uint32_t ahead = hits_ & (~uint32_t{0} << (from - base_));
      if (ahead != 0) return base_ + static_cast<unsigned>(__builtin_ctz(ahead));
      from = base_ + 16;
    }
#endif
    while (from <= last_) {
      const void* one = std::memchr(At(from + 3), 0x01, last_ - from + 1);
      if (one == nullptr) break;
      const uint64_t p =
          from + static_cast<uint64_t>(static_cast<const uint8_t*>(one) - At(from + 3));
      if (IsMarker(At(p))) return p;
      from = p + 1;
    }
    return last_ + 1;
  }

 private:
  const uint8_t* At(uint64_t position) const {
    return data_ + (position - dataBase_);
  }

#if defined(__SSE2__)
  // Bit k set when an entry could begin at b + k, for k from 0 to 15; reads b[0] to b[23].
  static uint32_t BlockHits(const uint8_t* b) {
    const __m128i zero = _mm_setzero_si128();
    auto load = [b](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k)); };
    __m128i hits = _mm_and_si128(_mm_cmpeq_epi8(load(0), zero), _mm_cmpeq_epi8(load(1), zero));
    hits = _mm_and_si128(hits, _mm_cmpeq_epi8(load(2), zero));
    hits = _mm_and_si128(hits, _mm_cmpeq_epi8(load(3), _mm_set1_epi8(1)));
    const __m128i low = load(7);
    // L % 4 == 0: the low two bits of its last byte clear; then L >= 4 means L is not 0.
    hits = _mm_and_si128(hits, _mm_cmpeq_epi8(_mm_and_si128(low, _mm_set1_epi8(3)), zero));
    const __m128i any = _mm_or_si128(_mm_or_si128(load(4), load(5)), _mm_or_si128(load(6), low));
    hits = _mm_andnot_si128(_mm_cmpeq_epi8(any, zero), hits);
    hits = _mm_andnot_si128(_mm_cmpeq_epi8(load(8), zero), hits);
    return static_cast<uint32_t>(_mm_movemask_epi8(hits));
  }
#endif

  const uint8_t* data_;
  uint64_t dataBase_;
  uint64_t last_;
  uint64_t base_ = 0;
  uint32_t hits_ = 0;
  bool haveBlock_ = false;
};

// A piece of a script held in memory: the file's bytes from base to base + length and, when that
// reaches the end of the file, 4 zero bytes behind them.
struct StcmPiece {
  const uint8_t* data;
  uint64_t base;
  uint64_t length;
  uint64_t fileSize;
};

// The walk over one piece. When a candidate needs bytes past the piece (its head, or the rest of
// a text area in which no zero has shown up yet), sets *needMore and returns the position from
// which a piece that holds more goes on: the walk then continues alike when called again from
// there. Otherwise returns as WalkStcm does, with *needMore false.
uint64_t WalkStcmPiece(const StcmPiece& piece, uint64_t from, uint64_t until, StcmEntrySink& sink,
                       bool* needMore) {
  *needMore = false;
  const uint64_t n = piece.fileSize;
  // A candidate at p needs its text area to begin inside the data: p + 8 < n.
  if (n < 9) return n;
  const uint64_t last = n - 9;
  const uint64_t pieceEnd = piece.base + piece.length;
  const bool toEnd = pieceEnd >= n;
  // Behind the end of the file its zero padding terminates a text; a piece that stops short
  // of it decides only candidates whose head and first text byte it holds.
  const uint64_t heldEnd = toEnd ? n + 4 : pieceEnd;
  uint64_t findLast = last;
  if (!toEnd) {
    if (pieceEnd < piece.base + 9) {
      *needMore = true;
      return from;
    }
    findLast = std::min(last, pieceEnd - 9);
  }
  auto at = [&piece](uint64_t position) { return piece.data + (position - piece.base); };
  MarkerFinder markers(piece.data, piece.base, findLast);
  uint64_t p = std::max(from, piece.base);  // candidates are looked for from here on
  for (;;) {
    const uint64_t candidate = markers.Next(p);
    if (candidate > findLast) break;
    p = candidate;
    if (p >= until) return p;
    // A genuine entry has L = (t with its two low bits cleared) + 4 for its text length t > 0:
    // L is a multiple of 4 and the text ends in the last 4 bytes of the area. So only those
    // L bytes need to be looked at, never a long run of a rejected candidate.
    const uint64_t length = ReadBe32(at(p + 4));
    const uint64_t text = p + kStcmEntryHead;
    uint64_t t = 0;
    bool accepted = false;
    if (length >= 4 && length % 4 == 0 && *at(text) != 0) {
      const uint64_t window = std::min(length, n + 4 - text);
      const uint64_t held = std::min(window, heldEnd - text);
      const void* zero = std::memchr(at(text), 0, held);
      if (zero != nullptr) {
        t = static_cast<uint64_t>(static_cast<const uint8_t*>(zero) - at(text));
        accepted = t + 4 >= length;
      } else if (held < window) {
        *needMore = true;  // the area runs on past the piece
        return p;
      }
    }
    if (!accepted) {
      ++p;
      continue;
    }
    sink.Entry(
        {static_cast<uint32_t>(text), static_cast<uint32_t>(t), static_cast<uint32_t>(length)});
    // The next entry may begin right behind this one's text area.
    p = text + length;
  }
  if (toEnd) return n;
  // No candidate from p up to findLast: a piece that holds more goes on behind findLast.
  *needMore = true;
  return std::max(p, findLast + 1);
}

}  // namespace

StcmBytes StcmBytes::File(FileWindow& window) {
  return {nullptr, window.FileSize(), &window};
}

uint64_t WalkStcm(const StcmBytes& bytes, uint64_t from, uint64_t until, StcmEntrySink& sink) {
  bool needMore = false;
  if (bytes.window_ == nullptr) {
    return WalkStcmPiece({bytes.image_, 0, bytes.size_, bytes.size_}, from, until, sink, &needMore);
  }
  FileWindow& window = *bytes.window_;
  const uint32_t size = bytes.size_;
  uint64_t pos = from;
  uint64_t span = window.Capacity();
  for (;;) {
    if (pos >= size) return size;
    const uint8_t* data = window.Hold(pos, std::min<uint64_t>(size, pos + span));
    if (data == nullptr) return UINT64_MAX;
    const StcmPiece piece{data, pos, window.Base() + window.Length() - pos, size};
    const uint64_t next = WalkStcmPiece(piece, pos, until, sink, &needMore);
    if (!needMore) return next;
    // A candidate whose area runs on past the whole piece needs a larger one.
    if (next == pos) span = 2 * piece.length;
    pos = next;
  }
}

bool WalkStcmText(const uint8_t* image, uint32_t size, StcmEntrySink& sink) {
  if (size < sizeof kStcmMagic || std::memcmp(image, kStcmMagic, sizeof kStcmMagic) != 0) {
    return false;
  }
  WalkStcm(StcmBytes::Image(image, size), 0, UINT64_MAX, sink);
  return true;
}

bool ScanStcmText(const uint8_t* image, uint32_t size, HMRStringDict& dict) {
  class DictSink final : public StcmEntrySink {
   public:
    DictSink(const uint8_t* image, HMRStringDict& dict) : image_(image), dict_(dict) {}
    void Entry(const StcmTextEntry& entry) override {
      dict_.AppendItem(HMRStringDict::kAtEnd);
      dict_.SetENG(HMRStringDict::kAtEnd, reinterpret_cast<const char*>(image_ + entry.text));
    }

   private:
    const uint8_t* image_;
    HMRStringDict& dict_;
  };
  DictSink sink(image, dict);
  return WalkStcmText(image, size, sink);
}

ExtractResult ExtractStcmText(const char* scriptPath, const char* txtPath, Reporter& report) {
  // Each text an entry with the ENG alone, in the walk's order.
  class Places final : public StcmEntrySink {
   public:
    Places(const uint8_t* image, TextPlaceSink& sink) : image_(image), sink_(sink) {}
    void Entry(const StcmTextEntry& entry) override {
      sink_.Place(entry.text, reinterpret_cast<const char*>(image_ + entry.text));
    }

   private:
    const uint8_t* image_;
    TextPlaceSink& sink_;
  };
  return ExtractFileText(
      scriptPath, txtPath, EntryRemark::kNone,
      [](const FileImage& image, TextPlaceSink& sink) {
        Places places(image.data(), sink);
        WalkStcmText(image.data(), image.size, places);
      },
      report,
      [&](const FileImage& image) {
        if (image.size >= sizeof kStcmMagic &&
            std::memcmp(image.data(), kStcmMagic, sizeof kStcmMagic) == 0) {
          return true;
        }
        report.Invalid(scriptPath, kNotStcmScript);
        return false;
      });
}
