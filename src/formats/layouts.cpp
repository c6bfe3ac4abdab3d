/*
 * Holds the table of layout descriptors and answers from it: lookups by kind name, and the joined
 * names that messages show. The table's order decides the order of each list built here. Lookups
 * compare names exactly, case included, in a linear scan.
 */
#include <cstdio>
#include <string>

#include "formats/layout.h"

// Each defined in its layout's folder.
extern const Layout kRecordsLayout;
extern const Layout kSlotsLayout;
extern const Layout kPackedLayout;
extern const Layout kScriptLayout;

namespace {

// The one list: project files, messages and every whole-game command take the layouts from here.
const Layout* const kLayouts[] = {
    &kRecordsLayout,
    &kSlotsLayout,
    &kPackedLayout,
    &kScriptLayout,
};

}  // namespace

size_t Layout::KeyIndex(std::string_view key) const {
  for (size_t i = 0; i < keys.size(); ++i) {
    if (key == keys[i].name) return i;
  }
  return keys.size();
}

std::span<const Layout* const> Layouts() {
  return kLayouts;
}

const Layout* FindLayout(std::string_view name) {
  for (const Layout* layout : kLayouts) {
    if (name == layout->name) return layout;
  }
  return nullptr;
}

std::string LayoutNames(std::string_view lastJoin) {
  std::string names;
  const size_t count = std::size(kLayouts);
  for (size_t i = 0; i < count; ++i) {
    if (i != 0) {
      // With four layouts and "or", the second and third names follow ", " and the fourth follows
      // " or "; a lastJoin of "," takes this branch throughout, so no space lands before the
      // comma.
      if (i + 1 < count || lastJoin == ",") {
        names += ", ";
      } else {
        names += ' ';
        names += lastJoin;
        names += ' ';
      }
    }
    names += kLayouts[i]->name;
  }
  return names;
}

std::string LayoutKeyNames() {
  std::string names;
  for (size_t l = 0; l < std::size(kLayouts); ++l) {
    for (const LayoutKey& key : kLayouts[l]->keys) {
      bool earlier = false;
      for (size_t e = 0; e < l && !earlier; ++e) {
        // An index below the size means an earlier layout has already listed this name.
        earlier = kLayouts[e]->KeyIndex(key.name) < kLayouts[e]->keys.size();
      }
      if (earlier) continue;
      if (!names.empty()) names += ", ";
      names += key.name;
    }
  }
  return names;
}

std::string HexNumber(uint64_t value) {
  // "0x", at most 16 digits and the terminator need 19 bytes, so any 64-bit value fits.
  char hex[24];
  std::snprintf(hex, sizeof hex, "0x%llX", static_cast<unsigned long long>(value));
  return hex;
}

std::string ByteCount(uint64_t size) {
  return std::to_string(size) + (size == 1 ? " byte" : " bytes");
}
