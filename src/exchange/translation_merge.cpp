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
    if (!unit.translations.empty()) result.Keep(unit.source, unit.translations[0]);
    *conflicts += unit.translations.size() > 1;
    result.texts.push_back(std::move(unit.source));
  }
  return result;
}

MergeResult Merge(const OldTranslations& old, const HMRStringDict& fresh,
                  const GameEncoding& encoding) {
  MergeResult result;
  // OLD and the fresh extraction may differ in a text's outer blanks (a dictionary made by an
  // import holds each text as the injection looks it up): such texts are one, the first in
  // OLD's order taken.
  std::unordered_map<std::string_view, const std::string*> oldByLookup;
  oldByLookup.reserve(old.translated.size());
  for (const std::string& text : old.translated) {
    oldByLookup.emplace(LookupText(text), &old.byText.find(text)->second);
  }
  std::unordered_set<std::string_view> known;
  known.reserve(old.texts.size());
  for (const std::string& text : old.texts) known.insert(LookupText(text));
  // The result's sets are made at the end from views of the fresh dictionary's texts (which stay
  // where they are): the carried ones sorted, each put in behind the one before.
  std::unordered_set<std::string_view> seen;
  seen.reserve(fresh.ItemCount());
  std::vector<std::string_view> freshViews;
  std::vector<std::string_view> carriedViews;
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
    const std::string* translation = nullptr;
    if (const auto found = old.byText.find(eng); found != old.byText.end()) {
      translation = &found->second;
    } else if (const auto folded = oldByLookup.find(LookupText(eng)); folded != oldByLookup.end()) {
      translation = folded->second;
    }
    if (translation != nullptr && entry.chi.empty()) entry.chi = *translation;
    if (!eng.empty() && seen.insert(eng).second) {
      freshViews.push_back(eng);
      if (translation != nullptr) {
        carriedViews.push_back(eng);
      } else if (entry.chi.empty() && !known.contains(LookupText(eng))) {
        result.unmatched.push_back(entry.eng);
      }
    }
    result.merged.push_back(std::move(entry));
  }
  std::sort(carriedViews.begin(), carriedViews.end());
  for (const std::string_view text : carriedViews)
    result.carried.emplace_hint(result.carried.end(), text);
  result.freshLookup.reserve(freshViews.size());
  for (const std::string_view text : freshViews) result.freshLookup.emplace(LookupText(text));
  // What only the fresh texts' pass needed goes before the matching takes its memory.
  decltype(oldByLookup)().swap(oldByLookup);
  decltype(known)().swap(known);
  decltype(seen)().swap(seen);
  decltype(freshViews)().swap(freshViews);
  decltype(carriedViews)().swap(carriedViews);

  // The index of the old texts lives only while the new ones are matched.
  const std::vector<ptrdiff_t> closestOf = [&] {
    std::vector<std::string> shown;
    for (const std::string& text : old.translated) shown.push_back(FileText(encoding, text));
    const text_similarity::Candidates candidates(std::move(shown), plat::UsableProcessors());
    std::vector<std::string> unmatchedShown;
    unmatchedShown.reserve(result.unmatched.size());
    for (const std::string& text : result.unmatched) {
      unmatchedShown.push_back(FileText(encoding, text));
    }
    return candidates.ClosestOfAll(unmatchedShown, plat::UsableProcessors());
  }();
  for (size_t i = 0; i < result.unmatched.size(); ++i) {
    const std::string& text = result.unmatched[i];
    const ptrdiff_t closest = closestOf[i];
    if (closest < 0) {
      result.added.push_back(text);
    } else {
      result.fuzzy.emplace(text, old.translated[static_cast<size_t>(closest)]);
    }
  }
  for (const std::string& text : old.texts) {
    if (!result.InFresh(text)) result.gone.push_back(text);
  }
  return result;
}

std::vector<Entry> KeptTranslations(const OldTranslations& old, const MergeResult& merge,
                                    bool reuseFuzzy) {
  std::set<std::string> reused;  // old texts whose translation went to a fuzzy unit
  if (reuseFuzzy) {
    for (const auto& [text, resembled] : merge.fuzzy) reused.insert(resembled);
  }
  std::vector<Entry> kept;
  for (const std::string& text : old.translated) {
    if (!merge.InFresh(text) && reused.count(text) == 0) {
      kept.push_back(Entry{text, old.byText.at(text), ""});
    }
  }
  return kept;
}

std::vector<GameUnit> FoldedUnits(std::vector<GameUnit> units) {
  std::vector<GameUnit> folded;
  std::map<std::string, size_t> byText;
  for (GameUnit& unit : units) {
    std::string text(LookupText(unit.source));
    if (text.empty()) text = unit.source;  // blanks alone: never found, kept as they are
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
    const auto match = merge.fuzzy.find(unit.source);
    if (match == merge.fuzzy.end() || !unit.translations.empty()) continue;
    unit.translations.push_back(old.byText.at(match->second));
    unit.previousSource = match->second;
  }
  for (const Entry& entry : kept) units.push_back(GameUnit{entry.eng, {entry.chi}, {}, {}, true});
  return units;
}

ReadyResult Ready(const HMRStringDict& dict) {
  ReadyResult result;
  for (const GameUnit& unit : FoldedUnits(GroupEntries(dict, &result.damaged))) {
    if (LookupText(unit.source).empty()) {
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
