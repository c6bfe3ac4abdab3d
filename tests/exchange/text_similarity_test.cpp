// The measure of how alike two texts are, that a merge offers old translations by.
#include "exchange/text_similarity.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

size_t CommonLengthByTable(const std::string& a, const std::string& b) {
  std::vector<std::vector<size_t>> table(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      table[i][j] = a[i - 1] == b[j - 1] ? table[i - 1][j - 1] + 1
                                         : std::max(table[i - 1][j], table[i][j - 1]);
    }
  }
  return table[a.size()][b.size()];
}

// Texts across the 64-byte words of the count, over a small alphabet so that much is common.
TEST(TextSimilarity, CommonLengthAsTheTableCountsIt) {
  std::mt19937 random(25);
  auto text = [&] {
    std::string t(random() % 200, ' ');
    for (char& c : t) c = static_cast<char>("ab\xE5\x85"[random() % 4]);
    return t;
  };
  for (int round = 0; round < 300; ++round) {
    const std::string a = text();
    const std::string b = text();
    ASSERT_EQ(text_similarity::CommonLength(a, b), CommonLengthByTable(a, b))
        << a.size() << " " << b.size();
  }
}

TEST(TextSimilarity, TheClosestFromTheThresholdOn) {
  const text_similarity::Candidates candidates(
      {"Level 1234", "Hello, travellers!", "Hello, traveller.", "Hello, traveller!"});
  EXPECT_EQ(candidates.Closest("Hello, traveler."), 2) << "the closest of three";
  EXPECT_EQ(candidates.Closest("Level 9876"), 0) << "12 of 20 bytes: 0.6 is close enough";
  EXPECT_EQ(candidates.Closest("Level 9876y"), -1) << "12 of 21 bytes";
  EXPECT_EQ(text_similarity::Candidates({}).Closest("a"), -1);
  EXPECT_EQ(text_similarity::Candidates({""}).Closest(""), -1);
}

// The index must give the scan's answer: the same best and, among equals, the first. Short
// texts over few letters make many ties and near misses; some pass 64 bytes, some hold bytes
// of 0x80 and above, and some old texts repeat.
TEST(TextSimilarity, TheIndexAnswersAsTheScanDoes) {
  std::mt19937 random(38);
  auto text = [&](size_t longest) {
    std::string t(random() % longest, ' ');
    for (char& c : t) c = static_cast<char>("abcde \xE5\x85"[random() % 8]);
    return t;
  };
  std::vector<std::string> old;
  for (int k = 0; k < 400; ++k)
    old.push_back(k % 50 == 49 ? old[random() % old.size()] : text(k % 7 ? 16 : 130));
  std::vector<std::string> fresh;
  for (int k = 0; k < 600; ++k) {
    std::string t = k % 3 ? text(k % 5 ? 16 : 130) : old[random() % old.size()];
    if (!t.empty() && k % 3 == 0) t[random() % t.size()] = 'x';  // an edit of an old text
    fresh.push_back(t);
  }
  const text_similarity::Candidates candidates(old);
  const std::vector<ptrdiff_t> all = candidates.ClosestOfAll(fresh, 3);
  const text_similarity::Candidates indexedOnThreads(old, 3);
  ASSERT_EQ(all.size(), fresh.size());
  size_t found = 0;
  for (size_t k = 0; k < fresh.size(); ++k) {
    const ptrdiff_t expected = text_similarity::ClosestByScan(old, fresh[k]);
    ASSERT_EQ(candidates.Closest(fresh[k]), expected) << "'" << fresh[k] << "'";
    ASSERT_EQ(all[k], expected) << "'" << fresh[k] << "'";
    ASSERT_EQ(indexedOnThreads.Closest(fresh[k]), expected) << "'" << fresh[k] << "'";
    found += expected >= 0;
  }
  EXPECT_GT(found, fresh.size() / 2);
  EXPECT_LT(found, fresh.size());
}

}  // namespace
