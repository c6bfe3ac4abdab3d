// Small helpers for the dictionary tests.
#pragma once

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "dict/string_dict.h"
#include "support/test_support.h"

namespace dict_test {

using testing_support::TxtEntry;

using testing_support::ScopedEnv;

// Changes the current directory for one scope.
class ScopedCwd {
 public:
  // Aborts when `dir` can't be entered, because relative file names in the test would otherwise
  // resolve against the wrong directory.
  explicit ScopedCwd(const std::string& dir) {
    char buffer[4096];
    if (::getcwd(buffer, sizeof buffer) != nullptr) old_ = buffer;
    if (::chdir(dir.c_str()) != 0) std::abort();
  }
  ~ScopedCwd() {
    if (!old_.empty() && ::chdir(old_.c_str()) != 0) std::abort();
  }

 private:
  // Stays empty when getcwd fails; the destructor then makes no attempt to go back.
  std::string old_;
};

// An entry's three texts (ENG, CHI, Remark00), read by their length fields.
using Texts = std::array<std::string, 3>;

inline std::vector<Texts> Entries(const HMRStringDict& d) {
  std::vector<Texts> out;
  for (uint32_t i = 0; i < d.ItemCount(); ++i) {
    const DictItem& item = d.Item(i);
    // Passing the length keeps out stale bytes behind a shortened text: "xy\0def" with length 2
    // gives "xy".
    out.push_back({std::string(item.eng, item.engLength), std::string(item.chi, item.chiLength),
                   std::string(item.remark, item.remarkLength)});
  }
  return out;
}

// Keeps the field order of Entries, so expected and loaded entries compare with ==.
inline std::vector<Texts> AsTexts(const std::vector<TxtEntry>& entries) {
  std::vector<Texts> out;
  for (const TxtEntry& e : entries) out.push_back({e.eng, e.chi, e.remark});
  return out;
}

inline void Fill(HMRStringDict& d, const std::vector<TxtEntry>& entries) {
  for (const TxtEntry& e : entries) {
    // The entry has to be appended first, since kAtEnd in the three setters then addresses this
    // new last entry.
    d.AppendItem(HMRStringDict::kAtEnd);
    d.SetENG(HMRStringDict::kAtEnd, e.eng.c_str());
    d.SetCHI(HMRStringDict::kAtEnd, e.chi.c_str());
    d.SetRemark(HMRStringDict::kAtEnd, e.remark.c_str());
  }
}

}  // namespace dict_test
