// Merge and ready as cores: what goes where, without files or streams.
#include "exchange/translation_merge.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using exchange::Entry;

// A test macro that returns on failure cannot stand in a function with a result, so EXPECT_TRUE is
// used: after a failed build the test still gets a dictionary and runs on.
std::unique_ptr<HMRStringDict> Dictionary(const std::vector<Entry>& entries) {
  auto dict = std::make_unique<HMRStringDict>();
  EXPECT_TRUE(exchange::BuildDictionary(entries, dict.get()));
  return dict;
}

// Joins each pair as "eng=chi", so one vector comparison checks texts, translations and order; an
// untranslated entry ends in "=", and its third field is not compared.
std::vector<std::string> Engs(const std::vector<Entry>& entries) {
  std::vector<std::string> engs;
  for (const Entry& entry : entries) engs.push_back(entry.eng + "=" + entry.chi);
  return engs;
}

TEST(TranslationMerge, CarriesTranslationsAndSortsTheRestIntoNewFuzzyAndGone) {
  const std::unique_ptr<GameEncoding> encoding = GameEncoding::Open("936");
  ASSERT_NE(encoding, nullptr);
  uint32_t conflicts = 0;
  std::vector<uint32_t> damaged;
  const exchange::OldTranslations old =
      exchange::OldFromDictionary(*Dictionary({{"Sword", "Blade", ""},
                                               {"Hello, traveller.", "Greeting", ""},
                                               {"Shield", "Guard", ""},
                                               {"Shield", "Targe", ""},
                                               {"Torch", "", ""}}),
                                  &conflicts, &damaged);
  // Conflicts count texts: "Shield" with "Guard" and "Targe" makes one, and the empty "Torch"
  // makes none.
  EXPECT_EQ(conflicts, 1u);
  EXPECT_EQ(old.byText.at("Shield"), "Guard");  // the first is carried

  const exchange::MergeResult merge = exchange::Merge(
      old, *Dictionary({{"Sword", "", "a"}, {"Hello, traveler.", "", "b"}, {"Lantern", "", "c"}}),
      *encoding);
  // The near match keeps an empty translation here; its old text is named only in merge.fuzzy.
  EXPECT_EQ(Engs(merge.merged),
            (std::vector<std::string>{"Sword=Blade", "Hello, traveler.=", "Lantern="}));
  EXPECT_EQ(merge.carried, (std::set<std::string>{"Sword"}));
  EXPECT_EQ(merge.added, (std::vector<std::string>{"Lantern"}));
  EXPECT_EQ(merge.fuzzy.at("Hello, traveler."), "Hello, traveller.");
  // "Torch" is gone though it never had a translation, so KeptTranslations below has to leave it
  // out.
  EXPECT_EQ(merge.gone, (std::vector<std::string>{"Hello, traveller.", "Shield", "Torch"}));
  // A translation of a gone text is kept, also where a fuzzy unit took it: that text may go too.
  EXPECT_EQ(Engs(exchange::KeptTranslations(old, merge)),
            (std::vector<std::string>{"Hello, traveller.=Greeting", "Shield=Guard"}));
}

TEST(TranslationMerge, ReadyTakesOneTranslationPerTextAndNamesConflicts) {
  // "b" repeats with the same translation, so it gives one entry and no conflict; "a" is only
  // counted as untranslated; "c" differs, so C1, the first, is taken.
  const exchange::ReadyResult ready = exchange::Ready(*Dictionary(
      {{"b", "B", ""}, {"a", "", ""}, {"c", "C1", ""}, {"c", "C2", ""}, {"b", "B", ""}}));
  EXPECT_EQ(Engs(ready.entries), (std::vector<std::string>{"b=B", "c=C1"}));
  EXPECT_EQ(ready.untranslated, 1u);
  ASSERT_EQ(ready.conflicts.size(), 1u);
  // The conflict lists the translation taken as well as the one passed over.
  EXPECT_EQ(ready.conflicts[0].translations, (std::vector<std::string>{"C1", "C2"}));
}

}  // namespace
