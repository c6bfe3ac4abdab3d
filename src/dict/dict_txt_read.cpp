// The TXT dictionary's reader: the whole file in one image, the record marks counted while it is
// read, then every record's texts cut out in place.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "dict/byte_search.h"
#include "dict/dict_internal.h"
#include "dict/dict_path.h"
#include "dict/string_dict.h"
#include "dict/txt_format.h"
#include "fileio/file_access.h"
#include "fileio/file_image.h"
#include "fileio/platform.h"
#include "fileio/worker_pool.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace txt_format;

namespace dict_internal {

// The counting pass over an image of size bytes followed by CR, LF, 0, 0: the record marks that
// lie wholly before the first zero byte, and that zero byte's place. One pass finds both, since
// the image is far larger than any cache. A mark cannot overlap another, and a mark holds no
// zero byte, so a mark matched in full lies before the first zero that follows it.
// The pass can follow a read of the image piece by piece (Advance after each piece, while the
// piece is still in the cache), or run over a whole image at once; the steps are the same.
// The same pass notes the first marker line (one that begins with "tarnu_res_") that ends in LF
// alone: an editor changed line breaks, and the records around it are not read, or not whole.
class RecordMarkCounter {
 public:
  explicit RecordMarkCounter(const uint8_t* base) : base_(base), p_(base) {}
  // A counter for the part of the image from `from` on (16-byte steps from the image's start).
  RecordMarkCounter(const uint8_t* base, const uint8_t* from) : base_(base), p_(from) {}

  // What the counters of the parts before this one (in order, this one the last) found, as one
  // counter over all of them: their marks added up, unless a zero byte came first, and the
  // first marker line ending in LF alone.
  void Follow(const RecordMarkCounter& next) {
    if (limit_ != nullptr) return;
    count_ += next.count_;
    if (lfOnlyLine_ == 0) lfOnlyLine_ = next.lfOnlyLine_;
    limit_ = next.limit_;
    p_ = next.p_;
  }

  // While other threads still read the image before floor: no byte before floor is read, and a
  // marker line ending in LF alone is only noted (its line counted by Settle). The first block
  // (whose CR before it lies before floor) is left to the caller.
  void KeepAbove(const uint8_t* floor) { floor_ = floor; }

  // Every byte of the image is there: what KeepAbove left is settled, as Advance would have
  // done it.
  void Settle() {
    floor_ = nullptr;
    if (lfOnlyLine_ != 0) return;
    if (firstLf_ != nullptr) NoteLoneLf(firstLf_);
    if (lfOnlyLine_ == 0 && markerLf_ != nullptr) NoteLoneLf(markerLf_);
    firstLf_ = nullptr;
    markerLf_ = nullptr;
  }

  // Counts at the places whose bytes, and the 29 behind them, lie before readable.
  void Advance(const uint8_t* readable) {
#if defined(__SSE2__)
    if (limit_ != nullptr) return;
    const __m128i zero = _mm_setzero_si128();
    const __m128i first = _mm_set1_epi8(kRecordMark[0]);
    const __m128i last = _mm_set1_epi8(kRecordMark[kRecordMarkLength - 1]);
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const uint8_t* p = p_;
    // Sixteen places at a time; the second load reaches 29 bytes past p.
    for (; readable - p >= 30; p += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i b =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + kRecordMarkLength - 1));
      const auto zeros = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, zero)));
      auto marks = static_cast<uint32_t>(
          _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
      // LFs without a CR before them (the CR of place 0 is the last place of the block before).
      const auto crs = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, cr)));
      auto loneLfs = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, lf))) &
                     ~((crs << 1) | (p != base_ && p[-1] == '\r' ? 1u : 0u));
      if (zeros != 0) {
        marks &= (1u << __builtin_ctz(zeros)) - 1;
        loneLfs &= (1u << __builtin_ctz(zeros)) - 1;
      }
      for (; marks != 0; marks &= marks - 1) {
        if (std::memcmp(p + __builtin_ctz(marks), kRecordMark, kRecordMarkLength) == 0) ++count_;
      }
      for (; loneLfs != 0 && lfOnlyLine_ == 0 && markerLf_ == nullptr; loneLfs &= loneLfs - 1) {
        NoteLoneLf(p + __builtin_ctz(loneLfs));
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
        if (*p == '\n' && (p == base_ || p[-1] != '\r') && lfOnlyLine_ == 0) NoteLoneLf(p);
      }
      limit_ = p;
    }
    *limit = limit_;
    return count_;
  }

  // The marks counted so far (up to the first zero byte).
  uint32_t Count() const {
    return count_;
  }

  // The number (from 1) of the first marker line that ends in LF alone, or 0.
  uint32_t LfOnlyMarkerLine() const {
    return lfOnlyLine_;
  }

 private:
  // An LF at lf with no CR before it: notes its line when that is a marker line.
  void NoteLoneLf(const uint8_t* lf) {
    const uint8_t* start = lf;
    if (floor_ != nullptr) {
      // Its line may begin before floor (only the part's first line can): seen again by Settle.
      while (start != floor_ && start[-1] != '\n') --start;
      if (start == floor_) {
        if (firstLf_ == nullptr) firstLf_ = lf;
        return;
      }
    }
    while (start != base_ && start[-1] != '\n') --start;
    const size_t markerLength = sizeof kTxtMarkerStart - 1;
    if (static_cast<size_t>(lf - start) < markerLength ||
        std::memcmp(start, kTxtMarkerStart, markerLength) != 0) {
      return;
    }
    if (floor_ != nullptr) {
      markerLf_ = lf;  // its line counted by Settle, once the bytes before floor are there
      return;
    }
    // Once per load, on the way to a refusal: the lines before it are counted only now.
    uint64_t lines = 1;
    for (const uint8_t* q = base_; q != start; ++q) lines += *q == '\n';
    lfOnlyLine_ = static_cast<uint32_t>(std::min<uint64_t>(lines, UINT32_MAX));
  }

  const uint8_t* base_;
  const uint8_t* floor_ = nullptr;
  const uint8_t* firstLf_ = nullptr;   // a lone LF on the line across floor
  const uint8_t* markerLf_ = nullptr;  // the first lone LF ending a marker line above floor
  uint32_t lfOnlyLine_ = 0;
  const uint8_t* p_;
  const uint8_t* limit_ = nullptr;
  uint32_t count_ = 0;
};

// An image's record marks counted in parts: the parts' cuts (on 16-byte steps), the marks that
// begin in each part (up to a zero byte), and the counter of the whole image they add up to.
struct MarkParts {
  std::vector<uint32_t> cuts;
  std::vector<uint32_t> counts;
  RecordMarkCounter whole{nullptr};
};

}  // namespace dict_internal

namespace {

using dict_internal::EqualBytes;
using dict_internal::FindBytes;
using dict_internal::MarkParts;
using dict_internal::RecordMarkCounter;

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
constexpr size_t kMarkerStartLength = sizeof kTxtMarkerStart - 1;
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

constexpr struct Section {
  const char* start;
  size_t startLength;
  const char* end;
  size_t endLength;
} kSections[3] = {
    {kEngStart, Len(kEngStart), kEngEnd, Len(kEngEnd)},
    {kChiStart, Len(kChiStart), kChiEnd, Len(kChiEnd)},
    {kRemarkStart, Len(kRemarkStart), kRemarkEnd, Len(kRemarkEnd)},
};

// The record whose mark is at mark, as the load reads it: its three texts noted in item (in
// the image, not yet ended by a zero byte) and whether one holds a marker line; next is where
// the search for the following mark goes on. False for an incomplete record. No byte is read at
// or behind limit.
inline bool ParseRecordAt(const uint8_t* mark, const uint8_t* limit, DictItem* item,
                          const uint8_t** next) {
  char** texts[3] = {&item->eng, &item->chi, &item->remark};
  uint32_t* lengths[3] = {&item->engLength, &item->chiLength, &item->remarkLength};
  const uint8_t* from = mark + kSkipToStart[0];
  bool markerLine = false;
  for (int s = 0; s < 3; ++s) {
    const Section& section = kSections[s];
    const uint8_t* start = FindFirst(from, limit, section.start, section.startLength);
    const uint8_t* end = nullptr;
    // The first place at or behind the text where a line begins with "tarnu_res_".
    const uint8_t* firstLine = nullptr;
    if (start != nullptr) {
      // The end marker begins with "tarnu_res_" too: one search finds it and, in a record
      // that took in markers, the marker lines before it. The text begins a line.
      const uint8_t* const textStart = start + kSkipToEnd[s];
      for (const uint8_t* at = textStart;
           (at = FindBytes(at, limit, kTxtMarkerStart, kMarkerStartLength)) != nullptr; ++at) {
        if (static_cast<size_t>(limit - at) >= section.endLength &&
            EqualBytes(at, reinterpret_cast<const uint8_t*>(section.end), section.endLength)) {
          end = at;
          break;
        }
        if (firstLine == nullptr && (at == textStart || at[-1] == '\n')) firstLine = at;
      }
    }
    if (end == nullptr) return false;
    const uint8_t* text = start + section.startLength;
    // A text ends two bytes (the writer's CR LF) before its end marker. A hand-edited text of
    // one byte directly before the marker has no such line break; it reads as empty rather
    // than with a length below 0 (the writer never makes this shape).
    const ptrdiff_t distance = end - text;
    const uint32_t length = distance >= 2 ? static_cast<uint32_t>(distance - 2) : 0;
    *texts[s] = const_cast<char*>(reinterpret_cast<const char*>(text));
    *lengths[s] = length;
    // As TextHoldsMarkerLine: the line's marker start lies wholly inside the text.
    markerLine =
        markerLine || (firstLine != nullptr && firstLine + kMarkerStartLength <= text + length);
    from = end + (s < 2 ? kSkipToStart[s + 1] : kSkipToMark);
  }
  item->markerLines = markerLine ? kHoldsMarkerLine : kNoMarkerLine;
  *next = from;
  return true;
}

// How a run of the parse over part of an image ended.
enum class PartEnd { kAtStop, kElsewhere };

// The records from the mark at from, as the whole load reads them, up to the mark stop (nullptr:
// to the end), into out (room for room records): their texts noted, but no byte of the image
// changed, so that a part that began in the wrong place changes nothing. Nothing at or behind
// stop + a mark's length is read. kAtStop when the next record begins exactly at stop (or, without
// a stop, when no mark follows); kElsewhere for anything the whole load would read differently from
// here (a record that runs over stop, an incomplete one, more records than marks counted).
PartEnd ParseRecords(const uint8_t* from, const uint8_t* stop, const uint8_t* limit, DictItem* out,
                     uint32_t room, uint32_t* parsed) {
  // A record that reaches past stop fails the part in any case: the searches need not go on.
  if (stop != nullptr) limit = stop + kRecordMarkLength;
  const uint8_t* p = from;
  uint32_t done = 0;
  for (;;) {
    const uint8_t* mark = FindFirst(p, limit, kRecordMark, kRecordMarkLength);
    if (mark == nullptr || (stop != nullptr && mark >= stop)) {
      *parsed = done;
      return mark == stop ? PartEnd::kAtStop : PartEnd::kElsewhere;
    }
    if (done == room) return PartEnd::kElsewhere;
    DictItem item{};
    const uint8_t* next = nullptr;
    if (!ParseRecordAt(mark, limit, &item, &next)) return PartEnd::kElsewhere;
    out[done++] = item;
    p = next;
  }
}

uint32_t partsWanted = 0;  // 0: by the size and the processors

constexpr uint64_t kBytesPerPart = 4 << 20;

}  // namespace

namespace dict_internal {

void SetTxtParseParts(uint32_t parts) {
  partsWanted = parts;
}

}  // namespace dict_internal

namespace {

// The parts the records of an image of size bytes are cut into.
uint32_t ParseParts(uint64_t size) {
  if (partsWanted != 0) return partsWanted;
  if (size < 2 * kBytesPerPart) return 1;
  return static_cast<uint32_t>(
      std::clamp<uint64_t>(size / kBytesPerPart, 1, plat::UsableProcessors()));
}

}  // namespace

uint32_t HMRStringDict::LoadImage(ByteBlock image, uint32_t size) {
  MarkParts marks;
  if (CountInParts(image.get(), size, &marks)) {
    return LoadImage(std::move(image), size, marks.whole, &marks);
  }
  RecordMarkCounter counter(image.get());
  return LoadImage(std::move(image), size, counter, nullptr);
}

uint32_t HMRStringDict::LoadImage(ByteBlock image, uint32_t size, RecordMarkCounter& counter,
                                  const MarkParts* marks) {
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
  lfOnlyMarkerLine = counter.LfOnlyMarkerLine();
  if (limit < base + size) {
    // Rare, and on the way to a warning: the marks behind it are counted only now.
    zeroByteOffset = limit - base;
    for (const uint8_t* p = limit + 1;; p += kRecordMarkLength) {
      p = FindBytes(p, base + size, kRecordMark, kRecordMarkLength);
      if (p == nullptr) break;
      ++recordsBehindZeroByte;
    }
  }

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

  if (marks != nullptr && ParseInParts(base, limit, count, *marks)) return itemCount;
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
    const uint8_t* next = nullptr;
    if (!ParseRecordAt(mark, limit, &item, &next)) {
      // An incomplete record ends the load: what was read stays, everything from here on
      // reads as empty, and itemCount keeps the number of marks counted. The texts of the
      // record read before its damage stay, ended as the others.
      if (item.eng != nullptr) item.eng[item.engLength] = 0;
      if (item.chi != nullptr) item.chi[item.chiLength] = 0;
      for (uint32_t k = i; k < count; ++k) {
        DictItem& rest = itemTable[k];
        for (char** t : {&rest.eng, &rest.chi, &rest.remark}) {
          if (*t == nullptr) *t = EmptyText();
        }
      }
      return 0;
    }
    // The image is the load's own: each text ends with a zero byte, over the CR before its end
    // marker, which no later search reads.
    item.eng[item.engLength] = 0;
    item.chi[item.chiLength] = 0;
    item.remark[item.remarkLength] = 0;
    ++i;
    p = next;
  }
}

namespace {

// The parts an image of size bytes is read and counted in: cuts on 16-byte steps from the image's
// start, as the counting pass steps, each part but the last followed by the 29 bytes a mark
// that begins in it may reach into. Empty where one pass is to do it.
std::vector<uint32_t> PartCuts(uint32_t size) {
  std::vector<uint32_t> cuts;
#if defined(__SSE2__)
  const uint32_t wanted = ParseParts(size);
  if (wanted < 2) return cuts;
  cuts.push_back(0);
  for (uint32_t k = 1; k < wanted; ++k) {
    const auto cut = static_cast<uint32_t>(uint64_t{size} * k / wanted) & ~15u;
    if (cut > cuts.back() && uint64_t{cut} + 32 <= size) cuts.push_back(cut);
  }
  if (cuts.size() < 2) cuts.clear();
#else
  (void)size;
#endif
  return cuts;
}

}  // namespace

bool HMRStringDict::CountInParts(const uint8_t* base, uint32_t size, MarkParts* marks) {
  if (marks->cuts.empty()) marks->cuts = PartCuts(size);
  const auto parts = static_cast<uint32_t>(marks->cuts.size());
  if (parts < 2) return false;
  std::vector<RecordMarkCounter> counters;
  for (uint32_t k = 0; k < parts; ++k) counters.emplace_back(base, base + marks->cuts[k]);
  RunInParts(parts, [&](uint32_t k) {
    counters[k].Advance(k + 1 < parts ? base + marks->cuts[k + 1] + kRecordMarkLength + 14
                                      : base + size);
  });
  marks->counts.clear();
  for (const RecordMarkCounter& counter : counters) marks->counts.push_back(counter.Count());
  marks->whole = counters[0];
  for (uint32_t k = 1; k < parts; ++k) marks->whole.Follow(counters[k]);
  return true;
}

bool HMRStringDict::ParseInParts(uint8_t* base, const uint8_t* limit, uint32_t count,
                                 const MarkParts& marks) {
  // Each part holds the marks counted from its cut to the next, the first of them where its
  // records begin; a part without marks is no part. Its records go straight to their places in
  // the table: the marks before its first one, when every mark begins a record.
  struct Part {
    const uint8_t* start;
    uint32_t first;
    uint32_t room;
    uint32_t parsed = 0;
    PartEnd end = PartEnd::kElsewhere;
  };
  std::vector<Part> parts;
  uint64_t before = 0;
  for (size_t k = 0; k < marks.cuts.size() && before < count; ++k) {
    const uint8_t* cut = base + marks.cuts[k];
    if (cut >= limit) break;  // marks behind a zero byte are not read
    // The last part takes what the whole count has beyond the parts before (its tail and the
    // image's room are counted only at the end).
    const bool last = k + 1 == marks.cuts.size() || base + marks.cuts[k + 1] >= limit;
    const uint64_t room =
        last ? count - before : std::min<uint64_t>(marks.counts[k], count - before);
    if (room == 0) continue;
    const uint8_t* start = k == 0 ? base : FindBytes(cut, limit, kRecordMark, kRecordMarkLength);
    if (start == nullptr) return false;
    parts.push_back({start, static_cast<uint32_t>(before), static_cast<uint32_t>(room)});
    before += room;
    if (last) break;
  }
  if (parts.size() < 2 || before != count) return false;
  const auto n = static_cast<uint32_t>(parts.size());
  RunInParts(n, [&](uint32_t k) {
    Part& part = parts[k];
    part.end = ParseRecords(part.start, k + 1 < n ? parts[k + 1].start : nullptr, limit,
                            itemTable + part.first, part.room, &part.parsed);
  });
  // Anything a part read otherwise than the whole load would (it began inside a text, a record
  // is incomplete) leaves the load to the one pass, on an image none of this changed and a
  // table cleared again.
  for (const Part& part : parts) {
    if (part.end != PartEnd::kAtStop) {
      std::memset(static_cast<void*>(itemTable), 0, sizeof(DictItem) * size_t{count});
      return false;
    }
  }
  // A mark inside a text begins no record: the records behind it move up, and the spare places
  // at the end stay as the one pass leaves them (zero).
  uint32_t at = 0;
  for (Part& part : parts) {
    if (at != part.first) {
      std::memmove(static_cast<void*>(itemTable + at), itemTable + part.first,
                   sizeof(DictItem) * size_t{part.parsed});
    }
    part.first = at;
    at += part.parsed;
  }
  if (at != count) {
    std::memset(static_cast<void*>(itemTable + at), 0, sizeof(DictItem) * size_t{count - at});
  }
  RunInParts(n, [&](uint32_t k) {
    const Part& part = parts[k];
    for (DictItem* item = itemTable + part.first; item != itemTable + part.first + part.parsed;
         ++item) {
      item->eng[item->engLength] = 0;
      item->chi[item->chiLength] = 0;
      item->remark[item->remarkLength] = 0;
    }
  });
  itemCount = at;
  return true;
}

bool HMRStringDict::LoadInParts(ByteBlock& image, uint32_t size, uint32_t* loaded) {
  MarkParts marks;
  marks.cuts = PartCuts(size);
  const auto parts = static_cast<uint32_t>(marks.cuts.size());
  if (parts < 2) return false;
  constexpr uint32_t kLeastPart = 64;  // room for a part's first block and the 29 bytes behind it
  for (uint32_t k = 0; k < parts; ++k) {
    if ((k + 1 < parts ? marks.cuts[k + 1] : size) - marks.cuts[k] < kLeastPart) return false;
  }
  uint8_t* const base = image.get();
  // Each part read through a handle of its own, a piece at a time, its marks counted in each
  // piece while it is still in the cache; only its first block and the bytes that reach into the
  // next part are counted once every part is read.
  std::vector<uint8_t> read(parts, 0);
  std::vector<RecordMarkCounter> counters;
  for (uint32_t k = 0; k < parts; ++k) {
    counters.emplace_back(base, base + marks.cuts[k] + 16);
    counters.back().KeepAbove(base + marks.cuts[k]);
  }
  RunInParts(parts, [&](uint32_t k) {
    const uint32_t end = k + 1 < parts ? marks.cuts[k + 1] : size;
    const plat::FileHandle file =
        plat::OpenFile(filePath.c_str(), plat::kGenericRead, plat::kShareRead, plat::kOpenExisting,
                       plat::kAttributeNormal);
    if (file == plat::kInvalidHandle) return;
    constexpr uint32_t kPiece = 512 * 1024;
    uint32_t done = marks.cuts[k];
    if (SeekFile(file, done)) {
      while (done < end) {
        const uint32_t want = std::min(end - done, kPiece);
        uint32_t got = 0;
        if (!plat::ReadFile(file, base + done, want, &got) || got == 0) break;
        done += got;
        counters[k].Advance(base + done);
      }
    }
    plat::CloseHandle(file);
    read[k] = done == end;
  });
  // A read that fails or comes back short (the file changed under us) loads nothing.
  for (const uint8_t ok : read) {
    if (ok == 0) {
      *loaded = 0;
      return true;
    }
  }
  for (uint32_t k = 0; k < parts; ++k) {
    const uint8_t* const reach =
        k + 1 < parts ? base + marks.cuts[k + 1] + kRecordMarkLength + 14 : base + size;
    RecordMarkCounter part(base, base + marks.cuts[k]);
    part.Advance(base + marks.cuts[k] + 16 + kRecordMarkLength + 14);
    counters[k].Settle();
    counters[k].Advance(reach);
    part.Follow(counters[k]);
    marks.counts.push_back(part.Count());
    if (k == 0) {
      marks.whole = part;
    } else {
      marks.whole.Follow(part);
    }
  }
  *loaded = LoadImage(std::move(image), size, marks.whole, &marks);
  return true;
}

uint32_t HMRStringDict::LoadFromTXTFileA(const char* name) {
  if (name == nullptr) return 0;
  try {
    filePath = dict_internal::DictionaryPath(name);
    const int64_t size = FileSizeOf(filePath.c_str());
    if (size <= 0 || size > kDictFileLimit) return 0;

    Release();
    ByteBlock image = AllocBytes(static_cast<size_t>(size) + kImagePadding);
    if (!image) return 0;
    const auto total = static_cast<uint32_t>(size);
    uint32_t loaded = 0;
    if (LoadInParts(image, total, &loaded)) return loaded;
    // Read a piece at a time and count the record marks in each piece while it is still in
    // the cache: one pass less over the whole image from memory.
    const plat::FileHandle file =
        plat::OpenFile(filePath.c_str(), plat::kGenericRead, plat::kShareRead, plat::kOpenExisting,
                       plat::kAttributeNormal);
    if (file == plat::kInvalidHandle) return 0;
    RecordMarkCounter counter(image.get());
    constexpr uint32_t kPiece = 512 * 1024;
    uint32_t done = 0;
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
    return LoadImage(std::move(image), total, counter, nullptr);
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
