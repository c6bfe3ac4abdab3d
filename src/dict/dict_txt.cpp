// The TXT dictionary form: writer, loaders and the path rule shared with the binary loader.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "dict/dict_internal.h"
#include "dict/string_dict.h"
#include "dict/txt_file.h"
#include "fileio/file_access.h"
#include "fileio/file_image.h"
#include "fileio/locked_append.h"
#include "fileio/platform.h"

#ifdef _WIN32
#include <algorithm>
#include <functional>
#endif

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr char kRecordMark[] = "\r\ntarnu_res_No.";
constexpr size_t kRecordMarkLength = sizeof kRecordMark - 1;

// n bytes at a against n bytes at b, n at least 8, eight at a time (the last eight overlapping
// the ones before): markers are short, and a call to memcmp per candidate costs more.
bool EqualBytes(const uint8_t* a, const uint8_t* b, size_t n) {
  uint64_t x;
  uint64_t y;
  for (size_t k = 0; k + 8 < n; k += 8) {
    std::memcpy(&x, a + k, 8);
    std::memcpy(&y, b + k, 8);
    if (x != y) return false;
  }
  std::memcpy(&x, a + n - 8, 8);
  std::memcpy(&y, b + n - 8, 8);
  return x == y;
}

}  // namespace

namespace dict_internal {

const uint8_t* FindBytes(const uint8_t* from, const uint8_t* limit, const char* needle,
                         size_t needleLength) {
  if (from >= limit || static_cast<size_t>(limit - from) < needleLength) return nullptr;
  const auto* n = reinterpret_cast<const uint8_t*>(needle);
#if defined(__SSE2__)
  if (needleLength >= 2) {
    // Sixteen places at a time: those where the needle's first and last bytes both match are
    // compared in full. The markers begin and end with bytes that seldom stand that far apart
    // in a text, so nearly every block is passed by two compares. Every load stays before
    // limit: the last block starts at most at limit - needleLength - 15.
    const __m128i first = _mm_set1_epi8(static_cast<char>(n[0]));
    const __m128i last = _mm_set1_epi8(static_cast<char>(n[needleLength - 1]));
    const uint8_t* const lastStart = limit - needleLength;
    const uint8_t* p = from;
    for (; lastStart - p >= 15; p += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + needleLength - 1));
      auto mask = static_cast<uint32_t>(
          _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
      while (mask != 0) {
        const uint8_t* at = p + __builtin_ctz(mask);
        if (needleLength >= 8 ? EqualBytes(at, n, needleLength)
                              : std::memcmp(at, n, needleLength) == 0) {
          return at;
        }
        mask &= mask - 1;
      }
    }
    for (; p <= lastStart; ++p) {
      if (p[0] == n[0] && std::memcmp(p + 1, n + 1, needleLength - 1) == 0) return p;
    }
    return nullptr;
  }
#endif
#ifdef _WIN32
  const uint8_t* at =
      std::search(from, limit, std::boyer_moore_horspool_searcher(n, n + needleLength));
  return at == limit ? nullptr : at;
#else
  return static_cast<const uint8_t*>(
      memmem(from, static_cast<size_t>(limit - from), n, needleLength));
#endif
}

// The counting pass over an image of size bytes followed by CR, LF, 0, 0: the record marks that
// lie wholly before the first zero byte, and that zero byte's place. One pass finds both, since
// the image is far larger than any cache. A mark cannot overlap another, and a mark holds no
// zero byte, so a mark matched in full lies before the first zero that follows it.
// The pass can follow a read of the image piece by piece (Advance after each piece, while the
// piece is still in the cache), or run over a whole image at once; the steps are the same.
class RecordMarkCounter {
 public:
  explicit RecordMarkCounter(const uint8_t* base) : p_(base) {}

  // Counts at the places whose bytes, and the 29 behind them, lie before readable.
  void Advance(const uint8_t* readable) {
#if defined(__SSE2__)
    if (limit_ != nullptr) return;
    const __m128i zero = _mm_setzero_si128();
    const __m128i first = _mm_set1_epi8(kRecordMark[0]);
    const __m128i last = _mm_set1_epi8(kRecordMark[kRecordMarkLength - 1]);
    const uint8_t* p = p_;
    // Sixteen places at a time; the second load reaches 29 bytes past p.
    for (; readable - p >= 30; p += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i b =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + kRecordMarkLength - 1));
      const auto zeros = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, zero)));
      auto marks = static_cast<uint32_t>(
          _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
      if (zeros != 0) marks &= (1u << __builtin_ctz(zeros)) - 1;
      for (; marks != 0; marks &= marks - 1) {
        if (std::memcmp(p + __builtin_ctz(marks), kRecordMark, kRecordMarkLength) == 0) ++count_;
      }
      if (zeros != 0) {
        limit_ = p + __builtin_ctz(zeros);
        break;
      }
    }
    p_ = p;
#else
    (void)readable;
#endif
  }

  // The whole image is there, its 4 bytes of room included (end is behind them): counts the
  // rest. Gives the count and the first zero byte's place.
  uint32_t Finish(const uint8_t* end, const uint8_t** limit) {
    Advance(end);
    if (limit_ == nullptr) {
      // The last bytes (or all, without SSE2); the image's own zero byte ends the loop.
      const uint8_t* p = p_;
      for (; p < end && *p != 0; ++p) {
        if (static_cast<size_t>(end - p) >= kRecordMarkLength &&
            std::memcmp(p, kRecordMark, kRecordMarkLength) == 0) {
          ++count_;
        }
      }
      limit_ = p;
    }
    *limit = limit_;
    return count_;
  }

 private:
  const uint8_t* p_;
  const uint8_t* limit_ = nullptr;
  uint32_t count_ = 0;
};

}  // namespace dict_internal

namespace {

using dict_internal::FindBytes;
using dict_internal::RecordMarkCounter;

constexpr char kEngStart[] = "tarnu_res_ENG_Start\r\n";
constexpr char kEngEnd[] = "tarnu_res_ENG_End\r\n";
constexpr char kChiStart[] = "tarnu_res_CHI_Start\r\n";
constexpr char kChiEnd[] = "tarnu_res_CHI_End\r\n";
constexpr char kRemarkStart[] = "tarnu_res_Remark00_Start\r\n";
constexpr char kRemarkEnd[] = "tarnu_res_Remark00_End\r\n";
constexpr char kTrailer[] = "\r\n\r\n\r\ntarnu_res_All_End\r\n";

// Pieces of a record around its three texts.
constexpr char kBeforeEng[] = "\r\ntarnu_res_ENG_Start\r\n";
constexpr char kBeforeChi[] = "\r\ntarnu_res_ENG_End\r\ntarnu_res_CHI_Start\r\n";
constexpr char kBeforeRemark[] = "\r\ntarnu_res_CHI_End\r\ntarnu_res_Remark00_Start\r\n";
constexpr char kRecordEnd[] = "\r\ntarnu_res_Remark00_End\r\n";

template <size_t N>
constexpr size_t Len(const char (&)[N]) {
  return N - 1;
}

// Where a search may begin after a marker: a search for next from offset firstK of a place
// where prev was just matched finds nothing before the offset returned, since next cannot
// begin there and agree with prev's own bytes. Starting there skips bytes already known, and
// in a file as the writer makes it next lies exactly there.
template <size_t P, size_t N>
constexpr size_t SearchSkip(const char (&prev)[P], const char (&next)[N], size_t firstK) {
  for (size_t k = firstK; k < P - 1; ++k) {
    bool fits = true;
    for (size_t j = 0; k + j < P - 1 && j < N - 1; ++j) {
      if (prev[k + j] != next[j]) {
        fits = false;
        break;
      }
    }
    if (fits) return k;
  }
  return P - 1;
}

// The record's sections are searched from its mark on (offset 0), each end marker from its
// start marker (offset 0), the next start marker and the next mark from one past the end marker
// before them.
constexpr size_t kSkipToStart[3] = {SearchSkip(kRecordMark, kEngStart, 0),
                                    SearchSkip(kEngEnd, kChiStart, 1),
                                    SearchSkip(kChiEnd, kRemarkStart, 1)};
constexpr size_t kSkipToEnd[3] = {SearchSkip(kEngStart, kEngEnd, 0),
                                  SearchSkip(kChiStart, kChiEnd, 0),
                                  SearchSkip(kRemarkStart, kRemarkEnd, 0)};
constexpr size_t kSkipToMark = SearchSkip(kRemarkEnd, kRecordMark, 1);
// An end marker cannot begin inside its start marker: its search starts at the text.
static_assert(kSkipToEnd[0] == Len(kEngStart) && kSkipToEnd[1] == Len(kChiStart) &&
              kSkipToEnd[2] == Len(kRemarkStart));

// FindBytes, trying first the place where the writer puts the needle.
const uint8_t* FindFirst(const uint8_t* from, const uint8_t* limit, const char* needle,
                         size_t needleLength) {
  if (limit > from && static_cast<size_t>(limit - from) >= needleLength &&
      EqualBytes(from, reinterpret_cast<const uint8_t*>(needle), needleLength)) {
    return from;
  }
  return FindBytes(from, limit, needle, needleLength);
}

// Record number as "%08d" (indexes stay far below 2^31: the item table is 32-bit sized).
char* PutNumber(char* out, uint32_t value) {
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int pad = count; pad < 8; ++pad) *out++ = '0';
  while (count > 0) *out++ = digits[--count];
  return out;
}

uint32_t DigitCount(uint32_t value) {
  uint32_t count = 1;
  while (value >= 10) {
    value /= 10;
    ++count;
  }
  return count < 8 ? 8 : count;
}

char* PutText(char* out, const char* text, uint32_t length) {
  if (text != nullptr && length > 0) {
    std::memcpy(out, text, length);
    out += length;
  }
  return out;
}

uint64_t WrittenLength(const char* text, uint32_t length) {
  return text != nullptr ? length : 0;
}

struct HeaderTime {
  int year, month, day, hour, minute, second;
};

// SOURCE_DATE_EPOCH, when it holds decimal seconds up to the end of year 9999, stands in for the
// clock so that two runs give the same bytes.
bool TimeFromEnvironment(HeaderTime* out) {
  const char* value = std::getenv("SOURCE_DATE_EPOCH");
  if (value == nullptr || *value == '\0') return false;
  uint64_t seconds = 0;
  for (const char* c = value; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    seconds = seconds * 10 + static_cast<uint64_t>(*c - '0');
    if (seconds > 253402300799ull) return false;  // 9999-12-31 23:59:59
  }
  const auto stamp = static_cast<std::time_t>(seconds);
  std::tm utc{};
#ifdef _WIN32
  if (gmtime_s(&utc, &stamp) != 0) return false;
#else
  if (gmtime_r(&stamp, &utc) == nullptr) return false;
#endif
  *out = {utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec};
  return true;
}

HeaderTime TimeOfSaving() {
  HeaderTime time{};
  if (TimeFromEnvironment(&time)) return time;
  plat::SystemTime now{};
  plat::GetSystemTime(&now);
  return {now.year, now.month, now.day, now.hour, now.minute, now.second};
}

}  // namespace

namespace {

uint64_t RecordSize(const DictItem& item, uint32_t index) {
  return kRecordMarkLength + DigitCount(index) + Len(kBeforeEng) + Len(kBeforeChi) +
         Len(kBeforeRemark) + Len(kRecordEnd) + WrittenLength(item.eng, item.engLength) +
         WrittenLength(item.chi, item.chiLength) + WrittenLength(item.remark, item.remarkLength);
}

}  // namespace

namespace {

// The header line and its two empty lines, with the time of saving; its length.
int FormatHeader(char (&header)[160]) {
  const HeaderTime t = TimeOfSaving();
  // The hour is shown as UTC + 8 without wrapping (08 to 31) beside the UTC date.
  return std::snprintf(
      header, sizeof header,
      "Harrowmere HMRStringDict::SaveToTXTFileA %s %04d-%02d-%02d %02d:%02d:%02d\r\n\r\n\r\n",
      "Ver.0.19", t.year, t.month, t.day, t.hour + 8, t.minute, t.second);
}

}  // namespace

uint64_t HMRStringDict::TXTFileSize() const {
  char header[160];
  uint64_t size = static_cast<uint64_t>(FormatHeader(header)) + Len(kTrailer);
  for (uint32_t i = 0; i < itemCount; ++i) size += RecordSize(itemTable[i], i);
  return size;
}

int32_t HMRStringDict::SaveToTXTFileA(const char* path) const {
  if (path == nullptr) return 0;
  const TxtAppend result = AppendTXT(path, false);
  if (result.status == TxtAppend::Status::kOutOfMemory) throw std::bad_alloc();
  if (result.status != TxtAppend::Status::kAppended) return -1;
  return static_cast<int32_t>(result.newSize - result.oldSize);
}

TxtAppend HMRStringDict::AppendToTXTFile(const char* path) const {
  try {
    return AppendTXT(path, true);
  } catch (const std::bad_alloc&) {
    TxtAppend result;
    result.status = TxtAppend::Status::kOutOfMemory;
    return result;
  }
}

TxtAppend HMRStringDict::AppendTXT(const char* path, bool judgeFirst) const {
  TxtAppend result;
  // The body's exact size. Texts loaded from a binary file may overlap, so GetTextSize does not
  // bound the sum of their lengths; sizing by what is written keeps every byte in the buffer.
  // Every allocation comes before the file is opened: a save that cannot be made leaves the file
  // as it was.
  uint64_t bodySize = 0;
  uint64_t largestRecord = 0;
  for (uint32_t i = 0; i < itemCount; ++i) {
    const uint64_t size = RecordSize(itemTable[i], i);
    bodySize += size;
    if (size > largestRecord) largestRecord = size;
  }
  if (bodySize > UINT32_MAX) {
    result.status = TxtAppend::Status::kOutOfMemory;
    return result;
  }
  char header[160];
  const auto headerLength = static_cast<uint32_t>(FormatHeader(header));
  // Header, records and trailer are composed a piece at a time in one buffer that stays in the
  // cache, and each piece written as it fills: the file gets the same bytes as from one
  // file-sized block, without the cost of a fresh block as large as the file.
  constexpr uint64_t kPiece = uint64_t{2} << 20;
  const uint64_t capacity =
      std::min(bodySize, std::max(kPiece, largestRecord)) + headerLength + Len(kTrailer);
  ByteBlock buffer = AllocBytes(static_cast<size_t>(capacity));
  if (!buffer) {
    result.status = TxtAppend::Status::kOutOfMemory;
    return result;
  }

  LockedAppend file;
  if (!file.Open(path)) {
    result.status = TxtAppend::Status::kCannotOpen;
    result.reason = file.Reason();
    return result;
  }
  result.oldSize = file.OldSize();
  result.newSize = result.oldSize;
  if (judgeFirst) {
    const TxtFileState state =
        JudgeTxtFile(file.OldSize(), [&file](uint64_t offset, void* data, uint32_t size) {
          return file.ReadOld(offset, data, size);
        });
    if (state == TxtFileState::kHeaderless || state == TxtFileState::kUnreadable) {
      result.status = TxtAppend::Status::kNotADictionary;
      return result;
    }
    if (state == TxtFileState::kCutOff) {
      result.status = TxtAppend::Status::kCutOff;
      return result;
    }
  }

  char* const base = reinterpret_cast<char*>(buffer.get());
  std::memcpy(base, header, headerLength);
  uint64_t used = headerLength;
  bool failed = false;
  auto flush = [&]() {
    if (used != 0 && !failed) failed = !file.Write(base, static_cast<uint32_t>(used));
    used = 0;
  };
  for (uint32_t i = 0; i < itemCount && !failed; ++i) {
    const DictItem& item = itemTable[i];
    const uint64_t recordSize = RecordSize(item, i);
    if (used + recordSize > capacity) flush();
    char* out = base + used;
    std::memcpy(out, kRecordMark, kRecordMarkLength);
    out = PutNumber(out + kRecordMarkLength, i);
    std::memcpy(out, kBeforeEng, Len(kBeforeEng));
    out = PutText(out + Len(kBeforeEng), item.eng, item.engLength);
    std::memcpy(out, kBeforeChi, Len(kBeforeChi));
    out = PutText(out + Len(kBeforeChi), item.chi, item.chiLength);
    std::memcpy(out, kBeforeRemark, Len(kBeforeRemark));
    out = PutText(out + Len(kBeforeRemark), item.remark, item.remarkLength);
    std::memcpy(out, kRecordEnd, Len(kRecordEnd));
    used += recordSize;
  }
  if (used + Len(kTrailer) > capacity) flush();
  std::memcpy(base + used, kTrailer, Len(kTrailer));
  used += Len(kTrailer);
  flush();

  if (!file.Commit()) {
    result.status =
        file.CutBackFailed() ? TxtAppend::Status::kCutBackFailed : TxtAppend::Status::kWriteFailed;
    result.reason = file.Reason();
    return result;
  }
  result.newSize = result.oldSize + file.Written();
  return result;
}

void HMRStringDict::ResolvePath(const char* name) {
  // A name with a backslash, or one the platform calls absolute, is taken as it is; any other is
  // joined to the current directory.
  if (std::strchr(name, '\\') != nullptr || plat::IsAbsolutePath(name)) {
    filePath.assign(name);
    return;
  }
  std::string joined = plat::CurrentDirectory();
  if (joined.empty()) {
    // No current directory to be had: leave the name relative rather than put it at the root.
    filePath.assign(name);
    return;
  }
  // A root ("/", or "C:\" in a Windows build) ends in a separator: no doubled one.
  if (!joined.empty() && (joined.back() == '\\' || joined.back() == '/')) joined.pop_back();
  joined += '\\';
  joined += name;
  filePath = std::move(joined);
}

uint32_t HMRStringDict::LoadImage(ByteBlock image, uint32_t size) {
  RecordMarkCounter counter(image.get());
  return LoadImage(std::move(image), size, counter);
}

uint32_t HMRStringDict::LoadImage(ByteBlock image, uint32_t size, RecordMarkCounter& counter) {
  // The image holds the text followed by 4 bytes of room: CR LF lets a last marker without its
  // own line break match, and the zero byte ends every search.
  uint8_t* const base = image.get();
  base[size] = '\r';
  base[size + 1] = '\n';
  base[size + 2] = 0;
  base[size + 3] = 0;
  // A stray zero byte inside the text ends the searches there as well: the counting pass finds
  // it, and later searches look only at the bytes before it.
  const uint8_t* limit = nullptr;
  const uint32_t count = counter.Finish(base + size_t{size} + kImagePadding, &limit);

  textArena = std::move(image);
  arenaCapacity = size;
  arenaUsed = size;
  arenaZeroed = size;
  textSize = size;
  EntriesChanged();

  if (count == 0) return 0;

  itemBlock = AllocZeroed<DictItem>(count);
  if (!itemBlock) return 0;
  itemTable = itemBlock.get();
  itemCapacity = count;
  itemCount = count;

  struct Section {
    const char* start;
    size_t startLength;
    const char* end;
    size_t endLength;
  };
  static constexpr Section kSections[3] = {
      {kEngStart, Len(kEngStart), kEngEnd, Len(kEngEnd)},
      {kChiStart, Len(kChiStart), kChiEnd, Len(kChiEnd)},
      {kRemarkStart, Len(kRemarkStart), kRemarkEnd, Len(kRemarkEnd)},
  };

  const uint8_t* p = base;
  uint32_t i = 0;
  for (;;) {
    const uint8_t* mark = FindFirst(p, limit, kRecordMark, kRecordMarkLength);
    // Parsed marks are a subset of the counted ones; the second test only guards the table.
    if (mark == nullptr || i >= count) {
      itemCount = i;
      return i;
    }
    DictItem& item = itemTable[i];
    char** texts[3] = {&item.eng, &item.chi, &item.remark};
    uint32_t* lengths[3] = {&item.engLength, &item.chiLength, &item.remarkLength};
    const uint8_t* from = mark + kSkipToStart[0];
    for (int s = 0; s < 3; ++s) {
      const Section& section = kSections[s];
      const uint8_t* start = FindFirst(from, limit, section.start, section.startLength);
      const uint8_t* end =
          start != nullptr ? FindFirst(start + kSkipToEnd[s], limit, section.end, section.endLength)
                           : nullptr;
      if (end == nullptr) {
        // An incomplete record ends the load: what was read stays, everything from here on
        // reads as empty, and itemCount keeps the number of marks counted.
        for (uint32_t k = i; k < count; ++k) {
          DictItem& rest = itemTable[k];
          for (char** t : {&rest.eng, &rest.chi, &rest.remark}) {
            if (*t == nullptr) *t = EmptyText();
          }
        }
        return 0;
      }
      uint8_t* text = base + (start - base) + section.startLength;
      // A text ends two bytes (the writer's CR LF) before its end marker. A hand-edited text of
      // one byte directly before the marker has no such line break; it reads as empty rather
      // than with a length below 0 (the writer never makes this shape).
      const ptrdiff_t distance = end - text;
      const uint32_t length = distance >= 2 ? static_cast<uint32_t>(distance - 2) : 0;
      text[length] = 0;
      *texts[s] = reinterpret_cast<char*>(text);
      *lengths[s] = length;
      from = end + (s < 2 ? kSkipToStart[s + 1] : kSkipToMark);
    }
    ++i;
    p = from;
  }
}

uint32_t HMRStringDict::LoadFromTXTFileA(const char* name) {
  if (name == nullptr) return 0;
  try {
    ResolvePath(name);
    const int64_t size = FileSizeOf(filePath.c_str());
    if (size <= 0 || size > kDictFileLimit) return 0;

    Release();
    ByteBlock image = AllocBytes(static_cast<size_t>(size) + kImagePadding);
    if (!image) return 0;
    // Read a piece at a time and count the record marks in each piece while it is still in
    // the cache: one pass less over the whole image from memory.
    const plat::FileHandle file =
        plat::OpenFile(filePath.c_str(), plat::kGenericRead, plat::kShareRead, plat::kOpenExisting,
                       plat::kAttributeNormal);
    if (file == plat::kInvalidHandle) return 0;
    RecordMarkCounter counter(image.get());
    constexpr uint32_t kPiece = 512 * 1024;
    uint32_t done = 0;
    const auto total = static_cast<uint32_t>(size);
    while (done < total) {
      const uint32_t want = total - done < kPiece ? total - done : kPiece;
      uint32_t got = 0;
      if (!plat::ReadFile(file, image.get() + done, want, &got) || got == 0) break;
      done += got;
      counter.Advance(image.get() + done);
    }
    plat::CloseHandle(file);
    // A read that fails or comes back short (the file changed under us) loads nothing.
    if (done != total) return 0;
    return LoadImage(std::move(image), total, counter);
  } catch (...) {
    return 0;
  }
}

uint32_t HMRStringDict::LoadFromTXTString(const char* text) {
  if (text == nullptr) return 0;
  filePath.clear();
  const size_t size = std::strlen(text);
  if (size == 0 || size > kDictFileLimit) return 0;
  Release();
  ByteBlock image = AllocBytes(size + kImagePadding);
  if (!image) return 0;
  std::memcpy(image.get(), text, size);
  return LoadImage(std::move(image), static_cast<uint32_t>(size));
}

uint32_t HMRStringDict::ReloadTXTFile() {
  Release();
  const std::string path = std::move(filePath);
  filePath.clear();
  return LoadFromTXTFileA(path.c_str());
}
