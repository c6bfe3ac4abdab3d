/*
 * Carries the translations of an earlier dictionary into a freshly extracted one and sorts the
 * texts into carried, fuzzy, added and gone. OldFromDictionary fills an OldTranslations,
 * LeaveOutDrafts can take the drafts out of it, and Merge compares it with the fresh dictionary.
 * KeptTranslations and MergedUnits then read the same OldTranslations next to the MergeResult, so
 * it must not change between those calls. Ready stands apart: it folds one dictionary into a
 * single translation per game text.
 */
#include "exchange/translation_merge.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "dict/txt_file.h"
#include "exchange/text_similarity.h"
#include "fileio/platform.h"

namespace exchange {

OldTranslations OldFromDictionary(const HMRStringDict& old, uint32_t* conflicts,
                                  std::vector<uint32_t>* damaged) {
  OldTranslations result;
  *conflicts = 0;
  std::vector<GameUnit> units = GroupEntries(old, damaged);
  result.byText.reserve(units.size());
  for (GameUnit& unit : units) {
    // Keep copies the source, so it has to run before the source is moved into texts below. An
    // untranslated unit still goes into texts, which lets Merge tell a known text from a new one.
    if (!unit.translations.empty()) result.Keep(unit.source, unit.translations[0]);
    *conflicts += unit.translations.size() > 1;
    result.texts.push_back(std::move(unit.source));
  }
  return result;
}

uint32_t OldTranslations::LeaveOutDrafts() {
  const auto count = static_cast<uint32_t>(drafts.size());
  if (count == 0) return 0;
  for (const std::string& text : drafts) byText.erase(byText.find(text));
  // IsDraft reads drafts, so this comes before drafts is cleared. The texts list keeps the dropped
  // texts: Merge counts them as known and does not look for a close text for them.
  std::erase_if(translated, [&](const std::string& text) { return IsDraft(text); });
  drafts.clear();
  previousOf.clear();
  return count;
}

MergeResult Merge(const OldTranslations& old, const HMRStringDict& fresh,
                  const GameEncoding& encoding) {
  MergeResult result;
  // OLD and the fresh extraction may differ in a text's outer blanks (a dictionary made by an
  // import holds each text as the injection looks it up): such texts are one, the first in
  // OLD's order taken.
  using Translation = std::pair<const std::string, std::string>;  // an old text and its own
  // The keys are views into old.translated and the values point at elements of byText, so old must
  // stay unchanged while the map is in use.
  std::unordered_map<std::string_view, const Translation*> oldByLookup;
  oldByLookup.reserve(old.translated.size());
  for (const std::string& text : old.translated) {
    oldByLookup.emplace(LookupText(text), &*old.byText.find(text));
  }
  // Holds the untranslated texts of OLD too: a fresh text found here but without a translation is
  // not new, so it is neither carried nor unmatched.
  std::unordered_set<std::string_view> known;
  known.reserve(old.texts.size());
  for (const std::string& text : old.texts) known.insert(LookupText(text));
  // The result's sets are made at the end from views of the fresh dictionary's texts (which stay
  // where they are): the carried ones sorted, each put in behind the one before.
  std::unordered_set<std::string_view> seen;
  seen.reserve(fresh.ItemCount());
  std::vector<std::string_view> freshViews;
  std::vector<std::string_view> carriedViews;
  std::vector<std::pair<std::string_view, const std::string*>> draftedViews;
  const DictItem* items = fresh.ItemTable();
  result.merged.reserve(fresh.ItemCount());
  for (uint32_t i = 0; i < fresh.ItemCount(); ++i) {
    if (EntryHoldsMarkerLine(items[i])) {
      result.damaged.push_back(i);
      continue;
    }
    const std::string_view eng(items[i].eng, items[i].engLength);
    Entry entry{std::string(eng), std::string(items[i].chi, items[i].chiLength),
                std::string(items[i].remark, items[i].remarkLength)};
    const Translation* translation = nullptr;
    // The exact text wins over the folded one: with "Yes" and " Yes" both translated in OLD, a
    // fresh " Yes" gets its own translation, while "Yes " gets that of whichever came first.
    if (const auto found = old.byText.find(eng); found != old.byText.end()) {
      translation = &*found;
    } else if (const auto folded = oldByLookup.find(LookupText(eng)); folded != oldByLookup.end()) {
      translation = folded->second;
    }
    // Decided before the next line fills entry.chi, since an entry that brings its own translation
    // is not given the draft.
    const bool draft = translation != nullptr && entry.chi.empty() && !old.drafts.empty() &&
                       old.IsDraft(translation->first);
    if (translation != nullptr && entry.chi.empty()) entry.chi = translation->second;
    // A repeated ENG still gets its translation and its place in merged, but enters the views
    // once, so unmatched holds no duplicates.
    if (!eng.empty() && seen.insert(eng).second) {
      freshViews.push_back(eng);
      if (translation != nullptr) {
        carriedViews.push_back(eng);
        if (draft) draftedViews.emplace_back(eng, &translation->first);
      } else if (entry.chi.empty() && !known.contains(LookupText(eng))) {
        result.unmatched.push_back(entry.eng);
      }
    }
    result.merged.push_back(std::move(entry));
  }
  // What only the fresh texts' pass needed goes before the matching takes its memory; the
  // result's sets are made after it, from the views kept.
  decltype(oldByLookup)().swap(oldByLookup);
  decltype(known)().swap(known);
  decltype(seen)().swap(seen);

  // The old text each unmatched one is close to, or null: among the final translations first,
  // so that they decide as they would without drafts, then among the drafts. Each index of old
  // texts lives only while the new ones are matched against it.
  std::vector<const std::string*> closeTo(result.unmatched.size(), nullptr);
  // texts and shown are filled in step, so the index Candidates returns for a shown text picks the
  // old text in texts.
  auto match = [&](bool drafts) {
    std::vector<const std::string*> texts;
    std::vector<std::string> shown;
    for (const std::string& text : old.translated) {
      if (!old.drafts.empty() && old.IsDraft(text) != drafts) continue;
      texts.push_back(&text);
      shown.push_back(FileText(encoding, text));
    }
    if (drafts && texts.empty()) return;
    const text_similarity::Candidates candidates(std::move(shown), plat::UsableProcessors());
    std::vector<size_t> asked;
    std::vector<std::string> unmatchedShown;
    unmatchedShown.reserve(result.unmatched.size());
    for (size_t i = 0; i < result.unmatched.size(); ++i) {
      // The second pass asks just for the texts the first left open, and asked maps the answers
      // back: if closeTo[1] of three is set, asked is {0, 2} and closestOf[1] belongs to
      // closeTo[2].
      if (closeTo[i] != nullptr) continue;
      asked.push_back(i);
      unmatchedShown.push_back(FileText(encoding, result.unmatched[i]));
    }
    const std::vector<ptrdiff_t> closestOf =
        candidates.ClosestOfAll(unmatchedShown, plat::UsableProcessors());
    for (size_t k = 0; k < asked.size(); ++k) {
      if (closestOf[k] >= 0) closeTo[asked[k]] = texts[static_cast<size_t>(closestOf[k])];
    }
  };
  match(false);
  if (!old.drafts.empty()) match(true);
  // In sorted order the hint at the end of the set is right, which makes an insertion take
  // amortized constant time.
  std::sort(carriedViews.begin(), carriedViews.end());
  for (const std::string_view text : carriedViews)
    result.carried.emplace_hint(result.carried.end(), text);
  decltype(carriedViews)().swap(carriedViews);
  for (const auto& [text, from] : draftedViews) result.drafted.emplace(text, *from);
  decltype(draftedViews)().swap(draftedViews);
  result.freshLookup.reserve(freshViews.size());
  // InFresh reads this set, so it has to be filled before the loop over old.texts that finds the
  // gone ones.
  for (const std::string_view text : freshViews) result.freshLookup.emplace(LookupText(text));
  decltype(freshViews)().swap(freshViews);
  for (size_t i = 0; i < result.unmatched.size(); ++i) {
    const std::string& text = result.unmatched[i];
    if (closeTo[i] == nullptr) {
      result.added.push_back(text);
    } else {
      result.fuzzy.emplace(text, *closeTo[i]);
    }
  }
  for (const std::string& text : old.texts) {
    if (!result.InFresh(text)) result.gone.push_back(text);
  }
  return result;
}

std::vector<Entry> KeptTranslations(const OldTranslations& old, const MergeResult& merge) {
  std::vector<Entry> kept;
  for (const std::string& text : old.translated) {
    if (!merge.InFresh(text)) kept.push_back(Entry{text, old.byText.at(text), ""});
  }
  return kept;
}

std::vector<GameUnit> FoldedUnits(std::vector<GameUnit> units) {
  std::vector<GameUnit> folded;
  // Maps a looked-up text to its position in folded; a position stays good when the vector grows,
  // a pointer would not.
  std::map<std::string, size_t> byText;
  for (GameUnit& unit : units) {
    std::string text(LookupText(unit.source));
    if (text.empty()) text = unit.source;  // blanks alone: never found, kept as they are
    // For " Yes" followed by "Yes ", the first makes position 0 under "Yes" and the second is
    // folded into it. From the second just translations and remarks are taken; its other fields
    // are dropped.
    const auto [at, added] = byText.try_emplace(text, folded.size());
    if (added) {
      unit.source = std::move(text);
      folded.push_back(std::move(unit));
      continue;
    }
    GameUnit& into = folded[at->second];
    for (std::string& translation : unit.translations) {
      if (std::find(into.translations.begin(), into.translations.end(), translation) ==
          into.translations.end()) {
        into.translations.push_back(std::move(translation));
      }
    }
    for (std::string& remark : unit.remarks) {
      if (std::find(into.remarks.begin(), into.remarks.end(), remark) == into.remarks.end()) {
        into.remarks.push_back(std::move(remark));
      }
    }
  }
  return folded;
}

std::vector<GameUnit> MergedUnits(const HMRStringDict& merged, const OldTranslations& old,
                                  const MergeResult& merge, const std::vector<Entry>& kept) {
  std::vector<uint32_t> ignored;  // the damaged records were named already
  std::vector<GameUnit> units = GroupEntries(merged, &ignored);
  for (GameUnit& unit : units) {
    // drafted leads from the fresh text to the old one the draft was made for, which is the key of
    // previousOf; the two can differ in outer blanks.
    if (const auto draft = merge.drafted.find(unit.source); draft != merge.drafted.end()) {
      unit.draft = true;
      const auto previous = old.previousOf.find(draft->second);
      if (previous != old.previousOf.end()) unit.previousSource = previous->second;
    }
    const auto match = merge.fuzzy.find(unit.source);
    // An unmatched text can have a translation here: Merge judges the first entry with this ENG,
    // and a later one may bring its own, which then stands instead of the fuzzy one.
    if (match == merge.fuzzy.end() || !unit.translations.empty()) continue;
    unit.translations.push_back(old.byText.at(match->second));
    unit.previousSource = match->second;
  }
  for (const Entry& entry : kept) {
    units.push_back(GameUnit{entry.eng, {entry.chi}, {}, {}, true});
    units.back().draft = old.IsDraft(entry.eng);
    const auto previous = old.previousOf.find(entry.eng);
    if (previous != old.previousOf.end()) units.back().previousSource = previous->second;
  }
  return units;
}

ReadyResult Ready(const HMRStringDict& dict) {
  ReadyResult result;
  // Folding comes before counting, so "Yes" and "Yes " with different translations make one
  // conflict and not two entries.
  for (const GameUnit& unit : FoldedUnits(GroupEntries(dict, &result.damaged))) {
    if (LookupText(unit.source).empty()) {
      // Adds 1 when there is a translation; an untranslated text of blanks alone is not counted.
      result.neverFound += !unit.translations.empty();
      continue;
    }
    if (unit.translations.empty()) {
      ++result.untranslated;
      continue;
    }
    result.entries.push_back(
        Entry{unit.source, unit.translations[0], unit.remarks.empty() ? "" : unit.remarks[0]});
    if (unit.translations.size() > 1) result.conflicts.push_back(unit);
  }
  std::sort(result.entries.begin(), result.entries.end(),
            [](const Entry& a, const Entry& b) { return a.eng < b.eng; });
  return result;
}

}  // namespace exchange
