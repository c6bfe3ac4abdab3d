#include "app/console.h"

#ifdef _WIN32
#include <cstdlib>
#else
#include <errno.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

std::FILE* g_stream = nullptr;
std::FILE* g_errorStream = nullptr;
bool g_pauseEnabled = true;

std::FILE* Stream() {
  return g_stream != nullptr ? g_stream : stdout;
}

#ifdef _WIN32
constexpr char kLineEnd[] = "\r\n";
#else
constexpr char kLineEnd[] = "\n";
#endif

}  // namespace

std::FILE* ConsoleStream() {
  return Stream();
}
std::FILE* ErrorStream() {
  return g_errorStream != nullptr ? g_errorStream : stderr;
}

void SetConsoleStream(std::FILE* stream) {
  g_stream = stream;
}
void SetErrorStream(std::FILE* stream) {
  g_errorStream = stream;
}
void SetPauseEnabled(bool enabled) {
  g_pauseEnabled = enabled;
}

void PrintLine(const char* text) {
  std::FILE* out = Stream();
  std::fputs(text, out);
  std::fputs(kLineEnd, out);
  std::fflush(out);
}

void PrintErrorLine(std::string_view text) {
  std::FILE* err = ErrorStream();
  std::fputs("hmrtext: ", err);
  std::fwrite(text.data(), 1, text.size(), err);
  std::fputs(kLineEnd, err);
  std::fflush(err);
}

std::string DescribeProblem(const Problem& problem) {
  std::string line;
  switch (problem.kind) {
    case Problem::Kind::kRead:
      line = "cannot read ";
      break;
    case Problem::Kind::kWrite:
      line = "cannot write ";
      break;
    case Problem::Kind::kInvalid:
      break;
  }
  line += Quoted(problem.path);
  if (!problem.member.empty()) {
    line += " member ";
    line += Quoted(problem.member);
  }
  if (problem.offset >= 0) {
    char offset[32];
    std::snprintf(offset, sizeof offset, " at offset 0x%llX",
                  static_cast<unsigned long long>(problem.offset));
    line += offset;
  }
  line += ": ";
  line += problem.reason;
  return line;
}

std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '\'';
  quoted += text;
  quoted += '\'';
  return quoted;
}

std::string Counted(uint64_t count, std::string_view one, std::string_view many) {
  std::string text = std::to_string(count);
  text += ' ';
  text += count == 1 ? one : many;
  return text;
}

void PrintHexLine(uint32_t value) {
  std::FILE* out = Stream();
  std::fprintf(out, "%x%s", static_cast<unsigned>(value), kLineEnd);
  std::fflush(out);
}

void PauseConsole() {
  if (!g_pauseEnabled) return;
#ifdef _WIN32
  std::system("PAUSE");
#else
  // No command interpreter pause here: prompt and wait for one key, but only when someone is at
  // a terminal; scripts and pipes go on at once.
  if (!::isatty(STDIN_FILENO)) return;
  std::FILE* out = Stream();
  std::fputs("Press any key to continue . . . ", out);
  std::fflush(out);
  struct termios saved;
  const bool haveTerm = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (haveTerm) {
    struct termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  char key;
  while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  if (haveTerm) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  std::fputs(kLineEnd, out);
  std::fflush(out);
#endif
}
