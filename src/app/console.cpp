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

void SetConsoleStream(std::FILE* stream) {
  g_stream = stream;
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
