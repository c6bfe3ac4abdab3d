// The encoder of vcdiff.h. A translated game file is mostly its original: carried runs of the
// source (in place, or shifted where a rebuilt package moved its members), strings written anew
// between them, and zeros behind shorter strings. So the source is indexed once, by a hash of 16
// bytes at every 8th position, and each window of the target is walked: at a byte not yet
// covered it tries the source where the last carried run would continue, the index, the target
// already walked (a text translated the same way twice), and a run of one byte; a match found is
// grown both ways. Between two carried runs the short stretches both sides still share (the
// codes between two strings of a script, say) are found in a second, finer look at the two
// gaps. The instructions then take the code table's paired codes and the cheapest address mode.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#include "fileio/platform.h"
#include "patch/vcdiff.h"
#include "patch/vcdiff_codes.h"

namespace vcdiff {
namespace {

using namespace codes;

constexpr uint64_t kWindowSize = uint64_t{8} << 20;
constexpr uint64_t kMaxThreads = 4;
constexpr uint64_t kSourceStep = 8;   // the index holds every 8th position of the source
constexpr uint64_t kSourceKey = 16;   // of 16 bytes each
constexpr uint64_t kTargetKey = 8;    // the target's own index: every position walked, 8 bytes
constexpr int kMaxTargetBits = 20;    // a slot for every 8 bytes of a full window
constexpr uint64_t kMinCopy = 8;      // shorter carried bytes cost about as much as written ones
constexpr uint64_t kMinContinue = 5;  // where the last run would continue the address is cheap
constexpr uint64_t kMinRun = 6;
constexpr uint64_t kMinIsland = 6;    // shared inside the gap between two carried runs
constexpr uint64_t kMaxGap = 4096;    // gaps looked at more finely, each side
constexpr uint64_t kLazyBelow = 256;  // a shorter match is weighed against one a byte later
constexpr int kGapBits = 12;

uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

uint32_t Hash16(const uint8_t* p, int bits) {
  const uint64_t h = (Load64(p) * 0x9E3779B97F4A7C15ull) ^ (Load64(p + 8) * 0xC2B2AE3D27D4EB4Full);
  return static_cast<uint32_t>((h ^ (h >> 31)) * 0x9E3779B97F4A7C15ull >> (64 - bits));
}
uint32_t Hash8(const uint8_t* p, int bits) {
  return static_cast<uint32_t>((Load64(p) * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}
uint32_t Hash4(const uint8_t* p, int bits) {
  return (Load32(p) * 0x9E3779B1u) >> (32 - bits);
}

// How many bytes a and b share from their starts, at most max.
uint64_t MatchLength(const uint8_t* a, const uint8_t* b, uint64_t max) {
  uint64_t n = 0;
  if constexpr (std::endian::native == std::endian::little) {
    while (n + 8 <= max) {
      const uint64_t diff = Load64(a + n) ^ Load64(b + n);
      if (diff != 0) return n + static_cast<uint64_t>(std::countr_zero(diff)) / 8;
      n += 8;
    }
  }
  while (n < max && a[n] == b[n]) ++n;
  return n;
}

// What the target is made of: written bytes (ADD, from the target), one byte repeated (RUN, the
// byte at from in the target), or a COPY from the source or from the target (at from).
struct Op {
  uint64_t from = 0;
  uint32_t size = 0;  // within a window
  uint8_t kind = kAdd;
  bool fromTarget = false;
};

// Two places a bucket: the first position that hashed there and the last, so a file carried
// whole finds its bytes where they were and a repeated stretch its latest copy too. A bucket for
// every 16 to 32 bytes of the source: the index takes at most half the source's size, and a
// carried run whose sample was pushed out is still found at one of its other samples.
class SourceIndex {
 public:
  void Build(std::span<const uint8_t> source) {
    if (source.size() < kSourceKey) return;
    const uint64_t entries = source.size() / kSourceStep / 2;
    bits_ = std::clamp(static_cast<int>(std::bit_width(entries)) - 1, 10, 29);
    slots_.assign(size_t{2} << bits_, 0);
    for (uint64_t p = 0; p + kSourceKey <= source.size(); p += kSourceStep) {
      uint32_t* bucket = &slots_[size_t{2} * Hash16(source.data() + p, bits_)];
      bucket[bucket[0] == 0 ? 0 : 1] = static_cast<uint32_t>(p + 1);
    }
  }
  // Up to two positions of the source whose 16 bytes may be those at p; ~0 for none.
  std::array<uint64_t, 2> Find(const uint8_t* p) const {
    if (slots_.empty()) return {~uint64_t{0}, ~uint64_t{0}};
    const uint32_t* bucket = &slots_[size_t{2} * Hash16(p, bits_)];
    return {uint64_t{bucket[0]} - 1, uint64_t{bucket[1]} - 1};
  }

 private:
  std::vector<uint32_t> slots_;
  int bits_ = 0;
};

struct Candidate {
  uint8_t kind = kNoop;
  bool fromTarget = false;
  uint64_t start = 0;  // in the target
  uint64_t size = 0;
  uint64_t from = 0;
};

class WindowMatcher {
 public:
  WindowMatcher(std::span<const uint8_t> source, std::span<const uint8_t> target,
                const SourceIndex& index)
      : s_(source.data()), sSize_(source.size()), t_(target.data()), index_(index) {
    gap_.resize(size_t{1} << kGapBits);
  }

  void Match(uint64_t begin, uint64_t end, std::vector<Op>* ops);

 private:
  // The best match at i of the window being matched.
  Candidate Search(uint64_t i) const;
  void Written(uint64_t from, uint64_t to, std::vector<Op>* ops);
  void Refine(uint64_t tBegin, uint64_t tEnd, uint64_t sBegin, uint64_t sEnd, std::vector<Op>* ops);

  const uint8_t* s_;
  uint64_t sSize_;
  const uint8_t* t_;
  const SourceIndex& index_;
  std::vector<uint32_t> targetSlots_;
  int targetBits_ = 0;
  uint64_t begin_ = 0, end_ = 0;  // the window being matched
  uint64_t written_ = 0;          // the written bytes not yet given to an ADD start here
  bool carried_ = false;          // a COPY from the source was the last one
  uint64_t carriedEnd_ = 0, carriedSource_ = 0;  // where it ended, in the target and the source
  struct GapSlot {
    uint64_t generation = 0;
    uint64_t position = 0;
  };
  std::vector<GapSlot> gap_;
  uint64_t generation_ = 0;
};

void WindowMatcher::Written(uint64_t from, uint64_t to, std::vector<Op>* ops) {
  if (to > from) ops->push_back({from, static_cast<uint32_t>(to - from), kAdd, false});
}

Candidate WindowMatcher::Search(uint64_t i) const {
  const uint64_t max = end_ - i;
  Candidate best;
  // One byte repeated (zeros behind a shorter string): as a COPY of the byte before where that
  // is the same byte (two bytes of code and address where it is short), else as a RUN.
  if (t_[i] == t_[i + 1]) {
    uint64_t run = 2;
    while (run < max && t_[i + run] == t_[i]) ++run;
    if (i > begin_ && t_[i - 1] == t_[i] && run >= kMinContinue - 1)
      best = {kCopy, true, i, run, i - 1};
    else if (run >= kMinRun)
      best = {kRun, false, i, run, i};
  }
  // The source where the last carried run would continue (a string rewritten in place).
  uint64_t continued = ~uint64_t{0};
  if (carried_) {
    continued = carriedSource_ + (i - carriedEnd_);
    if (continued < sSize_) {
      const uint64_t n = MatchLength(t_ + i, s_ + continued, std::min(max, sSize_ - continued));
      if (n >= kMinContinue && n > best.size) best = {kCopy, false, i, n, continued};
    }
  }
  // The source index.
  if (max >= kSourceKey) {
    for (const uint64_t s : index_.Find(t_ + i)) {
      if (s >= sSize_ || s == continued) continue;
      uint64_t n = MatchLength(t_ + i, s_ + s, std::min(max, sSize_ - s));
      if (n >= kSourceKey) {
        uint64_t back = 0;
        while (back < i - written_ && back < s && t_[i - back - 1] == s_[s - back - 1]) ++back;
        n += back;
        if (n >= kMinCopy && n > best.size) best = {kCopy, false, i - back, n, s - back};
      }
    }
  }
  // The target already walked.
  if (max >= kTargetKey) {
    const uint32_t slot = targetSlots_[Hash8(t_ + i, targetBits_)];
    if (slot != 0) {
      const uint64_t c = begin_ + slot - 1;
      uint64_t n = MatchLength(t_ + i, t_ + c, max);
      if (n >= kMinCopy) {
        uint64_t back = 0;
        while (back < i - written_ && back < c - begin_ && t_[i - back - 1] == t_[c - back - 1])
          ++back;
        n += back;
        if (n > best.size + 2) best = {kCopy, true, i - back, n, c - back};
      }
    }
  }
  return best;
}

void WindowMatcher::Match(uint64_t begin, uint64_t end, std::vector<Op>* ops) {
  // A small window (most files) clears a small table.
  targetBits_ = std::clamp(static_cast<int>(std::bit_width((end - begin) / 8)), 8, kMaxTargetBits);
  targetSlots_.assign(size_t{1} << targetBits_, 0);
  begin_ = begin;
  end_ = end;
  written_ = begin;
  carried_ = false;
  uint64_t i = begin;
  const auto walked = [&](uint64_t at) {
    if (end - at >= kTargetKey)
      targetSlots_[Hash8(t_ + at, targetBits_)] = static_cast<uint32_t>(at - begin + 1);
  };
  while (i + kMinContinue <= end) {
    const Candidate best = Search(i);
    if (best.kind == kNoop) {
      walked(i++);
      continue;
    }
    // A match that begins a byte later and reaches further is the better one (the zeros behind
    // a string rather than the string's last byte and part of them).
    if (best.size < kLazyBelow && i + 1 + kMinContinue <= end) {
      const Candidate later = Search(i + 1);
      if (later.kind != kNoop && later.size > best.size + 1 &&
          later.start + later.size > best.start + best.size) {
        walked(i++);
        continue;
      }
    }
    // Written bytes between two carried runs: what the two gaps still share. A source gap much
    // longer than the written one is left alone, so the finer look costs a few times the
    // target's size at most, whatever the file.
    const uint64_t writtenGap = best.start - written_;
    if (best.kind == kCopy && !best.fromTarget && carried_ && written_ == carriedEnd_ &&
        best.start > written_ && writtenGap <= kMaxGap && best.from >= carriedSource_ &&
        best.from - carriedSource_ <= std::min(kMaxGap, 4 * writtenGap + 64)) {
      Refine(written_, best.start, carriedSource_, best.from, ops);
    } else {
      Written(written_, best.start, ops);
    }
    ops->push_back({best.from, static_cast<uint32_t>(best.size), best.kind, best.fromTarget});
    i = best.start + best.size;
    written_ = i;
    if (best.kind == kCopy && !best.fromTarget) {
      carried_ = true;
      carriedEnd_ = i;
      carriedSource_ = best.from + best.size;
    }
  }
  Written(written_, end, ops);
}

void WindowMatcher::Refine(uint64_t tBegin, uint64_t tEnd, uint64_t sBegin, uint64_t sEnd,
                           std::vector<Op>* ops) {
  ++generation_;
  const int bits = kGapBits;
  for (uint64_t k = sBegin; k + 4 <= sEnd; ++k) gap_[Hash4(s_ + k, bits)] = {generation_, k};
  uint64_t written = tBegin;
  uint64_t j = tBegin;
  while (j + kMinIsland <= tEnd) {
    const GapSlot& slot = gap_[Hash4(t_ + j, bits)];
    if (slot.generation == generation_) {
      const uint64_t s = slot.position;
      const uint64_t n = MatchLength(t_ + j, s_ + s, std::min(tEnd - j, sEnd - s));
      if (n >= kMinIsland) {
        Written(written, j, ops);
        ops->push_back({s, static_cast<uint32_t>(n), kCopy, false});
        j += n;
        written = j;
        continue;
      }
    }
    ++j;
  }
  Written(written, tEnd, ops);
}

// The bytes an address takes in each mode, and the cheapest.
struct Address {
  uint8_t mode = kModeSelf;
  uint64_t value = 0;  // the integer, or the byte for a same mode
};

Address ChooseAddress(const AddressCache& cache, uint64_t address, uint64_t here) {
  const size_t sameSlot = address % cache.same.size();
  if (cache.same[sameSlot] == address)
    return {static_cast<uint8_t>(2 + kNearSize + sameSlot / 256), sameSlot % 256};
  Address best{kModeSelf, address};
  size_t bestLength = IntegerLength(address);
  const auto consider = [&](uint8_t mode, uint64_t value) {
    const size_t length = IntegerLength(value);
    if (length < bestLength) {
      best = {mode, value};
      bestLength = length;
    }
  };
  consider(kModeHere, here - address);
  for (uint32_t k = 0; k < kNearSize; ++k)
    if (address >= cache.near[k]) consider(static_cast<uint8_t>(2 + k), address - cache.near[k]);
  return best;
}

void PutAddress(const Address& address, std::vector<uint8_t>* out) {
  if (address.mode >= 2 + kNearSize)
    out->push_back(static_cast<uint8_t>(address.value));
  else
    PutInteger(address.value, out);
}

// The window's bytes from its ops.
void WriteWindow(std::span<const uint8_t> target, uint64_t begin, uint64_t end,
                 const std::vector<Op>& ops, std::vector<uint8_t>* out) {
  uint64_t low = ~uint64_t{0}, high = 0;
  for (const Op& op : ops) {
    if (op.kind == kCopy && !op.fromTarget) {
      low = std::min(low, op.from);
      high = std::max(high, op.from + op.size);
    }
  }
  const uint64_t segmentLength = high > low ? high - low : 0;
  std::vector<uint8_t> data, inst, addr;
  AddressCache cache;
  uint64_t pos = 0;  // in the window
  const auto addressOf = [&](const Op& op) {
    const uint64_t u = op.fromTarget ? segmentLength + (op.from - begin) : op.from - low;
    return u;
  };
  const auto putData = [&](uint64_t at, uint64_t size) {
    data.insert(data.end(), target.data() + at, target.data() + at + size);
  };
  for (size_t k = 0; k < ops.size(); ++k) {
    const Op& op = ops[k];
    const Op* next = k + 1 < ops.size() ? &ops[k + 1] : nullptr;
    if (op.kind == kAdd) {
      if (next && next->kind == kCopy && op.size <= 4) {
        const uint64_t u = addressOf(*next);
        const Address a = ChooseAddress(cache, u, segmentLength + pos + op.size);
        const uint8_t code = AddCopyCode(op.size, next->size, a.mode);
        if (code != 0) {
          inst.push_back(code);
          putData(op.from, op.size);
          PutAddress(a, &addr);
          cache.Update(u);
          pos += op.size + next->size;
          ++k;
          continue;
        }
      }
      inst.push_back(AddCode(op.size));
      if (op.size > 17) PutInteger(op.size, &inst);
      putData(op.from, op.size);
    } else if (op.kind == kRun) {
      inst.push_back(kRunCode);
      PutInteger(op.size, &inst);
      data.push_back(target[op.from]);
    } else {
      const uint64_t u = addressOf(op);
      const Address a = ChooseAddress(cache, u, segmentLength + pos);
      PutAddress(a, &addr);
      cache.Update(u);
      const uint8_t pair =
          next && next->kind == kAdd ? CopyAddCode(op.size, a.mode, next->size) : uint8_t{0};
      if (pair != 0) {
        inst.push_back(pair);
        putData(next->from, 1);
        pos += op.size + 1;
        ++k;
        continue;
      }
      inst.push_back(CopyCode(op.size, a.mode));
      if (op.size < 4 || op.size > 18) PutInteger(op.size, &inst);
    }
    pos += op.size;
  }

  std::vector<uint8_t> body;
  PutInteger(end - begin, &body);
  body.push_back(0);  // no section is compressed
  PutInteger(data.size(), &body);
  PutInteger(inst.size(), &body);
  PutInteger(addr.size(), &body);
  const uint32_t adler = Adler32Of(target.data() + begin, end - begin);
  for (int shift = 24; shift >= 0; shift -= 8) body.push_back(static_cast<uint8_t>(adler >> shift));
  out->push_back(static_cast<uint8_t>((segmentLength != 0 ? kSource : 0) | kAdler32));
  if (segmentLength != 0) {
    PutInteger(segmentLength, out);
    PutInteger(low, out);
  }
  PutInteger(body.size() + data.size() + inst.size() + addr.size(), out);
  out->insert(out->end(), body.begin(), body.end());
  out->insert(out->end(), data.begin(), data.end());
  out->insert(out->end(), inst.begin(), inst.end());
  out->insert(out->end(), addr.begin(), addr.end());
}

}  // namespace

bool Encode(std::span<const uint8_t> source, std::span<const uint8_t> target,
            std::vector<uint8_t>* delta) {
  try {
    delta->assign(std::begin(kMagic), std::end(kMagic));
    delta->push_back(0);  // no secondary compressor, code table or application header
    SourceIndex index;
    index.Build(source);

    // An empty target still gets its one empty window: xdelta3 refuses a delta without any.
    const uint64_t windows = std::max<uint64_t>(1, (target.size() + kWindowSize - 1) / kWindowSize);
    std::vector<std::vector<uint8_t>> encoded(windows);
    std::atomic<uint64_t> nextWindow{0};
    std::atomic<bool> failed{false};
    const auto work = [&] {
      try {
        WindowMatcher matcher(source, target, index);
        std::vector<Op> ops;
        for (uint64_t w; (w = nextWindow.fetch_add(1)) < windows && !failed;) {
          const uint64_t begin = w * kWindowSize;
          const uint64_t end = std::min<uint64_t>(begin + kWindowSize, target.size());
          ops.clear();
          matcher.Match(begin, end, &ops);
          WriteWindow(target, begin, end, ops, &encoded[w]);
        }
      } catch (const std::bad_alloc&) {
        failed = true;
      }
    };
    std::vector<std::thread> threads;
    // Four threads bring a large file's time under a second; more would add their tables' memory
    // for little.
    const uint64_t wanted = std::min<uint64_t>({plat::UsableProcessors(), kMaxThreads, windows});
    for (uint64_t k = 1; k < wanted; ++k) {
      try {
        threads.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // no more threads: the rest on this one, to the same bytes
      }
    }
    work();
    for (std::thread& thread : threads) thread.join();
    if (failed) return false;
    for (const std::vector<uint8_t>& window : encoded)
      delta->insert(delta->end(), window.begin(), window.end());
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace vcdiff
