#include "extract/stcm_text.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dict/string_dict.h"
#include "fileio/byte_order.h"
#include "fileio/file_image.h"

namespace {

bool IsMarker(const uint8_t* p) {
  return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1;
}

// Finds the positions p in [0, last] at which the marker 00 00 00 01 begins, reading no byte
// beyond last + 3. Scripts are dense in 00 and 01 bytes (big-endian operands), so where the
// processor allows, the whole marker is tested at 16 positions at once and the hits of a block
// are kept for the following calls; elsewhere memchr finds the 01 byte.
class MarkerFinder {
 public:
  MarkerFinder(const uint8_t* image, uint64_t last) : image_(image), last_(last) {}

  // The first marker at or after from, or last + 1.
  uint64_t Next(uint64_t from) {
#if defined(__SSE2__)
    while (from + 15 <= last_) {
      if (!haveBlock_ || from < base_ || from - base_ >= 16) {
        base_ = from;
        hits_ = BlockHits(image_ + from);
        haveBlock_ = true;
      }
      const uint32_t ahead = hits_ & (~uint32_t{0} << (from - base_));
      if (ahead != 0) return base_ + static_cast<unsigned>(__builtin_ctz(ahead));
      from = base_ + 16;
    }
#endif
    while (from <= last_) {
      const void* one = std::memchr(image_ + from + 3, 0x01, last_ - from + 1);
      if (one == nullptr) break;
      const uint64_t p = static_cast<uint64_t>(static_cast<const uint8_t*>(one) - image_) - 3;
      if (IsMarker(image_ + p)) return p;
      from = p + 1;
    }
    return last_ + 1;
  }

 private:
#if defined(__SSE2__)
  // Bit k set when the marker begins at b + k, for k from 0 to 15; reads b[0] to b[18].
  static uint32_t BlockHits(const uint8_t* b) {
    const __m128i zero = _mm_setzero_si128();
    auto load = [b](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k)); };
    __m128i hits = _mm_and_si128(_mm_cmpeq_epi8(load(0), zero), _mm_cmpeq_epi8(load(1), zero));
    hits = _mm_and_si128(hits, _mm_cmpeq_epi8(load(2), zero));
    hits = _mm_and_si128(hits, _mm_cmpeq_epi8(load(3), _mm_set1_epi8(1)));
    return static_cast<uint32_t>(_mm_movemask_epi8(hits));
  }
#endif

  const uint8_t* image_;
  uint64_t last_;
  uint64_t base_ = 0;
  uint32_t hits_ = 0;
  bool haveBlock_ = false;
};

}  // namespace

bool WalkStcmText(const uint8_t* image, uint32_t size, StcmEntrySink& sink) {
  if (size < sizeof kStcmMagic || std::memcmp(image, kStcmMagic, sizeof kStcmMagic) != 0) {
    return false;
  }
  const uint64_t n = size;
  const uint64_t imageEnd = n + 4;  // the zero padding terminates a text at the end of the file
  // A candidate at p needs its text area to begin inside the data: p + 8 < n.
  if (n < 9) return true;
  const uint64_t last = n - 9;
  MarkerFinder markers(image, last);
  uint64_t p = 0;
  while ((p = markers.Next(p)) <= last) {
    // A genuine entry has L = (t with its two low bits cleared) + 4 for its text length t > 0:
    // L is a multiple of 4 and the text ends in the last 4 bytes of the area. So only those
    // L bytes need to be looked at, never a long run of a rejected candidate.
    const uint64_t length = ReadBe32(image + p + 4);
    const uint64_t text = p + kStcmEntryHead;
    uint64_t t = 0;
    bool accepted = false;
    if (length >= 4 && length % 4 == 0 && image[text] != 0) {
      const uint64_t window = length < imageEnd - text ? length : imageEnd - text;
      const void* zero = std::memchr(image + text, 0, window);
      if (zero != nullptr) {
        t = static_cast<uint64_t>(static_cast<const uint8_t*>(zero) - image) - text;
        accepted = t + 4 >= length;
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
  HMRStringDict dict;
  FileImage image;
  if (!LoadFileImage(scriptPath, &image, report)) return {};
  if (!ScanStcmText(image.data(), image.size, dict)) {
    report.Invalid(scriptPath, kNotStcmScript);
    return {};
  }
  image = FileImage();  // the image is not needed for saving
  return SaveExtracted(dict, txtPath, report);
}
