// Shared test helpers: temporary folders, whole-file reads and writes, byte literals, and running
// the built executables (found through HMRTEXT_EXE / HMRDICT_EXE, defaulting to the build's own).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/bytes.h"
#include "fixtures/txt_writer.h"

// Skips the rest of a test in the Windows build, where what it needs has no counterpart; the
// reason shows in the test's output.
#ifdef _WIN32
#define SKIP_ON_WINDOWS(reason) GTEST_SKIP() << "not on Windows: " << (reason)
#else
#define SKIP_ON_WINDOWS(reason) static_cast<void>(reason)
#endif

namespace testing_support {

// Byte literals, little- and big-endian words, and TXT dictionaries as the writer makes them
// (for byte-exact comparisons) come from the fixture library.
using fixtures::B;
using fixtures::Be32;
using fixtures::Bytes;
using fixtures::kTxtTrailer;
using fixtures::Le16;
using fixtures::Le32;
using fixtures::TxtBody;
using fixtures::TxtEntry;
using fixtures::TxtFile;

// The line end of what the tools print, on standard output and error alike.
#ifdef _WIN32
inline constexpr char kEol[] = "\r\n";
#else
inline constexpr char kEol[] = "\n";
#endif

// A path text with '\' between its folders as the tools' lines show it: '/' here, as command 13
// lists a member (every '\' parts folders); as it is on Windows, where its files are so named.
inline std::string ShownPath(std::string path) {
#ifndef _WIN32
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
#endif
  return path;
}

// Text written with "\n" line ends, as the tools print it on this platform.
Bytes Lines(const Bytes& text);

// The system's words for a failure, as the tools show them (plat::LastErrorText): they differ
// between systems, and between Windows and wine.
enum class SystemError { kNoSuchFile, kIsAFolder, kDiskFull };
std::string SystemText(SystemError error);

// What the tools print for text written as on Linux: Lines(), with the Linux words for a missing
// file, a folder and a full disk ("No such file or directory", "Is a directory", "No space left
// on device") in this system's words.
Bytes Printed(const Bytes& text);

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The folder "game" under `dir` with names.bin holding `names`, and a game.toml that reads it as
// one table of 8-byte slots from its start (rooms of 7).
void WriteSlotGame(const TempDir& dir, const Bytes& names);

// A path text as std::filesystem takes it: UTF-8 on Windows, as the tools read their arguments
// there, and plain bytes elsewhere.
std::filesystem::path PathOf(const std::string& path);

void WriteFile(const std::string& path, const Bytes& content);
Bytes ReadFile(const std::string& path);  // empty when missing
bool FileExists(const std::string& path);
bool IsReadOnly(const std::string& path);
void MakeReadOnly(const std::string& path);
std::vector<std::string> ListFilesRecursive(const std::string& folder);  // relative, sorted

struct RunResult {
  int exitCode = -1;
  Bytes out;  // standard output
  Bytes err;  // standard error
};

// Children run with SOURCE_DATE_EPOCH set to this time (2026-03-07 20:15:00 UTC), so their TXT
// headers read kFixedHeaderTime (the hour is shown as UTC + 8, unwrapped).
inline constexpr const char* kFixedEpoch = "1772914500";
inline constexpr const char* kFixedHeaderTime = "2026-03-07 28:15:00";

// Standard streams a program may be started without, for RunProgram's closedStreams.
inline constexpr unsigned kClosedInput = 1, kClosedOutput = 2, kClosedError = 4;

// Runs an executable with the arguments, in the working folder (empty: the current one), with
// standard input from /dev/null and SOURCE_DATE_EPOCH=kFixedEpoch (unless fixedTime is false).
// The streams in closedStreams are closed in the child (on Windows: no handle given), as a
// launcher may start a program; what it would have written there comes back empty.
RunResult RunProgram(const std::string& exe, const std::vector<std::string>& args,
                     const std::string& workDir = "", bool fixedTime = true,
                     unsigned closedStreams = 0);
// Sets (or, with null, removes) an environment variable of this process for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The path of a program found on PATH, or empty.
std::string FindProgram(const std::string& name);
std::string HmrtextExe();
std::string HmrdictExe();
inline RunResult RunHmrtext(const std::vector<std::string>& args, const std::string& workDir = "") {
  return RunProgram(HmrtextExe(), args, workDir);
}
// hmrtext in this process, as RunHmrdict runs hmrdict: its command line (RunCommandLine) with the
// console's streams set to files, for the tables of byte cases. Never from two threads at once.
RunResult RunHmrtextInProcess(const std::vector<std::string>& args,
                              const std::string& workDir = "");
// hmrdict in this process: its command line core (RunDictTool) over the arguments, with
// SOURCE_DATE_EPOCH=kFixedEpoch and the working folder set for the call, its streams in text mode
// as the program's own are. The program adds only the reading of its command line (on Windows
// the wide one), which RunHmrdictProcess tests; so do runs that must be processes of their own
// (several at once, from threads).
RunResult RunHmrdict(const std::vector<std::string>& args, const std::string& workDir = "");
inline RunResult RunHmrdictProcess(const std::vector<std::string>& args,
                                   const std::string& workDir = "") {
  return RunProgram(HmrdictExe(), args, workDir);
}

// Hex dump "61 62 00" for readable failure messages.
std::string Hex(const Bytes& bytes);

// Strips the header line and its two empty lines from a saved file, checking its shape; returns
// the rest. Fails the current test when the header is malformed.
Bytes StripTxtHeader(const Bytes& file);

}  // namespace testing_support
