// The domain work of hmrdict's merge and ready: which translations of an earlier file go to which
// texts of a fresh extraction, which texts are new, close to an old one, or gone; and the one
// translation per game text that an injection should get. Results are returned; the command
// line prints them.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dict/string_dict.h"
#include "exchange/exchange.h"
#include "exchange/text_codec.h"

namespace exchange {

// Hashes std::string and std::string_view alike, for sets looked up by views.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};

// What an earlier file (OLD) gives a merge.
struct OldTranslations {
  // a translation for each translated game text
  std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> byText;
  std::vector<std::string> translated;  // those texts, in OLD's order
  std::vector<std::string> texts;       // every game text of OLD, in its order
  // The translated texts whose translation is a draft (a fuzzy unit of OLD): carried as fuzzy.
  std::unordered_set<std::string, TextHash, std::equal_to<>> drafts;
  // A draft's previous text, as OLD gave it (PO "#| msgid"): kept with the draft.
  std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> previousOf;

  // Keeps the first translation given for a text.
  void Keep(const std::string& text, const std::string& translation, bool draft = false) {
    if (!byText.emplace(text, translation).second) return;
    translated.push_back(text);
    if (draft) drafts.insert(text);
  }
  bool IsDraft(std::string_view text) const { return drafts.find(text) != drafts.end(); }

  // Forgets the drafts (for an output that cannot mark them), returning how many there were.
  uint32_t LeaveOutDrafts();
};

// A TXT dictionary as OLD: the first translation of each game text. conflicts gets the number of
// texts with more than one, damaged the records left out.
OldTranslations OldFromDictionary(const HMRStringDict& old, uint32_t* conflicts,
                                  std::vector<uint32_t>* damaged);

struct MergeResult {
  std::vector<Entry> merged;      // the fresh entries, in file order, translations carried in
  std::vector<uint32_t> damaged;  // fresh records left out (a text holds a marker line)
  std::set<std::string> carried;  // fresh texts OLD had a translation for
  // of them, those given a draft (fuzzy units): the old text it was made for
  std::map<std::string, std::string> drafted;
  std::vector<std::string> unmatched;        // fresh texts new to OLD, untranslated, in file order
  std::map<std::string, std::string> fuzzy;  // such a text: the translated old text it resembles
  std::vector<std::string> added;            // the unmatched texts that resemble none
  std::vector<std::string> gone;             // OLD's texts the fresh extraction lacks
  // every non-empty fresh text as the injection looks it up
  std::unordered_set<std::string, TextHash, std::equal_to<>> freshLookup;

  // Whether a text of OLD is in the fresh extraction, outer blanks aside.
  bool InFresh(const std::string& text) const {
    return freshLookup.find(LookupText(text)) != freshLookup.end();
  }
};

// Carries OLD's translations into the fresh entries, a text found as it is or as the injection
// looks it up (outer blanks aside). A new text close to one a translation was made for, by
// gettext's measure on the texts as the exchange files show them, is fuzzy; a final translation
// is looked for first, a draft only for a text close to none.
MergeResult Merge(const OldTranslations& old, const HMRStringDict& fresh,
                  const GameEncoding& encoding);

// The translations a translator wrote for texts no longer in the game, kept so that none is lost:
// those that went to a close text's fuzzy unit too, since that text may go as well.
std::vector<Entry> KeptTranslations(const OldTranslations& old, const MergeResult& merge);

// The units of a merged dictionary for a PO or CSV file: fuzzy units get the translation they
// resemble, kept translations follow as gone units; drafts stay fuzzy, in the game or gone.
std::vector<GameUnit> MergedUnits(const HMRStringDict& merged, const OldTranslations& old,
                                  const MergeResult& merge, const std::vector<Entry>& kept);

// The units of texts the injection looks up as one (outer blanks cut) made one, under that
// text, their translations and remarks in order, each once; a text of blanks alone stays.
std::vector<GameUnit> FoldedUnits(std::vector<GameUnit> units);

struct ReadyResult {
  std::vector<Entry> entries;       // one per translated game text, sorted by ENG bytes
  uint32_t untranslated = 0;        // game texts without a translation, left out
  std::vector<GameUnit> conflicts;  // texts with more than one translation (the first is taken)
  std::vector<uint32_t> damaged;    // records left out
  uint32_t neverFound = 0;          // translated texts of blanks alone, left out
};

// Each game text as the injection looks it up (outer blanks cut), texts that fold into one
// taken together: their differing translations are a conflict.
ReadyResult Ready(const HMRStringDict& dict);

}  // namespace exchange
