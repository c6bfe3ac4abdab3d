// The pattern matcher: a flags byte (bit 0: letters in any case), then a pattern, the separator
// line "=====" and a path. The match agrees with a plain recursion over the names (memoized, so
// that it answers in time too), runs of "**" match as one, and a folder that holds a match is one
// the pattern reaches.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "game/game_files.h"

using namespace fuzz_support;

namespace {

std::vector<std::string_view> Split(std::string_view text) {
  std::vector<std::string_view> names;
  size_t begin = 0;
  for (;;) {
    const size_t end = text.find('/', begin);
    names.push_back(text.substr(begin, end - begin));
    if (end == std::string_view::npos) return names;
    begin = end + 1;
  }
}

// Whether pattern names from p match path names from n: "**" takes any number of names, any
// other pattern name one name, as MatchPattern takes a single name.
class Reference {
 public:
  Reference(std::string_view pattern, std::string_view path, bool anyCase)
      : pattern_(Split(pattern)),
        path_(Split(path)),
        anyCase_(anyCase),
        memo_((pattern_.size() + 1) * (path_.size() + 1), kUnknown) {}
  bool Match(size_t p, size_t n) {
    uint8_t& known = memo_[p * (path_.size() + 1) + n];
    if (known != kUnknown) return known != 0;
    bool result;
    if (p == pattern_.size()) {
      result = n == path_.size();
    } else if (pattern_[p] == "**") {
      result = Match(p + 1, n) || (n < path_.size() && Match(p, n + 1));
    } else {
      result =
          n < path_.size() && MatchPattern(pattern_[p], path_[n], anyCase_) && Match(p + 1, n + 1);
    }
    known = result ? 1 : 0;
    return result;
  }

 private:
  static constexpr uint8_t kUnknown = 2;
  std::vector<std::string_view> pattern_;
  std::vector<std::string_view> path_;
  bool anyCase_;
  std::vector<uint8_t> memo_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Params params(data, size);
  const bool anyCase = (params.Byte() & 1) != 0;
  const auto [pattern, path] = SplitAtSeparator(params.Rest());
  const bool matches = MatchPattern(pattern, path, anyCase);
  Check(matches == Reference(pattern, path, anyCase).Match(0, 0),
        "the matcher and the recursion over the names disagree");
  // Every "**" doubled: the same answer.
  std::string doubled;
  bool first = true;
  for (const std::string_view name : Split(pattern)) {
    if (!first) doubled += '/';
    first = false;
    doubled += name;
    if (name == "**") doubled += "/**";
  }
  Check(MatchPattern(doubled, path, anyCase) == matches, "a run of \"**\" matches otherwise");
  if (matches) {
    const size_t cut = path.rfind('/');
    const std::string_view folder = cut == std::string_view::npos ? "" : path.substr(0, cut);
    Check(PatternReachesFolder(pattern, folder, anyCase),
          "a folder holding a match is not reached by the pattern");
  }
  return 0;
}
