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

}  // namespace
