/*
 * Gives the tests their files, environment and program runs, with the platform differences kept in
 * here. Paths go in as strings and become filesystem paths through PathOf; TextOf turns them back.
 * A tool runs either inside the test process, through RunInProcess, or as a child process, through
 * RunProgram; both end in a RunResult with the exit code and the two captured streams. In-process
 * runs change the working folder and the environment of the whole process for their duration, so
 * they must not overlap. The text helpers at the end build expected output in the platform's own
 * words and line ends.
 */
#include "support/test_support.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "app/command_line.h"
#include "app/console.h"
#include "fileio/platform.h"
#include "tools/hmrdict_cli.h"

#ifndef _WIN32
// POSIX leaves the declaration of this variable to the program that uses it.
extern char** environ;
#endif

namespace testing_support {

namespace fs = std::filesystem;

// Path texts are UTF-8 on Windows, as the tools take them; plain bytes elsewhere.
fs::path PathOf(const std::string& path) {
  // The char8_t string makes the path constructor read the bytes as UTF-8; a plain char string
  // would be read in the active code page on Windows.
  fs::path p(std::u8string(path.begin(), path.end()));
#ifdef _WIN32
  // The C runtime's calls stop at MAX_PATH unless the path is given in the "\\?\" form.
  if (path.size() >= 240 && p.is_absolute() && path.rfind("\\\\", 0) != 0) {
    // Windows does not turn forward slashes into backslashes behind this prefix, so make_preferred
    // has to do it first.
    p = fs::path(L"\\\\?\\" + p.make_preferred().wstring());
  }
#endif
  return p;
}

// Gives forward slashes on each platform, so tests can compare names with one spelling.
std::string TextOf(const fs::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

TempDir::TempDir() {
#ifdef _WIN32
  static unsigned counter = 0;
  // create_directory returns false without an error when the folder is already there, for example
  // left by an earlier process with the same id. The loop then tries the next number; a real error
  // aborts.
  for (;;) {
    const std::string name =
        "hmrtest-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(counter++);
    const fs::path candidate = fs::temp_directory_path() / name;
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      path_ = TextOf(candidate);
      break;
    }
    if (ec) std::abort();
  }
#else
  // mkdtemp writes the chosen name over the X characters in place, so the pattern itself is the
  // path afterwards.
  std::string pattern = (fs::temp_directory_path() / "hmrtest-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
#endif
}

// Takes two passes, permissions first and removal second. Errors go into ec because a destructor
// must not throw; what cannot be removed stays behind.
TempDir::~TempDir() {
  std::error_code ec;
  // Read-only files left by tests must not stop the clean-up.
  for (auto it = fs::recursive_directory_iterator(PathOf(path_), ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(PathOf(path_), ec);
}

void WriteFile(const std::string& path, const Bytes& content) {
  const fs::path p = PathOf(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // A fatal assertion leaves only this function, so the calling test runs on unless it checks for
  // the failure itself.
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

// A file that cannot be opened reads as empty and fails no test; check FileExists where the
// difference matters.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(PathOf(path), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteSlotGame(const TempDir& dir, const Bytes& names) {
  fs::create_directories(PathOf(dir / "game"));
  WriteFile(dir / "game/names.bin", names);
  WriteFile(dir / "game/game.toml",
            "[[files]]\nkind = \"slots\"\npath = \"names.bin\"\nstride = 8\nstart = 0\n");
}

bool FileExists(const std::string& path) {
  return fs::exists(PathOf(path));
}

// Looks at the owner's write permission only. A missing file, or one whose status cannot be read,
// counts as not read-only.
bool IsReadOnly(const std::string& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(PathOf(path), ec);
  return !ec && fs::exists(status) &&
         (status.permissions() & fs::perms::owner_write) == fs::perms::none;
}

// Takes the write permission from owner, group and others alike, and ignores a failure. The
// TempDir destructor gives the owner's permissions back before it deletes.
void MakeReadOnly(const std::string& path) {
  std::error_code ec;
  fs::permissions(PathOf(path),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove, ec);
}

// Lists regular files only, relative to the folder. A folder that is missing gives an empty list.
std::vector<std::string> ListFilesRecursive(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  const fs::path base = PathOf(folder);
  for (auto it = fs::recursive_directory_iterator(base, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // Without the error code a file that a running program renames away meanwhile would throw.
    std::error_code gone;
    if (!it->is_regular_file(gone)) continue;
    const fs::path name = fs::relative(it->path(), base, gone);
    if (!gone) names.push_back(TextOf(name));
  }
  // Directory order is unspecified, so the names are sorted to let tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

#ifndef _WIN32
// The child's descriptors are duplicates that share one file offset with fd, so after its writes
// the offset stands at the end. Without the rewind nothing would be read.
Bytes Slurp(int fd) {
  Bytes data;
  ::lseek(fd, 0, SEEK_SET);
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) data.append(buf, static_cast<size_t>(n));
  return data;
}
#endif

// Sets (value null: removes) a variable of this process's environment.
void SetEnvironment(const char* name, const char* value) {
#ifdef _WIN32
  // With this call an empty value removes the variable, so on Windows a variable cannot be set to
  // empty here.
  _putenv_s(name, value != nullptr ? value : "");
#else
  if (value != nullptr) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
#endif
}

// A variable that is set but empty counts as not set and gives the fallback.
std::string ExeFromEnv(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  return value != nullptr && value[0] != '\0' ? value : fallback;
}

}  // namespace

std::string HmrtextExe() {
  return ExeFromEnv("HMRTEXT_EXE", HMRTEXT_DEFAULT_EXE);
}
std::string HmrdictExe() {
  return ExeFromEnv("HMRDICT_EXE", HMRDICT_DEFAULT_EXE);
}

namespace {

// Runs a command line core in this process as its program would run: in the working folder, with
// SOURCE_DATE_EPOCH=kFixedEpoch, its output and error streams files opened in text mode (as the
// program's own streams are), all set back afterwards.
RunResult RunInProcess(const std::vector<std::string>& args, const std::string& workDir,
                       const char* program,
                       int (*run)(int argc, const char* const* argv, std::FILE* out,
                                  std::FILE* err)) {
  // The working folder belongs to the whole process. It is saved before the change and put back
  // after the streams are read.
  const std::filesystem::path before = std::filesystem::current_path();
  if (!workDir.empty()) std::filesystem::current_path(PathOf(workDir));
  const ScopedEnv fixedTime("SOURCE_DATE_EPOCH", kFixedEpoch);
  TempDir streams;
  RunResult result;
  std::FILE* out = std::fopen((streams / "out").c_str(), "w+");
  std::FILE* err = std::fopen((streams / "err").c_str(), "w+");
  // When either stream cannot be opened the core is not run, and exitCode keeps its initial value.
  if (out != nullptr && err != nullptr) {
    std::vector<const char*> argv = {program};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    // The closing null is not counted in argc: two arguments give argc 3 and an array of four
    // pointers.
    argv.push_back(nullptr);
    result.exitCode = run(static_cast<int>(args.size() + 1), argv.data(), out, err);
  }
  // Closing writes out what is still buffered, so it has to come before the files are read back.
  if (out != nullptr) std::fclose(out);
  if (err != nullptr) std::fclose(err);
  result.out = ReadFile(streams / "out");
  result.err = ReadFile(streams / "err");
  std::filesystem::current_path(before);
  return result;
}

// Fits the application's entry point, which takes no streams, to the signature RunInProcess
// expects. The streams are flushed and then set back to null before RunInProcess closes the files.
int RunHmrtextCore(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  SetConsoleStream(out);
  SetErrorStream(err);
  const int code = RunCommandLine(argc, argv);
  std::fflush(out);
  std::fflush(err);
  SetConsoleStream(nullptr);
  SetErrorStream(nullptr);
  return code;
}

}  // namespace

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  // The old value is copied before the change, since the pointer from getenv may not outlive it. A
  // variable that was not set leaves old_ empty, and the destructor then removes it again.
  if (const char* old = std::getenv(name)) old_ = old;
  SetEnvironment(name, value);
}

ScopedEnv::~ScopedEnv() {
  SetEnvironment(name_.c_str(), old_ ? old_->c_str() : nullptr);
}

RunResult RunHmrdict(const std::vector<std::string>& args, const std::string& workDir) {
  return RunInProcess(args, workDir, "hmrdict", hmrdict_cli::RunDictTool);
}

RunResult RunHmrtextInProcess(const std::vector<std::string>& args, const std::string& workDir) {
  return RunInProcess(args, workDir, "hmrtext", RunHmrtextCore);
}

// Returns the first executable match in PATH order, or an empty string, which the tests take as
// not installed.
std::string FindProgram(const std::string& name) {
#ifdef _WIN32
  static_cast<void>(name);  // the Linux tools the tests compare with are not at hand there
  return "";
#else
  const char* path = std::getenv("PATH");
  const std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  // With "/usr/bin:/bin", 13 characters long, start goes 0, 9, 14. The last entry sets end to the
  // length, so start passes it and the loop ends.
  for (size_t start = 0; start <= folders.size();) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string candidate = folders.substr(start, end - start) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
#endif
}

#ifdef _WIN32
namespace {

// Goes through PathOf, so an absolute path of 240 bytes or more gets the long form as an argument
// too.
std::wstring Wide(const std::string& utf8) {
  const fs::path p = PathOf(utf8);
  return p.wstring();
}

// One argument as the C runtime's command-line parser reads it back.
void AppendQuoted(const std::wstring& arg, std::wstring* line) {
  if (!line->empty()) line->push_back(L' ');
  // An empty argument must take the quoted way, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) {
    line->append(arg);
    return;
  }
  line->push_back(L'"');
  size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special to the parser only in front of a quote. There each is doubled and
    // one more escapes the quote: one backslash and a quote become three backslashes and a quote.
    // Elsewhere they are copied as they are.
    line->append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line->push_back(c);
  }
  // Backslashes at the end stand before the closing quote, so they are doubled to keep it from
  // being read as an escaped one.
  line->append(backslashes * 2, L'\\');
  line->push_back(L'"');
}

// A temporary file the child writes its output into, gone when closed.
HANDLE InheritableTempFile() {
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  if (::GetTempPathW(MAX_PATH + 1, folder) == 0 ||
      ::GetTempFileNameW(folder, L"hmr", 0, name) == 0) {
    std::abort();
  }
  // The handle must be inheritable, or the child could not use it as its standard stream.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE file = ::CreateFileW(
      name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) std::abort();
  return file;
}

// Takes over the handle: closing it also deletes the file. The rewind is needed because the child
// wrote through the same file pointer.
Bytes SlurpHandle(HANDLE file) {
  Bytes data;
  ::SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  char buf[65536];
  DWORD n = 0;
  while (::ReadFile(file, buf, sizeof buf, &n, nullptr) && n > 0) data.append(buf, n);
  ::CloseHandle(file);
  return data;
}

}  // namespace

RunResult RunProgram(const std::string& exe, const std::vector<std::string>& args,
                     const std::string& workDir, bool fixedTime, unsigned closedStreams) {
  RunResult result;
  // Made absolute against the test's own folder, so a relative exe does not depend on workDir.
  const std::wstring program = fs::absolute(PathOf(exe)).wstring();
  std::wstring line;
  AppendQuoted(program, &line);
  for (const std::string& arg : args) AppendQuoted(Wide(arg), &line);

  // The block is a row of null-terminated strings with one more null at its end. An inherited
  // SOURCE_DATE_EPOCH is dropped even without fixedTime, so the child sees either the fixed time
  // or none.
  std::wstring environment;
  if (wchar_t* block = ::GetEnvironmentStringsW()) {
    for (const wchar_t* e = block; *e != L'\0'; e += std::wcslen(e) + 1) {
      if (std::wcsncmp(e, L"SOURCE_DATE_EPOCH=", 18) == 0) continue;
      environment.append(e).push_back(L'\0');
    }
    ::FreeEnvironmentStringsW(block);
  }
  if (fixedTime)
    environment.append(L"SOURCE_DATE_EPOCH=").append(Wide(kFixedEpoch)).push_back(L'\0');
  environment.push_back(L'\0');

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE input = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherit, OPEN_EXISTING, 0, nullptr);
  const HANDLE out = InheritableTempFile();
  const HANDLE err = InheritableTempFile();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = (closedStreams & kClosedInput) != 0 ? nullptr : input;
  startup.hStdOutput = (closedStreams & kClosedOutput) != 0 ? nullptr : out;
  startup.hStdError = (closedStreams & kClosedError) != 0 ? nullptr : err;
  PROCESS_INFORMATION process{};
  const std::wstring folder = workDir.empty() ? std::wstring() : Wide(workDir);
  // Under a loaded wine a start now and then fails; one retry rides that out, and a start that
  // still fails says why instead of passing on a bare -1. A program that ran is never rerun.
  std::string launchFault;
  bool started = false;
  for (int attempt = 0; attempt < 2 && !started; ++attempt) {
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                          CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(),
                          folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
      launchFault = "CreateProcessW failed, error " + std::to_string(::GetLastError());
      ::Sleep(200);
      continue;
    }
    started = true;
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    if (::GetExitCodeProcess(process.hProcess, &code))
      result.exitCode = static_cast<int>(code);
    else
      launchFault = "GetExitCodeProcess failed, error " + std::to_string(::GetLastError());
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
  if (input != INVALID_HANDLE_VALUE) ::CloseHandle(input);
  result.out = SlurpHandle(out);
  result.err = SlurpHandle(err);
  // The fault goes into err as well, so a test that prints err on failure shows why there was no
  // exit code.
  if (result.exitCode == -1 && !launchFault.empty()) {
    std::fprintf(stderr, "RunProgram: %s for %s\n", launchFault.c_str(), exe.c_str());
    result.err += "RunProgram: " + launchFault + "\n";
  }
  return result;
}
#else
RunResult RunProgram(const std::string& exe, const std::vector<std::string>& args,
                     const std::string& workDir, bool fixedTime, unsigned closedStreams) {
  RunResult result;
  // Files rather than pipes: the child can write any amount while the parent only waits, with no
  // full pipe to block on.
  FILE* outFile = std::tmpfile();
  FILE* errFile = std::tmpfile();
  if (outFile == nullptr || errFile == nullptr) std::abort();

  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string(*e).rfind("SOURCE_DATE_EPOCH=", 0) == 0) continue;
    envStrings.emplace_back(*e);
  }
  if (fixedTime) envStrings.push_back(std::string("SOURCE_DATE_EPOCH=") + kFixedEpoch);
  // Pointers are taken only once envStrings is complete, since a later push_back could move the
  // strings. The arrays are built before the fork, which keeps allocation out of the child.
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argStrings{exe};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  // fork rather than posix_spawn: the child must change folder before it runs the program.
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int devNull = ::open("/dev/null", O_RDONLY);
    ::dup2(devNull, 0);
    ::dup2(::fileno(outFile), 1);
    ::dup2(::fileno(errFile), 2);
    // Bit n stands for descriptor n, so a value of 2 closes standard output. This comes after the
    // dup2 calls, which would open the descriptors again.
    for (int fd = 0; fd <= 2; ++fd) {
      if ((closedStreams & (1u << fd)) != 0) ::close(fd);
    }
    // Exit code 126 means the folder could not be entered, 127 that the program could not be
    // started, as execve returns only on failure. _exit keeps the child from flushing its copy of
    // the parent's stdio buffers.
    if (!workDir.empty() && ::chdir(workDir.c_str()) != 0) ::_exit(126);
    ::execve(exe.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (pid > 0 && WIFSIGNALED(status)) {
    // Follows the shell's convention: a child ended by SIGABRT, signal 6, gives 134.
    result.exitCode = 128 + WTERMSIG(status);
  }
  result.out = Slurp(::fileno(outFile));
  result.err = Slurp(::fileno(errFile));
  std::fclose(outFile);
  std::fclose(errFile);
  return result;
}

#endif

// Puts the error in place as a failed call would leave it and asks plat::LastErrorText for the
// words, so expected texts follow the system's own wording.
std::string SystemText(SystemError error) {
#ifdef _WIN32
  // Windows' own words for a folder opened as a file are "Access is denied"; the tools say what
  // it is.
  if (error == SystemError::kIsAFolder) return "Is a folder";
  // Indexed by the enumerator's value, so the order must match SystemError. The middle entry only
  // holds its place, since a folder has returned above.
  const DWORD codes[] = {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_DISK_FULL};
  ::SetLastError(codes[static_cast<int>(error)]);
#else
  const int codes[] = {ENOENT, EISDIR, ENOSPC};
  errno = codes[static_cast<int>(error)];
#endif
  return plat::LastErrorText();
}

// Turns expected output written with Linux wording and bare newlines into what this platform
// prints.
Bytes Printed(const Bytes& text) {
  Bytes printed = Lines(text);
  const std::pair<const char*, SystemError> words[] = {
      {"No such file or directory", SystemError::kNoSuchFile},
      {"Is a directory", SystemError::kIsAFolder},
      {"No space left on device", SystemError::kDiskFull},
  };
  for (const auto& [onLinux, error] : words) {
    const std::string own = SystemText(error);
    const std::string_view from(onLinux);
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // words is not replaced again.
    for (size_t at = 0; (at = printed.find(from, at)) != Bytes::npos; at += own.size()) {
      printed.replace(at, from.size(), own);
    }
  }
  return printed;
}

// Expects bare newlines; a carriage return already in the text is copied through and stays in
// front of kEol.
Bytes Lines(const Bytes& text) {
  Bytes lines;
  for (const char c : text) {
    if (c == '\n') {
      lines += kEol;
    } else {
      lines += c;
    }
  }
  return lines;
}

std::string Hex(const Bytes& bytes) {
  std::string text;
  char buf[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Without the cast a negative char would be sign-extended, and D6 would print as FFFFFFD6, cut
    // short by the buffer.
    std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned char>(bytes[i]));
    if (i != 0) text += ' ';
    text += buf;
  }
  return text;
}

// Checks the header with EXPECT, as a function that returns a value cannot use ASSERT. Without the
// three line breaks the file comes back whole.
Bytes StripTxtHeader(const Bytes& file) {
  const std::string prefix = "Harrowmere HMRStringDict::SaveToTXTFileA Ver.0.19 ";
  EXPECT_EQ(file.compare(0, prefix.size(), prefix), 0) << "no header: " << file.substr(0, 80);
  const size_t end = file.find("\r\n\r\n\r\n");
  EXPECT_NE(end, Bytes::npos);
  if (end == Bytes::npos) return file;
  // "YYYY-MM-DD HH:MM:SS" between the prefix and the line breaks.
  EXPECT_EQ(end - prefix.size(), 19u) << file.substr(0, end);
  // Skips the three line breaks of two bytes each. The prefix has 50 characters and the time 19,
  // so the breaks start at 69 and the body at 75.
  return file.substr(end + 6);
}

}  // namespace testing_support
