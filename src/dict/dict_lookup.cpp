// The dictionary's ordered lookups: the plain binary search, the same search on the entries'
// 24-byte prefixes (single and batched), and the search by the first four bytes.
#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "dict/dict_internal.h"
#include "dict/string_dict.h"
#include "dict/text_hash_index.h"
#include "fileio/prefetch.h"

char* TrimSpaces(char* text, uint32_t* lengthOut) {
  if (text == nullptr) return nullptr;
  size_t length = std::strlen(text);
  while (length > 0 && text[length - 1] == ' ') text[--length] = '\0';
  size_t lead = 0;
  while (text[lead] == ' ') ++lead;
  if (lengthOut != nullptr) *lengthOut = static_cast<uint32_t>(length - lead);
  return text + lead;
}

KeyOrder CompareKeys(const char* a, const char* b) {
  // strcmp orders by unsigned bytes, which is exactly the order wanted.
  const int order = std::strcmp(a, b);
  return order == 0 ? KeyOrder::kEqual : order < 0 ? KeyOrder::kBefore : KeyOrder::kAfter;
}

uint32_t HMRStringDict::SearchIndex(const char* key, bool* hit) const {
  *hit = false;
  uint32_t lo = 0;
  uint32_t hi = itemCount - 1;  // FFFFFFFF for no entries
  while (lo <= hi) {
    const auto mid = static_cast<uint32_t>((uint64_t{lo} + hi) / 2);
    // Both end conditions mean hi went below 0; no entry at or past itemCount is read.
    if (mid >= itemCount || hi == UINT32_MAX) break;
    const KeyOrder order = CompareKeys(key, itemTable[mid].eng);
    if (order == KeyOrder::kEqual) {
      *hit = true;
      return mid;
    }
    if (order == KeyOrder::kBefore) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

namespace {

// How many positions ahead the search asks the processor to fetch: those of three steps on.
constexpr size_t kPrefixFetchAhead = 8;
// In a batch the other searches keep the memory busy: each asks only for the two positions of
// its next step, which share one cache line, so that the fetches it waits for are not queued
// behind fetches it may never use.
constexpr size_t kBatchFetchAhead = 2;

// Up to 8 bytes of a text as a big-endian number, the bytes from its terminator on as 0.
// Numbers order like the texts they come from, as far as those bytes tell; no byte behind the
// terminator is read. *ended tells whether the terminator was among them.
uint64_t PrefixOf(const char* text, bool* ended) {
  uint64_t prefix = 0;
  for (int i = 0; i < 8; ++i) {
    if (text[i] == '\0') {
      *ended = true;
      return prefix;
    }
    prefix |= uint64_t{static_cast<uint8_t>(text[i])} << (56 - 8 * i);
  }
  *ended = false;
  return prefix;
}

// The first 24 bytes of a text as three such numbers; true when the text ends among them.
bool PrefixesOf(const char* text, uint64_t* out) {
  bool ended = false;
  out[0] = PrefixOf(text, &ended);
  out[1] = ended ? 0 : PrefixOf(text + 8, &ended);
  out[2] = ended ? 0 : PrefixOf(text + 16, &ended);
  return ended;
}

}  // namespace

void HMRStringDict::PlacePrefixes(uint32_t begin, uint32_t end, size_t node) const {
  // In order of the entries, so their texts are read front to back; the positions follow the
  // steps of the search: the range [begin, end) is searched at its middle entry first.
  while (begin < end) {
    const auto mid = static_cast<uint32_t>((uint64_t{begin} + end - 1) / 2);
    PlacePrefixes(begin, mid, 2 * node);
    EngPrefix& prefix = engPrefixes[node];
    prefix.eng = itemTable[mid].eng != nullptr ? itemTable[mid].eng : "";
    PrefixesOf(prefix.eng, prefix.bytes);
    begin = mid + 1;
    node = 2 * node + 1;
  }
}

const HMRStringDict::EngPrefix* HMRStringDict::EngPrefixes() const {
  if (prefixCount == itemCount && prefixTable == itemTable && engPrefixes) {
    return engPrefixes.get();
  }
  // The search takes at most floor(log2(itemCount)) + 1 steps, so positions stay below twice
  // the largest power of 2 not above itemCount.
  size_t nodes = 2;
  while (nodes <= itemCount) nodes *= 2;
  engPrefixes = AllocUninitialized<EngPrefix>(nodes + kPrefixFetchAhead);
  if (!engPrefixes) {
    prefixCount = 0;
    return nullptr;
  }
  prefixNodes = nodes;
  PlacePrefixes(0, itemCount, 1);
  prefixCount = itemCount;
  prefixTable = itemTable;
  return engPrefixes.get();
}

// SearchIndex with the same steps and the same result, each step deciding on the 24-byte
// prefixes where they differ. Equal prefixes of a key shorter than 24 bytes mean equal texts;
// of a longer key, the texts compare as their rest from byte 24 on.
struct HMRStringDict::PrefixSearch {
  const char* key;
  uint64_t keyBytes[3];
  bool shortKey;
  bool textAsked;  // the step at node waits for the entry's text
  bool hit;
  uint32_t lo;
  uint32_t hi;
  size_t node;
};

void HMRStringDict::StartSearch(PrefixSearch* search, const char* key) const {
  search->key = key;
  search->shortKey = PrefixesOf(key, search->keyBytes);
  search->textAsked = false;
  search->hit = false;
  search->lo = 0;
  search->hi = itemCount - 1;
  search->node = 1;
}

// One step of a search; false once it has ended (found, or lo is the place the key would take).
bool HMRStringDict::StepSearch(PrefixSearch* search, const EngPrefix* prefixes,
                               size_t fetchAhead) const {
  if (search->lo > search->hi) return false;
  const auto mid = static_cast<uint32_t>((uint64_t{search->lo} + search->hi) / 2);
  if (mid >= itemCount || search->hi == UINT32_MAX) return false;
  // The positions a few steps on lie side by side in a few cache lines.
  const size_t ahead = search->node * fetchAhead;
  if (ahead < prefixNodes) {
    for (size_t at = 0; at < fetchAhead; at += 2) PrefetchHint(prefixes + ahead + at);
  }
  const EngPrefix& prefix = prefixes[search->node];
  const uint64_t* keyBytes = search->keyBytes;
  // The order of the 24-byte prefixes, computed without branches: a branch here goes either
  // way at random and, mispredicted, would hold back the other searches of a batch.
  const bool equal0 = keyBytes[0] == prefix.bytes[0];
  const bool equal1 = keyBytes[1] == prefix.bytes[1];
  const bool equal2 = keyBytes[2] == prefix.bytes[2];
  bool before =
      (keyBytes[0] < prefix.bytes[0]) |
      (equal0 & ((keyBytes[1] < prefix.bytes[1]) | (equal1 & (keyBytes[2] < prefix.bytes[2]))));
  if (equal0 & equal1 & equal2) {
    // Equal prefixes: a key that ended among them is the entry's text; a longer one compares on,
    // in a step of its own, the entry's text asked for first so that the other searches of a
    // batch go on while it comes.
    if (!search->shortKey && !search->textAsked) {
      search->textAsked = true;
      PrefetchHint(prefix.eng + 24);
      return true;
    }
    const KeyOrder order =
        search->shortKey ? KeyOrder::kEqual : CompareKeys(search->key + 24, prefix.eng + 24);
    search->textAsked = false;
    if (order == KeyOrder::kEqual) {
      search->hit = true;
      search->lo = mid;
      return false;
    }
    before = order == KeyOrder::kBefore;
  }
  search->hi = before ? mid - 1 : search->hi;
  search->lo = before ? search->lo : mid + 1;
  search->node = 2 * search->node + (before ? 0 : 1);
  return true;
}

uint32_t HMRStringDict::SearchIndexByPrefix(const char* key, bool* hit) const {
  const EngPrefix* const prefixes = itemCount != 0 ? EngPrefixes() : nullptr;
  if (prefixes == nullptr) return SearchIndex(key, hit);
  PrefixSearch search;
  StartSearch(&search, key);
  while (StepSearch(&search, prefixes, kPrefixFetchAhead)) {
  }
  *hit = search.hit;
  return search.lo;
}

const TextHashIndex* HMRStringDict::HashIndex() const {
  if (indexState == IndexState::kNotTried || indexCount != itemCount || indexTable != itemTable) {
    indexState = IndexState::kRefused;
    indexCount = itemCount;
    indexTable = itemTable;
    if (!hashIndex) hashIndex.reset(new (std::nothrow) TextHashIndex);
    if (hashIndex && itemTable != nullptr && itemCount != 0 && hashIndex->Build(*this)) {
      indexState = IndexState::kBuilt;
    }
  }
  return indexState == IndexState::kBuilt ? hashIndex.get() : nullptr;
}

bool HMRStringDict::PrepareLookups() const {
  // Without entries the lookups touch nothing; without the index or the prefix array (its block
  // could not be had) each lookup would try to build it again.
  return itemTable == nullptr || itemCount == 0 || HashIndex() != nullptr ||
         EngPrefixes() != nullptr;
}

DictItem* HMRStringDict::FindItem(const char* key) const {
  if (key == nullptr || itemTable == nullptr) return nullptr;
  // A single lookup alone waits for the index's three places in turn, where the search's first
  // steps stay in the cache: the index only once it is there (for threads, PrepareLookups).
  const bool indexed =
      indexState == IndexState::kBuilt && indexCount == itemCount && indexTable == itemTable;
  if (indexed) {
    const TextHashIndex* index = hashIndex.get();
    const DictItem* found = nullptr;
    index->FindItems(&key, nullptr, 1, &found);
    return const_cast<DictItem*>(found);
  }
  dict_internal::KeyCopy copy(key);
  if (copy.get() == nullptr) return nullptr;
  bool hit = false;
  const uint32_t index = SearchIndexByPrefix(TrimSpaces(copy.get(), nullptr), &hit);
  return hit ? &itemTable[index] : nullptr;
}

void HMRStringDict::FindItems(const char* const* keys, uint32_t count, DictItem** found) const {
  FindItems(keys, nullptr, count, found);
}

void HMRStringDict::FindItems(const char* const* keys, const uint32_t* lengths, uint32_t count,
                              DictItem** found, LookupScratch* scratch) const {
  if (itemTable == nullptr) {
    std::fill(found, found + count, nullptr);
    return;
  }
  if (const TextHashIndex* index = HashIndex()) {
    // The entries are the dictionary's own, which callers may change through found.
    index->FindItems(keys, lengths, count, const_cast<const DictItem**>(found), scratch);
    return;
  }
  FindItemsBySearch(keys, count, found);
}

void HMRStringDict::FindItemsBySearch(const char* const* keys, uint32_t count,
                                      DictItem** found) const {
  const EngPrefix* const prefixes =
      itemTable != nullptr && itemCount != 0 ? EngPrefixes() : nullptr;
  if (prefixes == nullptr) {
    for (uint32_t k = 0; k < count; ++k) found[k] = FindItem(keys[k]);
    return;
  }
  // Up to kLookupBatch searches step by step side by side: each waits on memory, and the
  // processor fetches for all of them at once. Each takes exactly its own steps.
  for (uint32_t first = 0; first < count; first += kLookupBatch) {
    const uint32_t batch = std::min<uint32_t>(count - first, kLookupBatch);
    std::optional<dict_internal::KeyCopy> copies[kLookupBatch];
    PrefixSearch searches[kLookupBatch];
    bool running[kLookupBatch];
    uint32_t active = 0;
    for (uint32_t k = 0; k < batch; ++k) {
      found[first + k] = nullptr;
      running[k] = false;
      const char* key = keys[first + k];
      if (key == nullptr) continue;
      copies[k].emplace(key);
      if (copies[k]->get() == nullptr) continue;
      StartSearch(&searches[k], TrimSpaces(copies[k]->get(), nullptr));
      running[k] = true;
      ++active;
    }
    while (active > 0) {
      for (uint32_t k = 0; k < batch; ++k) {
        if (running[k] && !StepSearch(&searches[k], prefixes, kBatchFetchAhead)) {
          running[k] = false;
          --active;
        }
      }
    }
    for (uint32_t k = 0; k < batch; ++k) {
      if (copies[k] && searches[k].hit && copies[k]->get() != nullptr) {
        found[first + k] = &itemTable[searches[k].lo];
      }
    }
  }
}

uint32_t HMRStringDict::FindIndex(const char* key) const {
  if (key == nullptr || itemTable == nullptr) return UINT32_MAX;
  dict_internal::KeyCopy copy(key);
  if (copy.get() == nullptr) return UINT32_MAX;
  bool hit = false;
  return SearchIndexByPrefix(TrimSpaces(copy.get(), nullptr), &hit);
}

namespace {

// The first four bytes of a text as a little-endian number. A text shorter than that reads its
// missing bytes as 0: nothing behind the terminator is read.
uint32_t TextId(const char* text) {
  uint32_t id = 0;
  for (int i = 0; i < 4 && text[i] != '\0'; ++i) {
    id |= uint32_t{static_cast<uint8_t>(text[i])} << (8 * i);
  }
  return id;
}

}  // namespace

DictItem* HMRStringDict::FindById(uint32_t id) const {
  if (itemTable == nullptr) return nullptr;
  uint32_t lo = 0;
  uint32_t hi = itemCount - 1;
  while (lo <= hi) {
    const auto mid = static_cast<uint32_t>((uint64_t{lo} + hi) / 2);
    if (mid >= itemCount || hi == UINT32_MAX) break;
    const char* eng = itemTable[mid].eng;
    if (eng == nullptr) break;
    const uint32_t midId = TextId(eng);
    if (id == midId) return &itemTable[mid];
    if (id > midId) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return nullptr;
}
