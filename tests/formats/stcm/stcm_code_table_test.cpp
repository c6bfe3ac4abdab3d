// Command 3: listing the code table of an STCM script.

#include "formats/stcm/stcm_code_table.h"

#ifndef _WIN32
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "extract/extract_test_helpers.h"

namespace {

using namespace testing_support;
using namespace extract_test;

// The listing as the console shows it.
struct HexLines final : CodeTableSink {
  void Listed(uint32_t value) override {
    char line[16];
    std::snprintf(line, sizeof line, "%x\n", static_cast<unsigned>(value));
    text += line;
  }
  Bytes text;
};

// "STCM", filler up to the mark at markOffset, the mark, 4 unread bytes, the count, then body.
Bytes Script(uint32_t markOffset, uint32_t count, const Bytes& body) {
  Bytes script = "STCM";
  script += Bytes(markOffset - 4, 'x');
  script += B("CODE_START_\0") + "????" + Be32(count) + body;
  return script;
}

// One table entry of the given size: V, S, then S - 8 filler bytes.
Bytes Entry(uint32_t first, uint32_t size) {
  return Be32(first) + Be32(size) + Bytes(size - 8, 'e');
}

struct ListCase {
  const char* name;
  Bytes script;
  const char* lines;
  int exitCode = 0;  // 1: a damaged table, listed as far as it goes
};

const ListCase kListCases[] = {
    // Mark at 1F0: entries begin at 204, then 214, and the table ends at 22C.
    {"two entries", Script(0x1F0, 2, Entry(1, 0x10) + Entry(0x2A, 0x18)), "1\n10\n2a\n18\n22c\n"},
    {"no entries", Script(0x1F0, 0, ""), "204\n"},
    {"lower case, natural width", Script(0x10, 1, Entry(0x0000ABCD, 0x0C)), "abcd\nc\n30\n"},
    {"the first mark counts", Script(0x10, 1, Entry(7, 8)) + B("CODE_START_\0") + "????" + Be32(3),
     "7\n8\n2c\n"},
    {"mark needs its zero byte",
     "STCM" + B("CODE_START_X") + "????" + Be32(9) + B("CODE_START_\0") + "????" + Be32(0), "2c\n"},
    // An entry of size 0 would be listed again for every count: the listing stops behind it.
    {"size 0 stops the listing", Script(0x04, 3, Be32(5) + Be32(0)), "5\n0\n18\n", 1},
    {"size 0 as the last entry", Script(0x04, 1, Be32(5) + Be32(0)), "5\n0\n18\n"},
    // Two entries whose sizes lead round from one to the other would be listed for ever: no more
    // entries are listed than 8-byte heads fit in the data (40 bytes: 5).
    {"count beyond what the data holds",
     Script(0x04, 0xFFFFFFFF, Be32(1) + Be32(8) + Be32(2) + Be32(0xFFFFFFF8)),
     "1\n8\n2\nfffffff8\n1\n8\n2\nfffffff8\n1\n8\n20\n", 1},
    // Count 3 but only one entry head in the data: the second's offset ends the listing.
    {"table running past the data", Script(0x04, 3, Entry(5, 0x0C) + "1234"), "5\nc\n24\n", 1},
    {"entry head cut by the end", Script(0x04, 1, "1234567"), "18\n", 1},
};

TEST(StcmCodeTableCommand, ListsTheTableThenSavesAnEmptyDictionary) {
  for (const ListCase& c : kListCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "script.bin", c.script);
    // Appended to an existing dictionary (only a dictionary is appended to).
    const Bytes old = Txt({{"old", "", ""}});
    WriteFile(dir / "old.txt", old);
    const RunResult run = RunHmrtextInProcess({"3", "script.bin", "old.txt"}, dir.path());
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(run.out, Lines(c.lines));
    if (c.exitCode != 0) {
      EXPECT_NE(run.err.find("'script.bin' at offset 0x"), Bytes::npos) << run.err;
    }
    EXPECT_EQ(ReadFile(dir / "old.txt"), old + Txt({}));
  }
}

TEST(StcmCodeTableCommand, StaysSilentAndWritesNothingWithoutACompleteTable) {
  const struct {
    const char* name;
    bool exists;
    Bytes bytes;
  } cases[] = {
      {"missing file", false, ""},
      {"empty file", true, ""},
      {"no magic", true, "STCX" + B("CODE_START_\0") + "????" + Be32(0)},
      {"no mark", true,
       B("STCM"
         "CODE_START"
         "\0\0\0\0\0\0\0\0\0\0")},
      {"mark's zero byte only in the padding", true,
       B("STCM"
         "CODE_START_")},
      {"count beyond the data", true, "STCM" + B("CODE_START_\0") + "????" + B("\0\0\0")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.exists) WriteFile(dir / "script.bin", c.bytes);
    const RunResult run = RunHmrtextInProcess({"3", "script.bin", "out.txt"}, dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("'script.bin'"), Bytes::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(FileExists(dir / "out.txt"));
  }
}

// Offsets are 32-bit: a size can wrap the entry position round, and a position whose head would
// pass 4 GiB ends the listing instead of reading anywhere.
TEST(StcmCodeTableListing, FollowsWrappingSizesWithoutLeavingTheImage) {
  const struct {
    const char* name;
    Bytes script;
    const char* lines;
  } cases[] = {
      // The entry at 18 of size FFFFFFFC sends the next one to 14, back in the data, where
      // the count 2 and the first entry's V are read as its V and S.
      {"wraps back into the data", Script(0x04, 2, Be32(1) + Be32(0xFFFFFFFC)),
       "1\nfffffffc\n2\n1\n15\n"},
      {"lands near 4 GiB", Script(0x04, 2, Be32(1) + Be32(0xFFFFFFE4)), "1\nffffffe4\nfffffffc\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HexLines out;
    const CodeTableListing listing =
        ListStcmCodeTable(Data(c.script), static_cast<uint32_t>(c.script.size()), out);
    EXPECT_TRUE(listing.Listed());
    EXPECT_EQ(out.text, c.lines);
  }
}

// With a terminal on standard input the command waits for a key; the dictionary must not exist
// before that key is pressed, and must exist after.
TEST(StcmCodeTableCommand, SavesTheDictionaryOnlyAfterTheKeyPress) {
#ifdef _WIN32
  SKIP_ON_WINDOWS("needs a pseudo-terminal; a real console is needed for the pause there");
#else
  TempDir dir;
  WriteFile(dir / "script.bin", Script(0x1F0, 2, Entry(1, 0x10) + Entry(0x2A, 0x18)));
  const std::string exe = HmrtextExe();
  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    ::setenv("SOURCE_DATE_EPOCH", kFixedEpoch, 1);
    ::execl(exe.c_str(), exe.c_str(), "3", "script.bin", "out.txt", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Reads what the child shows until the text appears or the time runs out.
  Bytes shown;
  auto waitFor = [&](const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (shown.find(text) == Bytes::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd fd{terminal, POLLIN, 0};
      if (::poll(&fd, 1, 100) <= 0) continue;
      char buf[256];
      const ssize_t n = ::read(terminal, buf, sizeof buf);
      if (n <= 0) break;
      shown.append(buf, static_cast<size_t>(n));
    }
    return shown.find(text) != Bytes::npos;
  };
  const bool prompted = waitFor("Press any key");
  const bool savedBeforeKey = FileExists(dir / "out.txt");
  if (prompted) {
    EXPECT_EQ(::write(terminal, "k", 1), 1);
  } else {
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(terminal);
  ASSERT_TRUE(prompted) << shown;
  // The terminal turns each line break into CR LF.
  EXPECT_EQ(shown.substr(0, shown.find("Press")), "1\r\n10\r\n2a\r\n18\r\n22c\r\n");
  EXPECT_FALSE(savedBeforeKey);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadFile(dir / "out.txt"), Txt({}));
#endif
}

}  // namespace
