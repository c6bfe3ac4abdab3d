#include "fileio/path_rules.h"

#include <gtest/gtest.h>

#include <string_view>

#include "fileio/platform.h"

namespace {

// Windows takes a device name for the device, whatever follows it, and drops trailing dots and
// spaces from every name: such a path never reaches the file it spells.
TEST(PathRulesTest, WindowsDeviceNamesAndTrailingDotsOrSpaces) {
  struct Case {
    std::string_view path;
    NameFault fault;
  };
  const Case cases[] = {
      {"NUL", NameFault::kDeviceName},
      {"nul.bin", NameFault::kDeviceName},
      {"aux", NameFault::kDeviceName},
      {"Con.tar.gz", NameFault::kDeviceName},
      {"sub/NUL", NameFault::kDeviceName},
      {"sub\\con.txt", NameFault::kDeviceName},
      {"prn\\x.txt", NameFault::kDeviceName},  // a folder part as well
      {"COM1", NameFault::kDeviceName},
      {"com0.log", NameFault::kDeviceName},
      {"LPT9", NameFault::kDeviceName},
      {"lpt5.dat", NameFault::kDeviceName},
      {"COM\xC2\xB9", NameFault::kDeviceName},  // superscript one
      {"CONIN$", NameFault::kDeviceName},
      {"conout$.txt", NameFault::kDeviceName},
      {"NUL .txt", NameFault::kDeviceName},  // spaces before the extension go too
      {"nul:stream", NameFault::kDeviceName},
      {"readme.", NameFault::kTrailingDotOrSpace},
      {"readme ", NameFault::kTrailingDotOrSpace},
      {"sub./a.txt", NameFault::kTrailingDotOrSpace},
      {"sub \\a.txt", NameFault::kTrailingDotOrSpace},
      {"...", NameFault::kTrailingDotOrSpace},
      // Names that merely look like devices, and dots that are not at the end.
      {"NULL", NameFault::kNone},
      {"console.txt", NameFault::kNone},
      {"auxiliary\\x", NameFault::kNone},
      {"COM", NameFault::kNone},
      {"COM10", NameFault::kNone},
      {"LPTA", NameFault::kNone},
      {"xnul", NameFault::kNone},
      {".nul", NameFault::kNone},
      {" nul.txt", NameFault::kNone},
      {"CONIN", NameFault::kNone},
      {"a.txt", NameFault::kNone},
      {".hidden", NameFault::kNone},
      {"a\\.\\b", NameFault::kNone},  // "." and ".." are the callers' to judge
      {"..\\x", NameFault::kNone},
      {"a//b", NameFault::kNone},
      {"\xD6\xD0\xCE\xC4.txt", NameFault::kNone},
      {"", NameFault::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WindowsNameFault(c.path), c.fault) << "\"" << c.path << "\"";
  }
}

TEST(PathRulesTest, NormalPathNamesSpellOneFileOneWay) {
  struct Case {
    std::string_view path;
    std::string_view posix;
    std::string_view windows;
  };
  const Case cases[] = {
      {"a.txt", "a.txt", "a.txt"},
      {"sub\\b.txt", "sub/b.txt", "sub/b.txt"},
      {"sub/./b.txt", "sub/b.txt", "sub/b.txt"},
      {".\\sub\\\\b.txt\\", "sub/b.txt", "sub/b.txt"},
      {"readme.", "readme.", "readme"},
      {"sub. /b.txt . .", "sub. /b.txt . .", "sub/b.txt"},
      {"Case.TXT", "Case.TXT", "Case.TXT"},  // case is the platform's to fold
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormalPathNames(c.path, false), c.posix) << "\"" << c.path << "\"";
    EXPECT_EQ(NormalPathNames(c.path, true), c.windows) << "\"" << c.path << "\"";
  }
}

// What the running system makes of the rules: Windows' on Windows, none here.
TEST(PathRulesTest, TheSystemsOwnRules) {
#ifdef _WIN32
  constexpr bool kWindows = true;
#else
  constexpr bool kWindows = false;
#endif
  EXPECT_EQ(plat::NameFaultOf("sub/NUL.bin"), kWindows ? NameFault::kDeviceName : NameFault::kNone);
  EXPECT_EQ(plat::NameFaultOf("readme."),
            kWindows ? NameFault::kTrailingDotOrSpace : NameFault::kNone);
  EXPECT_EQ(plat::NameFaultOf("sub/a.txt"), NameFault::kNone);

  EXPECT_EQ(plat::FileKeyOf("sub\\./a.txt"), plat::FileKeyOf("sub/a.txt"));
  EXPECT_NE(plat::FileKeyOf("sub/a.txt"), plat::FileKeyOf("sub/b.txt"));
  // Windows compares names without case, beyond ASCII too (Greek and full-width letters, which
  // code page 936 holds).
  const bool oneFile = plat::FileKeyOf("Case.txt") == plat::FileKeyOf("CASE.TXT");
  EXPECT_EQ(oneFile, kWindows);
  const bool oneGreek = plat::FileKeyOf("\xCE\xB1.txt") == plat::FileKeyOf("\xCE\x91.txt");
  EXPECT_EQ(oneGreek, kWindows);
  const bool oneFullWidth =
      plat::FileKeyOf("\xEF\xBD\x81.txt") == plat::FileKeyOf("\xEF\xBC\xA1.txt");
  EXPECT_EQ(oneFullWidth, kWindows);
}

}  // namespace
