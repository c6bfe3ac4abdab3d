#include "formats/offsets/offset_inject.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "dict/string_dict.h"
#include "fileio/file_image.h"
#include "fileio/worker_pool.h"
#include "inject/lookup_batch.h"
#include "inject/patch_in_parts.h"
#include "inject/string_groups.h"

namespace {

const char* ChiOf(const DictItem& item) {
  return item.chi != nullptr ? item.chi : "";
}

// Patches one slot's string with the entry found for it (none: nothing to do). True when the
// translation was refused as too long.
bool PatchSlot(char* text, uint64_t pos, const DictItem* item, uint64_t room, LogSink& log) {
  if (item == nullptr) return false;
  const size_t length = std::strlen(text);
  const uint32_t chiLength = item->chiLength;
  if (chiLength <= length) {
    // The old bytes behind a shorter translation become zeros, up to the old terminator.
    std::memcpy(text, ChiOf(*item), chiLength);
    std::memset(text + chiLength, 0, length - chiLength);
    return false;
  }
  // A longer one runs over the old terminator, so it brings its own, inside the slot.
  if (uint64_t{chiLength} + 1 > room) {
    log.Refused({text, static_cast<uint32_t>(length), pos, std::max<uint64_t>(length, room - 1),
                 ChiOf(*item), chiLength});
    return true;
  }
  std::memcpy(text, ChiOf(*item), chiLength);
  text[chiLength] = '\0';
  return false;
}

// Patches one packed string with the translation found for it. True when it was refused as too
// long.
bool PatchPacked(uint8_t* image, uint32_t size, uint64_t pos, uint64_t stringLength, uint64_t room,
                 const char* chi, uint32_t chiLength, LogSink& log) {
  char* text = reinterpret_cast<char*>(image + pos);
  // Up to the string's length the zero lands at the latest on the old terminator; beyond it
  // the zero itself needs a byte of the room, inside the file.
  const uint64_t fileRoom = std::min<uint64_t>(room, size - pos);
  if (chiLength <= stringLength || uint64_t{chiLength} + 1 <= fileRoom) {
    std::memcpy(text, chi, chiLength);
    if (pos + chiLength < size) text[chiLength] = '\0';
    return false;
  }
  log.Refused({text, static_cast<uint32_t>(stringLength), pos, std::max(stringLength, fileRoom - 1),
               chi, chiLength});
  return true;
}

}  // namespace

namespace {

// The slots from firstSlot up to endSlot (or the end of the file) of command 6's walk.
InjectCounts PatchStrideRange(uint8_t* image, uint32_t size, uint32_t stride, uint32_t start,
                              uint64_t firstSlot, uint64_t endSlot, const HMRStringDict& dict,
                              LogSink& log) {
  const uint64_t slots = firstSlot < endSlot
                             ? std::min<uint64_t>(endSlot - firstSlot, uint64_t{size} / stride + 1)
                             : 0;
  LookupBatch batch(LookupBatch::LargeFor(slots));
  std::vector<uint64_t> positions(batch.Capacity());
  PatchTally tally(dict);
  auto patchBatch = [&]() {
    batch.LookUp(dict);
    for (uint32_t k = 0; k < batch.Count(); ++k) {
      const uint64_t pos = positions[k];
      const DictItem* item = batch.Item(k);
      tally.Count(item, PatchSlot(reinterpret_cast<char*>(image + pos), pos, item,
                                  std::min<uint64_t>(stride, size - pos), log));
    }
    batch.Clear();
  };
  // 64-bit, so that neither the walked distance nor the position wraps back into the file.
  for (uint64_t slot = firstSlot; slot < endSlot; ++slot) {
    const uint64_t walked = slot * stride;
    if (walked >= size) break;
    const uint64_t pos = uint64_t{start} + walked;
    if (pos >= size) break;  // nothing written out there reaches the output, and it only grows
    const char* text = reinterpret_cast<const char*>(image + pos);
    const size_t length = std::strlen(text);
    positions[batch.Count()] = pos;
    batch.Add(text, static_cast<uint32_t>(length));
    // A string longer than its slot may be patched into the next slots: the strings there are
    // looked up only after it.
    if (batch.Full() || length > stride) patchBatch();
  }
  if (batch.Count() != 0) patchBatch();
  return CountsOf(batch, tally);
}

// The first slot from the one at or past split on whose byte before it is a zero: no string of
// an earlier slot reaches it, and no patch of one writes there, so the slots before and after it
// can be patched apart. UINT64_MAX when there is none.
uint64_t StrideSplitSlot(const uint8_t* image, uint32_t size, uint32_t stride, uint32_t start,
                         uint64_t split) {
  uint64_t slot = split > start ? (split - start + stride - 1) / stride : 0;
  for (slot = std::max<uint64_t>(slot, 1);; ++slot) {
    const uint64_t walked = slot * stride;
    const uint64_t pos = uint64_t{start} + walked;
    if (walked >= size || pos >= size) return UINT64_MAX;
    if (image[pos - 1] == 0) return slot;
  }
}

}  // namespace

InjectCounts PatchStrideText(uint8_t* image, uint32_t size, uint32_t stride, uint32_t start,
                             const HMRStringDict& dict, LogSink& log) {
  if (stride == 0) return {};
  if (const uint32_t parts = PatchPartsFor(size > start ? size - start : 0); parts > 1) {
    return PatchStrideTextInParts(image, size, stride, start, dict, log,
                                  EvenSplits(start, size, parts));
  }
  return PatchStrideRange(image, size, stride, start, 0, UINT64_MAX, dict, log);
}

InjectCounts PatchStrideTextInParts(uint8_t* image, uint32_t size, uint32_t stride, uint32_t start,
                                    const HMRStringDict& dict, LogSink& log,
                                    const std::vector<uint64_t>& splits) {
  if (stride == 0) return {};
  // The first slot of each part; a part ends where the next begins.
  std::vector<uint64_t> firstSlots{0};
  for (const uint64_t split : splits) {
    firstSlots.push_back(
        std::max(firstSlots.back(), StrideSplitSlot(image, size, stride, start, split)));
  }
  firstSlots.push_back(UINT64_MAX);
  return PatchInParts(dict, log, static_cast<uint32_t>(splits.size() + 1),
                      [&](uint32_t part, LogSink& partLog) {
                        return PatchStrideRange(image, size, stride, start, firstSlots[part],
                                                firstSlots[part + 1], dict, partLog);
                      });
}

StringGroups WalkPackedText(const uint8_t* image, uint32_t size, uint32_t start, uint32_t length,
                            bool align, const std::atomic<bool>* stop) {
  // start + length may pass 4 GiB; the walk never leaves the file.
  const uint64_t end = std::min<uint64_t>(uint64_t{start} + length, size);
  // Room for strings of 16 bytes on average with their terminators, which is short for text; a
  // file of shorter ones makes the tables grow. (Room for the most a file can hold, a string in
  // every two bytes, would have the system set aside several times the file's size.)
  StringGroups walk(end > start ? (end - start) / 16 + 64 : 0);
  uint64_t pos = start;
  uint32_t walked = 0;
  while (pos < end) {
    if (image[pos] == 0) {
      ++pos;
      continue;
    }
    if (++walked % kStopLooks == 0 && stop != nullptr && *stop) {
      // Past the middle, the rest of the walk costs less than it took to come here, which
      // the grouped lookups after it win back.
      if ((pos - start) * 2 < end - start) return StringGroups(0);
      stop = nullptr;
    }
    uint64_t hash;
    const uint32_t stringLength = MeasureString(image + pos, size - pos, &hash);
    walk.Add(static_cast<uint32_t>(pos), stringLength, hash);
    // With alignment the next string begins at the next 4-byte boundary from this one's start.
    pos += PackedSpan(stringLength, align);
  }
  walk.Finish();
  return walk;
}

namespace {

// The strings first to last of the walk. A patch writes only inside its own string's room (a
// zero at the room's end lands on the old terminator), where no later string lies: every string
// is still as the walk found it when its turn comes.
InjectCounts PatchPackedStrings(uint8_t* image, uint32_t size, bool align, const StringGroups& walk,
                                uint32_t first, uint32_t last, const HMRStringDict& dict,
                                LogSink& log) {
  InjectCounts counts;
  uint32_t found = 0;
  const DictItem* items = dict.ItemTable();
  for (uint32_t k = first; k < last; ++k) {
    const uint64_t pos = walk.Position(k);
    const char* text = reinterpret_cast<const char*>(image + pos);
    const uint64_t stringLength = std::strlen(text);
    const StringGroups::Found entry =
        walk.Entry(k, image, text, static_cast<uint32_t>(stringLength));
    if (entry.item == nullptr) continue;
    ++found;
    const auto index = static_cast<uint32_t>(entry.item - items);
    // An entry that a damaged record left with a marker line in a text is never used.
    if (entry.damaged) {
      counts.damagedEntries.push_back(index);
      continue;
    }
    if (PatchPacked(image, size, pos, stringLength, PackedSpan(stringLength, align), entry.chi,
                    entry.chiLength, log)) {
      ++counts.tooLong;
    } else if (entry.chiLength == 0) {
      ++counts.blanked;
    } else if (entry.utf8) {
      counts.utf8Entries.push_back(index);
    }
  }
  counts.lookedUp = last - first;
  counts.notFound = counts.lookedUp - found;
  counts.damaged = static_cast<uint32_t>(counts.damagedEntries.size());
  counts.translated = found - counts.tooLong - counts.blanked - counts.damaged;
  SortOnce(&counts.damagedEntries);
  SortOnce(&counts.utf8Entries);
  return counts;
}

}  // namespace

InjectCounts PatchPackedWalk(uint8_t* image, uint32_t size, bool align, StringGroups& walk,
                             const HMRStringDict& dict, LogSink& log,
                             const std::vector<uint64_t>& splits) {
  walk.LookUp(image, dict);
  const uint32_t strings = walk.Strings();
  // The first string of each part: the strings that begin before a split, and the others; their
  // rooms do not meet.
  std::vector<uint32_t> firsts{0};
  for (const uint64_t split : splits) {
    uint64_t first = 0;
    for (uint64_t step = uint64_t{1} << 32; step != 0; step >>= 1) {
      if (first + step <= strings &&
          walk.Position(static_cast<uint32_t>(first + step - 1)) < split) {
        first += step;
      }
    }
    firsts.push_back(std::max(firsts.back(), static_cast<uint32_t>(first)));
  }
  firsts.push_back(strings);
  return PatchInParts(dict, log, static_cast<uint32_t>(splits.size() + 1),
                      [&](uint32_t part, LogSink& partLog) {
                        return PatchPackedStrings(image, size, align, walk, firsts[part],
                                                  firsts[part + 1], dict, partLog);
                      });
}

namespace {

// The strings of command 8's walk that begin in [from, to), looked up a batch at a time as the
// walk goes.
InjectCounts PatchPackedRange(uint8_t* image, uint32_t size, uint64_t from, uint64_t to, bool align,
                              const HMRStringDict& dict, LogSink& log) {
  // A patch writes only inside its own string's room, where no later string lies: any run of
  // strings can be looked up together.
  struct Found {
    uint64_t pos;
    uint64_t stringLength;
  };
  // A string takes at least two bytes with its terminator.
  LookupBatch batch(LookupBatch::LargeFor(to > from ? (to - from + 1) / 2 : 0));
  std::vector<Found> found(batch.Capacity());
  PatchTally tally(dict);
  auto patchBatch = [&]() {
    batch.LookUp(dict);
    for (uint32_t k = 0; k < batch.Count(); ++k) {
      const DictItem* item = batch.Item(k);
      const uint64_t stringLength = found[k].stringLength;
      tally.Count(item, item != nullptr && PatchPacked(image, size, found[k].pos, stringLength,
                                                       PackedSpan(stringLength, align),
                                                       ChiOf(*item), item->chiLength, log));
    }
    batch.Clear();
  };
  uint64_t pos = from;
  while (pos < to) {
    if (image[pos] == 0) {
      ++pos;
      continue;
    }
    const char* text = reinterpret_cast<const char*>(image + pos);
    const uint64_t stringLength = std::strlen(text);
    found[batch.Count()] = {pos, stringLength};
    batch.Add(text, static_cast<uint32_t>(stringLength));
    if (batch.Full()) patchBatch();
    pos += PackedSpan(stringLength, align);
  }
  if (batch.Count() != 0) patchBatch();
  return CountsOf(batch, tally);
}

// The cuts of a packed walk over [start, end) into parts; none: one part.
std::vector<uint64_t> PackedSplits(uint64_t start, uint64_t end) {
  return EvenSplits(start, end, PatchPartsFor(end > start ? end - start : 0));
}

// One step of command 8's walk from pos < size.
uint64_t PackedStep(const uint8_t* image, uint64_t pos, bool align) {
  if (image[pos] == 0) return pos + 1;
  return pos + PackedSpan(std::strlen(reinterpret_cast<const char*>(image + pos)), align);
}

// The first place at or past each split (ascending) that the walk from start reaches (end when
// none): the strings before it lie wholly before it, so the walk can be patched in parts from
// there. Walked from start alone this is a pass over the file on one core (a quarter of command
// 8's run at all cores), so each stretch between two splits is walked on a core of its own from
// where it begins, as if the walk began there. Where the walk from start comes in, it is stepped
// on until it lands on a place that stretch's walk reached too: from there on the two are one
// walk, which leaves the stretch where the stretch's own did. Strings out of step with the
// stretch's walk (aligned ones after an odd place) are only walked again on one core.
std::vector<uint64_t> PackedSplitPlaces(const uint8_t* image, uint64_t start, uint64_t end,
                                        bool align, const std::vector<uint64_t>& splits) {
  const auto stretches = static_cast<uint32_t>(splits.size());
  auto beginOf = [&](uint32_t k) { return k == 0 ? start : std::max(start, splits[k - 1]); };
  std::vector<uint64_t> exits(stretches);
  RunInParts(stretches, [&](uint32_t k) {
    uint64_t pos = beginOf(k);
    while (pos < end && pos < splits[k]) pos = PackedStep(image, pos, align);
    exits[k] = pos;
  });
  std::vector<uint64_t> places;
  uint64_t pos = start;
  for (uint32_t k = 0; k < stretches; ++k) {
    uint64_t own = beginOf(k);
    while (pos < end && pos < splits[k]) {
      if (own < pos) {
        own = PackedStep(image, own, align);
      } else if (own == pos) {
        pos = exits[k];
        break;
      } else {
        pos = PackedStep(image, pos, align);
      }
    }
    places.push_back(std::min(pos, end));
  }
  return places;
}

}  // namespace

InjectCounts PatchPackedText(uint8_t* image, uint32_t size, uint32_t start, uint32_t length,
                             bool align, const HMRStringDict& dict, LogSink& log) {
  // start + length may pass 4 GiB; the walk never leaves the file.
  const uint64_t end = std::min<uint64_t>(uint64_t{start} + length, size);
  if (const std::vector<uint64_t> splits = PackedSplits(start, end); !splits.empty()) {
    return PatchPackedTextInParts(image, size, start, length, align, dict, log, splits);
  }
  return PatchPackedRange(image, size, start, end, align, dict, log);
}

InjectCounts PatchPackedTextInParts(uint8_t* image, uint32_t size, uint32_t start, uint32_t length,
                                    bool align, const HMRStringDict& dict, LogSink& log,
                                    const std::vector<uint64_t>& splits) {
  const uint64_t end = std::min<uint64_t>(uint64_t{start} + length, size);
  std::vector<uint64_t> places = PackedSplitPlaces(image, start, end, align, splits);
  places.insert(places.begin(), start);
  places.push_back(end);
  return PatchInParts(
      dict, log, static_cast<uint32_t>(splits.size() + 1), [&](uint32_t part, LogSink& partLog) {
        return PatchPackedRange(image, size, places[part], std::max(places[part], places[part + 1]),
                                align, dict, partLog);
      });
}

InjectResult InjectStrideText(const char* gamePath, uint32_t stride, uint32_t start,
                              const char* dictPath, const char* outputPath, Reporter& report) {
  if (stride == 0) return {};  // the walk would never move on
  return RunInjection(gamePath, dictPath, outputPath, report,
                      [&](uint8_t* image, uint32_t size, const HMRStringDict& dict, LogSink& log) {
                        return PatchStrideText(image, size, stride, start, dict, log);
                      });
}

InjectResult InjectPackedText(const char* gamePath, uint32_t start, uint32_t length,
                              const char* dictPath, const char* outputPath, bool align,
                              Reporter& report) {
  // The walk is grouped while the dictionary loads. Where the load ends before the walk is half
  // done (a dictionary small beside the file), grouping would only add to the run: the strings
  // are then looked up as the walk goes, as in process.
  StringGroups walk(0);
  return RunInjection(
      gamePath, dictPath, outputPath, report,
      [&](uint8_t* image, uint32_t size, const HMRStringDict& dict, LogSink& log) {
        if (!walk.Complete()) return PatchPackedText(image, size, start, length, align, dict, log);
        return PatchPackedWalk(
            image, size, align, walk, dict, log,
            PackedSplits(start, std::min<uint64_t>(uint64_t{start} + length, size)));
      },
      [&](const uint8_t* image, uint32_t size, const std::atomic<bool>& loaded) {
        walk = WalkPackedText(image, size, start, length, align, &loaded);
      });
}
