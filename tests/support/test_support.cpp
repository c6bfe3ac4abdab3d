#include "support/test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

extern char** environ;

namespace testing_support {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "hmrtest-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Read-only files left by tests must not stop the clean-up.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const Bytes& content) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
  return fs::exists(path);
}

bool IsReadOnly(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

void MakeReadOnly(const std::string& path) {
  ::chmod(path.c_str(), 0444);
}

std::vector<std::string> ListFilesRecursive(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_regular_file()) names.push_back(fs::relative(it->path(), folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

Bytes Slurp(int fd) {
  Bytes data;
  ::lseek(fd, 0, SEEK_SET);
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) data.append(buf, static_cast<size_t>(n));
  return data;
}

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

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= folders.size();) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string candidate = folders.substr(start, end - start) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

RunResult RunProgram(const std::string& exe, const std::vector<std::string>& args,
                     const std::string& workDir, bool fixedTime) {
  RunResult result;
  FILE* outFile = std::tmpfile();
  FILE* errFile = std::tmpfile();
  if (outFile == nullptr || errFile == nullptr) std::abort();

  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string(*e).rfind("SOURCE_DATE_EPOCH=", 0) == 0) continue;
    envStrings.emplace_back(*e);
  }
  if (fixedTime) envStrings.push_back(std::string("SOURCE_DATE_EPOCH=") + kFixedEpoch);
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
    if (!workDir.empty() && ::chdir(workDir.c_str()) != 0) ::_exit(126);
    ::execve(exe.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (pid > 0 && WIFSIGNALED(status)) {
    result.exitCode = 128 + WTERMSIG(status);
  }
  result.out = Slurp(::fileno(outFile));
  result.err = Slurp(::fileno(errFile));
  std::fclose(outFile);
  std::fclose(errFile);
  return result;
}

std::string Hex(const Bytes& bytes) {
  std::string text;
  char buf[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned char>(bytes[i]));
    if (i != 0) text += ' ';
    text += buf;
  }
  return text;
}

Bytes Le32(uint32_t v) {
  Bytes b(4, '\0');
  for (int i = 0; i < 4; ++i) b[i] = static_cast<char>(v >> (8 * i));
  return b;
}

Bytes Le16(uint16_t v) {
  return Bytes{static_cast<char>(v), static_cast<char>(v >> 8)};
}

Bytes Be32(uint32_t v) {
  Bytes b(4, '\0');
  for (int i = 0; i < 4; ++i) b[i] = static_cast<char>(v >> (8 * (3 - i)));
  return b;
}

Bytes TxtBody(const std::vector<TxtEntry>& entries) {
  Bytes body;
  char number[32];
  for (size_t i = 0; i < entries.size(); ++i) {
    std::snprintf(number, sizeof number, "%08zu", i);
    body += "\r\ntarnu_res_No.";
    body += number;
    body += "\r\ntarnu_res_ENG_Start\r\n" + entries[i].eng + "\r\ntarnu_res_ENG_End\r\n";
    body += "tarnu_res_CHI_Start\r\n" + entries[i].chi + "\r\ntarnu_res_CHI_End\r\n";
    body += "tarnu_res_Remark00_Start\r\n" + entries[i].remark + "\r\ntarnu_res_Remark00_End\r\n";
  }
  return body;
}

Bytes TxtFile(const std::vector<TxtEntry>& entries, const std::string& timeText) {
  return "Harrowmere HMRStringDict::SaveToTXTFileA Ver.0.19 " + timeText + "\r\n\r\n\r\n" +
         TxtBody(entries) + kTxtTrailer;
}

Bytes StripTxtHeader(const Bytes& file) {
  const std::string prefix = "Harrowmere HMRStringDict::SaveToTXTFileA Ver.0.19 ";
  EXPECT_EQ(file.compare(0, prefix.size(), prefix), 0) << "no header: " << file.substr(0, 80);
  const size_t end = file.find("\r\n\r\n\r\n");
  EXPECT_NE(end, Bytes::npos);
  if (end == Bytes::npos) return file;
  // "YYYY-MM-DD HH:MM:SS" between the prefix and the line breaks.
  EXPECT_EQ(end - prefix.size(), 19u) << file.substr(0, end);
  return file.substr(end + 6);
}

}  // namespace testing_support
