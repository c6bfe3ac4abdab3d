// The printf check of c-format units gives msgfmt --check-format's verdict: a table of pairs,
// each with the verdict, checked against our check and, where gettext is installed, against
// msgfmt itself over one PO file of all of them.
#include "exchange/printf_check.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using testing_support::RunProgram;
using testing_support::TempDir;

struct Case {
  const char* source;
  const char* translation;
  bool passes;
};

const Case kCases[] = {
    // count, order and type
    {"You got %s x%d!", "获得%d个%s！", false},
    {"You got %s x%d!", "获得%2$d个%1$s！", true},
    {"%d %s", "%d", false},
    {"%d", "%d %s", false},
    {"a", "%d", false},
    {"%d", "%i", true},
    {"%d", "%u", false},
    {"%u", "%x", true},
    {"%o", "%X", true},
    {"%f", "%g", true},
    {"%E", "%a", true},
    {"%c", "%s", false},
    {"%p", "%s", false},
    // sizes
    {"%d", "%ld", false},
    {"%ld", "%lld", false},
    {"%lld", "%qd", true},
    {"%llx", "%Lx", true},
    {"%hd", "%d", false},
    {"%hhd", "%hd", false},
    {"%zu", "%u", false},
    {"%Zd", "%zd", true},
    {"%jd", "%lld", false},
    {"%td", "%zd", false},
    {"%ld", "%hld", true},
    {"%d", "%lhd", false},
    {"%lf", "%f", true},
    {"%Lf", "%f", false},
    {"%Lf", "%llf", true},
    {"%ls", "%s", false},
    {"%ls", "%S", true},
    {"%lc", "%C", true},
    {"%hs", "%s", true},
    {"%ln", "%n", false},
    // flags, widths, precisions
    {"%s", "%5s", true},
    {"%s", "%-+ #0s", true},
    {"%d", "%'I-d", true},
    {"%d", "% d", true},
    {"%*d", "%d", false},
    {"%*d", "%d %d", true},
    {"%.*f", "%d %f", true},
    {"%d", "%.*d", false},
    // numbered arguments
    {"%s", "%1$s %1$s", true},
    {"%1$s %2$d", "%s %d", true},
    {"%1$s %2$d", "%1$s", false},
    {"%d %d", "%2$d %1$d", true},
    {"%2$*1$d", "%*d", true},
    {"%1$d %2$d", "%1$.*2$d", true},
    {"%1$d", "%2$d", false},
    {"%s", "%10$s", false},
    {"%d", "%0$d", false},
    {"%d", "%1$d %s", false},
    {"%d", "%*1$d", false},
    {"%d", "%1$d %1$s", false},
    // what is no conversion
    {"100%% sure", "100%", false},
    {"%d%%", "%d%", false},
    {"%d", "%5", false},
    {"%d", "%d%5%", true},
    {"%d", "%d%m", true},
    {"%d", "%b", false},
    {"%d", "%$d", false},
    // a game text that is no format string is not checked
    {"%y", "%d %d", true},
    {"%2$d", "%1$d", true},
};

TEST(PrintfCheck, VerdictsOfTheTable) {
  for (const Case& c : kCases) {
    const std::string difference = printf_check::Difference(c.source, c.translation);
    EXPECT_EQ(difference.empty(), c.passes)
        << "\"" << c.source << "\" -> \"" << c.translation << "\": " << difference;
  }
}

TEST(PrintfCheck, NamesWhatDiffers) {
  EXPECT_EQ(printf_check::Difference("You got %s x%d!", "获得%d个%s！"),
            "argument 1 is %d in the translation and %s in the game text");
  EXPECT_EQ(printf_check::Difference("%d %s", "%d"),
            "the game text takes 2 arguments (%d %s), the translation 1 argument (%d)");
  EXPECT_EQ(printf_check::Difference("%d", "%1$d %s"),
            "the translation is no printf format: it mixes numbered conversions (%1$s) with "
            "unnumbered ones (%s)");
  EXPECT_EQ(printf_check::Difference("%d%%", "%d%"),
            "the translation is no printf format: \"%\" at its end is no conversion (a percent "
            "sign is %%)");
  // A conversion with a '*' is shown once, though it reads two arguments.
  EXPECT_EQ(printf_check::Difference("%.*s", "%s"),
            "the game text takes 2 arguments (%.*s), the translation 1 argument (%s)");
  EXPECT_EQ(printf_check::Difference("%*d", "%s %d"),
            "argument 1 is %s in the translation and the * of %*d in the game text");
  EXPECT_EQ(printf_check::Difference("%s", "%10$s"),
            "the translation is no printf format: it reads argument 10 but not argument 1");
}

TEST(PrintfCheck, AgreesWithMsgfmt) {
  const std::string msgfmt = testing_support::FindProgram("msgfmt");
  if (msgfmt.empty()) GTEST_SKIP() << "gettext's tools are not installed (msgfmt)";
  // One unit a case, each in a context of its own so that a game text may come again; msgfmt
  // names the line of each unit it refuses.
  std::string po = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n";
  std::vector<int> lines;
  int line = 3;
  for (const Case& c : kCases) {
    po += "\n#, c-format\nmsgctxt \"" + std::to_string(line) + "\"\nmsgid \"" + c.source +
          "\"\nmsgstr \"" + c.translation + "\"\n";
    lines.push_back(line + 4);  // msgfmt names the msgstr's line
    line += 5;
  }
  TempDir dir;
  testing_support::WriteFile(dir / "cases.po", po);
  const auto result =
      RunProgram(msgfmt, {"--check-format", "-o", dir / "out.mo", dir / "cases.po"});
  std::set<int> refused;
  for (size_t at = result.err.find("cases.po:"); at != std::string::npos;
       at = result.err.find("cases.po:", at + 1)) {
    refused.insert(std::stoi(result.err.substr(at + 9)));
  }
  for (size_t k = 0; k < std::size(kCases); ++k) {
    EXPECT_EQ(refused.count(lines[k]) == 0, kCases[k].passes)
        << "msgfmt on \"" << kCases[k].source << "\" -> \"" << kCases[k].translation << "\"";
  }
}

}  // namespace
