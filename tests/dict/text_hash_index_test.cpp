// The hash index built on several threads: the same table as one thread builds, and the same
// refusal of texts out of order wherever the parts are cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dict/string_dict.h"
#include "dict/text_hash_index.h"
#include "support/test_support.h"

namespace {

using testing_support::TxtEntry;

// count ascending ENG texts of varied lengths (some longer than a hash word, some empty of
// letters), loaded as they stand: the load keeps their order.
std::vector<std::string> Texts(uint32_t count) {
  std::vector<std::string> texts;
  for (uint32_t i = 0; i < count; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "%07u", i);
    texts.push_back(std::string(number) + std::string(i % 23, 'a' + static_cast<char>(i % 26)));
  }
  return texts;
}

void Load(HMRStringDict* d, const std::vector<std::string>& texts) {
  std::vector<TxtEntry> entries;
  for (const std::string& text : texts) entries.push_back({text, "t" + text, text});
  ASSERT_EQ(d->LoadFromTXTString(fixtures::TxtFile(entries, "2024-01-01").c_str()), texts.size());
}

TEST(TextHashIndexParts, SameTableAndAnswersAsOneThread) {
  // Small tables cut into many ranges make runs of taken slots cross the ranges' edges, and
  // entries spill past a range's last slot.
  for (const uint32_t count : {4u, 37u, 5000u}) {
    HMRStringDict d;
    const std::vector<std::string> texts = Texts(count);
    Load(&d, texts);
    TextHashIndex one;
    ASSERT_TRUE(one.Build(d, 1));
    std::vector<const char*> keys;
    for (const std::string& text : texts) keys.push_back(text.c_str());
    const std::string absent = "absent";
    keys.push_back(absent.c_str());
    for (const uint32_t parts : {2u, 3u, 7u, 64u}) {
      SCOPED_TRACE(std::to_string(count) + " entries in " + std::to_string(parts) + " parts");
      TextHashIndex many;
      ASSERT_TRUE(many.Build(d, parts));
      ASSERT_EQ(many.SlotCount(), one.SlotCount());
      uint64_t differ = 0;
      for (uint64_t at = 0; at < one.SlotCount(); ++at) differ += many.Slot(at) != one.Slot(at);
      EXPECT_EQ(differ, 0u);
      std::vector<const DictItem*> found(keys.size());
      many.FindItems(keys.data(), nullptr, static_cast<uint32_t>(keys.size()), found.data());
      for (uint32_t k = 0; k < count; ++k) ASSERT_EQ(found[k], &d.ItemTable()[k]) << k;
      EXPECT_EQ(found.back(), nullptr);
    }
  }
}

TEST(TextHashIndexParts, RefusesTextsOutOfOrderAtEveryCut) {
  // Two neighbours swapped, or one text twice, at every place: also where a part begins.
  const std::vector<std::string> sorted = Texts(40);
  for (uint32_t at = 1; at < sorted.size(); ++at) {
    for (const bool twice : {false, true}) {
      std::vector<std::string> texts = sorted;
      if (twice) {
        texts[at] = texts[at - 1];
      } else {
        std::swap(texts[at], texts[at - 1]);
      }
      HMRStringDict d;
      Load(&d, texts);
      for (const uint32_t parts : {1u, 4u, 13u}) {
        TextHashIndex index;
        EXPECT_FALSE(index.Build(d, parts)) << at << " twice " << twice << " parts " << parts;
        EXPECT_FALSE(index.Built());
      }
    }
  }
}

}  // namespace
