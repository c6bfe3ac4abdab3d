// FindItem and FindIndex against a plain model of the binary search, on random dictionaries:
// sorted and unsorted, with repeated ENG texts (where the entry found must be the very same one),
// texts that share long beginnings, bytes from 80 (hex) up, and dictionaries changed between
// lookups (the dictionary's own index and search prepared before the change). The hash index,
// where it takes a dictionary, finds what FindItem finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "dict/dict_test_util.h"
#include "dict/string_dict.h"
#include "dict/text_hash_index.h"

namespace {

// The search as the lookups must run it, step for step: unsigned lo and hi, mid rounded down,
// CompareKeys against the stored ENG text. Returns the index hit, or the insertion point.
uint32_t ModelSearch(const HMRStringDict& dict, const std::string& rawKey, bool* hit) {
  std::string copy = rawKey;
  const char* key = TrimSpaces(copy.data(), nullptr);
  *hit = false;
  const uint32_t count = dict.ItemCount();
  uint32_t lo = 0;
  uint32_t hi = count - 1;
  while (lo <= hi) {
    const auto mid = static_cast<uint32_t>((uint64_t{lo} + hi) / 2);
    if (mid >= count || hi == UINT32_MAX) break;
    const KeyOrder order = CompareKeys(key, dict.Item(mid).eng);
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

// Texts built from a few stems, so that many share their first 8, 16 or 24 bytes and the
// lookups must decide on the bytes behind them.
std::string RandomText(std::mt19937& rng) {
  static const char* const kStems[] = {"",
                                       "You ",
                                       "The sword",
                                       "The swore",
                                       "Item ",
                                       "abcdefgh",
                                       "abcdefghijklmnop",
                                       "abcdefghijklmnopqrstuvwx",
                                       "\xB0\xA1",
                                       "\xFF\xFE",
                                       "z"};
  static const char kBytes[] = "aAbz0 ~\x7F\x80\xB0\xFE\xFF";
  std::string text = kStems[rng() % (sizeof kStems / sizeof kStems[0])];
  const int extra = static_cast<int>(rng() % 30);
  for (int i = 0; i < extra; ++i) text += kBytes[rng() % (sizeof kBytes - 1)];
  return text;
}

// FindItem, FindIndex, and FindItems over all the keys at once (searches side by side in
// batches, a null key among them), each against the model.
void ExpectSameAsModel(const HMRStringDict& dict, const std::vector<std::string>& keys,
                       const std::string& context) {
  std::vector<const char*> batch;
  std::vector<const DictItem*> expectedItems;
  for (const std::string& key : keys) {
    bool hit = false;
    const uint32_t expected = ModelSearch(dict, key, &hit);
    const DictItem* found = dict.FindItem(key.c_str());
    if (hit) {
      ASSERT_EQ(found, dict.ItemTable() + expected) << context << " key [" << key << "]";
    } else {
      ASSERT_EQ(found, nullptr) << context << " key [" << key << "]";
    }
    ASSERT_EQ(dict.FindIndex(key.c_str()), expected) << context << " key [" << key << "]";
    batch.push_back(key.c_str());
    expectedItems.push_back(found);
    if (batch.size() == 5) {
      batch.push_back(nullptr);
      expectedItems.push_back(nullptr);
    }
  }
  // Every slot starts as a wrong answer, so that a slot left unset shows. FindItems takes the
  // dictionary's own index where the texts strictly ascend; the search is asked for as well.
  for (const bool bySearch : {false, true}) {
    std::vector<DictItem*> foundItems(batch.size(), const_cast<DictItem*>(dict.ItemTable()));
    if (bySearch) {
      dict.FindItemsBySearch(batch.data(), static_cast<uint32_t>(batch.size()), foundItems.data());
    } else {
      dict.FindItems(batch.data(), static_cast<uint32_t>(batch.size()), foundItems.data());
    }
    for (size_t k = 0; k < batch.size(); ++k) {
      ASSERT_EQ(foundItems[k], expectedItems[k])
          << context << (bySearch ? " searched" : " batched") << " key ["
          << (batch[k] != nullptr ? batch[k] : "(null)") << "]";
    }
  }
  // Once the index is there, single lookups go through it too.
  for (size_t k = 0; k < batch.size(); ++k) {
    if (batch[k] == nullptr) continue;
    ASSERT_EQ(dict.FindItem(batch[k]), expectedItems[k]) << context << " key [" << batch[k] << "]";
  }

  // The index takes exactly the dictionaries whose ENG texts strictly ascend, where the search
  // finds the one equal entry; it is asked with the keys' lengths and without.
  bool ascending = true;
  for (uint32_t i = 1; i < dict.ItemCount(); ++i) {
    ascending =
        ascending && CompareKeys(dict.Item(i - 1).eng, dict.Item(i).eng) == KeyOrder::kBefore;
  }
  TextHashIndex index;
  ASSERT_EQ(index.Build(dict), ascending) << context;
  if (!ascending) return;
  // The keys once, and repeated until there are enough of them to be looked up sorted.
  for (const bool sorted : {false, true}) {
    std::vector<const char*> asked = batch;
    while (sorted && asked.size() < TextHashIndex::kSortedKeys) {
      asked.insert(asked.end(), batch.begin(), batch.end());
    }
    std::vector<uint32_t> lengths;
    for (const char* key : asked) {
      lengths.push_back(key != nullptr ? static_cast<uint32_t>(std::strlen(key)) : 0);
    }
    const uint32_t* const kGiven[] = {lengths.data(), nullptr};
    for (const uint32_t* given : kGiven) {
      std::vector<const DictItem*> indexed(asked.size(), dict.ItemTable());
      index.FindItems(asked.data(), given, static_cast<uint32_t>(asked.size()), indexed.data());
      for (size_t k = 0; k < asked.size(); ++k) {
        ASSERT_EQ(indexed[k], expectedItems[k % batch.size()])
            << context << (sorted ? " sorted" : "") << " indexed key ["
            << (asked[k] != nullptr ? asked[k] : "(null)") << "]";
      }
    }
  }
}

// The keys to try: every stored text, pieces and extensions of them, blanks around them, and
// random texts.
std::vector<std::string> KeysFor(const std::vector<std::string>& texts, std::mt19937& rng) {
  std::vector<std::string> keys = texts;
  for (const std::string& t : texts) {
    if (rng() % 4 == 0) keys.push_back(t.substr(0, rng() % (t.size() + 1)));
    if (rng() % 4 == 0) keys.push_back(t + static_cast<char>("a\x01\xFF"[rng() % 3]));
    if (rng() % 8 == 0) keys.push_back("  " + t + " ");
  }
  for (int i = 0; i < 50; ++i) keys.push_back(RandomText(rng));
  keys.push_back("");
  keys.push_back("   ");
  // Longer than a key copy kept on the stack.
  if (!texts.empty()) keys.push_back(texts[rng() % texts.size()] + std::string(600, 'q'));
  return keys;
}

TEST(DictSearchModel, SameEntryAsThePlainSearchOnRandomDictionaries) {
  // Sizes around the powers of two, where the search's steps change shape, and one whose index
  // is large enough for the sorted lookups to take its slots and entries in several parts.
  const uint32_t sizes[] = {1,  2,  3,  4,   5,   7,    8,    9,    15,   16,   17,
                            31, 32, 33, 255, 256, 1000, 1023, 1024, 1025, 20000};
  std::mt19937 rng(20260307);
  for (const uint32_t size : sizes) {
    enum Order { kSorted, kUnsorted, kAscending };  // the last: sorted, each text once
    for (const Order order : {kSorted, kUnsorted, kAscending}) {
      std::vector<std::string> texts;
      for (uint32_t i = 0; i < size; ++i) {
        // Every third text repeats an earlier one: which of the equal entries is found matters.
        if (!texts.empty() && rng() % 3 == 0) {
          texts.push_back(texts[rng() % texts.size()]);
        } else {
          texts.push_back(RandomText(rng));
        }
      }
      if (order != kUnsorted) std::sort(texts.begin(), texts.end());
      if (order == kAscending) texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
      HMRStringDict dict;
      for (const std::string& t : texts) {
        dict.AppendItem(HMRStringDict::kAtEnd);
        dict.SetENG(HMRStringDict::kAtEnd, t.c_str());
      }
      ExpectSameAsModel(dict, KeysFor(texts, rng),
                        "size " + std::to_string(size) + " order " + std::to_string(order));
    }
  }
}

// Two texts whose hashes agree in their tag and in the first slot of a table of 16 slots: a key
// of one meets the other's slot first, with the same tag, and must go on past it.
TEST(DictSearchModel, IndexGoesOnPastAnotherTextWithTheSameTag) {
  std::unordered_map<uint64_t, std::string> seen;
  seen.reserve(size_t{1} << 20);
  std::string a;
  std::string b;
  for (uint32_t i = 0; a.empty(); ++i) {
    std::string text = "t" + std::to_string(i);
    const uint64_t hash = TextHashIndex::Hash(text.data(), static_cast<uint32_t>(text.size()));
    const auto [at, fresh] = seen.emplace((hash >> 32) << 4 | (hash & 15), text);
    if (!fresh) {
      a = at->second;
      b = text;
    }
  }
  std::vector<std::string> texts = {a, b};
  std::sort(texts.begin(), texts.end());
  // Both in the dictionary (the second stored behind the first), then only the first: a key of
  // the second is found, then found missing, also among keys enough to be looked up sorted.
  for (const size_t stored : {size_t{2}, size_t{1}}) {
    HMRStringDict dict;
    for (size_t i = 0; i < stored; ++i) {
      dict.AppendItem(HMRStringDict::kAtEnd);
      dict.SetENG(HMRStringDict::kAtEnd, texts[i].c_str());
    }
    TextHashIndex index;
    ASSERT_TRUE(index.Build(dict));
    for (const uint32_t count : {2U, TextHashIndex::kSortedKeys}) {
      std::vector<const char*> keys(count, texts[1].c_str());
      keys[0] = texts[0].c_str();
      std::vector<const DictItem*> found(count);
      index.FindItems(keys.data(), nullptr, count, found.data());
      EXPECT_EQ(found[0], dict.ItemTable()) << texts[0];
      const DictItem* second = stored == 2 ? dict.ItemTable() + 1 : nullptr;
      EXPECT_EQ(found[count - 1], second) << texts[1] << " stored " << stored;
    }
  }
}

TEST(DictSearchModel, SameEntryAfterTheDictionaryChanges) {
  std::mt19937 rng(7);
  std::vector<std::string> texts;
  for (int i = 0; i < 300; ++i) texts.push_back(RandomText(rng));
  std::sort(texts.begin(), texts.end());
  HMRStringDict dict;
  for (const std::string& t : texts) {
    dict.AppendItem(HMRStringDict::kAtEnd);
    dict.SetENG(HMRStringDict::kAtEnd, t.c_str());
  }
  const std::vector<std::string> keys = KeysFor(texts, rng);
  ExpectSameAsModel(dict, keys, "built");

  // Each change below alters what a search meets; a lookup after it must see the change.
  struct Change {
    const char* name;
    void (*apply)(HMRStringDict&, std::mt19937&);
  };
  const Change changes[] = {
      {"shorter text in place",
       [](HMRStringDict& d, std::mt19937& r) {
         d.SetENG(static_cast<uint32_t>(r() % d.ItemCount()), "abcdefghijklmnopqrstuvw");
         d.SetENG(static_cast<uint32_t>(r() % d.ItemCount()), "");
       }},
      {"longer text appended",
       [](HMRStringDict& d, std::mt19937& r) {
         d.SetENG(static_cast<uint32_t>(r() % d.ItemCount()),
                  "The sword and the shield of the king");
       }},
      {"entry inserted in the middle",
       [](HMRStringDict& d, std::mt19937& r) {
         d.AppendItem(static_cast<uint32_t>(r() % d.ItemCount()));
         d.SetENG(HMRStringDict::kAtEnd, "Item 7");
       }},
      {"sorted insertion",
       [](HMRStringDict& d, std::mt19937&) {
         d.InsertSorted("abcdefghijklmnopqrstuvwxyz", "x", "");
       }},
      {"entries appended past a growth",
       [](HMRStringDict& d, std::mt19937& r) {
         for (int i = 0; i < 12000; ++i) {
           d.AppendItem(HMRStringDict::kAtEnd);
           d.SetENG(HMRStringDict::kAtEnd, RandomText(r).c_str());
         }
       }},
      {"reloaded",
       [](HMRStringDict& d, std::mt19937&) {
         d.LoadFromTXTString(testing_support::TxtBody(
                                 {{"Item 1", "a", ""}, {"The sword", "b", ""}, {"You ", "c", ""}})
                                 .c_str());
       }},
  };
  for (const Change& change : changes) {
    change.apply(dict, rng);
    ExpectSameAsModel(dict, keys, change.name);
  }
}

TEST(DictSearchModel, MatcherCutIsSeenByLaterLookups) {
  // MatchNext cuts the trailing blanks of the rest of the ENG text it follows, in place: the
  // entry's text is then shorter, and a lookup must compare against it as it now reads.
  HMRStringDict dict;
  for (const char* eng : {"Press  ", "Press the button  ", "Pressure"}) {
    dict.AppendItem(HMRStringDict::kAtEnd);
    dict.SetENG(HMRStringDict::kAtEnd, eng);
    dict.SetCHI(HMRStringDict::kAtEnd, "0123456789abcdefghij");
  }
  const std::vector<std::string> keys = {"Press", "Press the button", "Press the button  ",
                                         "Pressure", "Press  "};
  ExpectSameAsModel(dict, keys, "before");
  char out[64];
  EXPECT_EQ(dict.MatchNext("Press the", out, sizeof out), 1);
  ExpectSameAsModel(dict, keys, "after the cut");
}

}  // namespace
