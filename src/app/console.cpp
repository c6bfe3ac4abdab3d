#include "app/console.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <conio.h>
#include <windows.h>
#else
#include <errno.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif

#include "exchange/text_bridge.h"
#include "fileio/control_escape.h"
#include "fileio/platform.h"

namespace {

std::FILE* g_stream = nullptr;
std::FILE* g_errorStream = nullptr;
bool g_pauseEnabled = true;
bool g_errorTakenAsConsole = false;
const GameEncoding* g_memberEncoding = nullptr;
unsigned g_columnsTaken = 0;

std::FILE* Stream() {
  return g_stream != nullptr ? g_stream : stdout;
}

// The standard streams are text streams: on Windows the C runtime writes each "\n" as "\r\n".
constexpr char kLineEnd[] = "\n";

// Code page 936, the game's and the fixed messages' encoding; UTF-8, the error lines'.
constexpr unsigned kGbk = 936;
constexpr unsigned kUtf8 = 65001;

#ifdef _WIN32
// The console window behind a standard stream, or null for a file, a pipe, NUL or any other
// stream.
HANDLE ConsoleOf(std::FILE* stream) {
  DWORD which = 0;
  if (stream == stdout) which = STD_OUTPUT_HANDLE;
  if (stream == stderr) which = STD_ERROR_HANDLE;
  if (stream == stdin) which = STD_INPUT_HANDLE;
  if (which == 0) return nullptr;
  const HANDLE handle = ::GetStdHandle(which);
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode)
             ? handle
             : nullptr;
}

// Shows text of the code page as the characters it stands for, whatever the console's own code
// page is. False when it could not.
bool WriteConsoleText(HANDLE console, std::string_view text, unsigned codePage) {
  std::wstring wide;
  if (!text.empty()) {
    const int length =
        ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return false;
    wide.resize(static_cast<size_t>(length));
    ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                          length);
  }
  DWORD written = 0;
  return ::WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written,
                         nullptr) != 0;
}
#endif

// Writes a line of text in the given code page: to a console as its characters, anywhere else
// as the bytes they are, then flushes.
void WriteLine(std::FILE* out, std::string_view text, unsigned codePage) {
  std::string line(text);
  line += "\r\n";
  if (plat::WriteConsoleText(out, line, codePage)) return;
  std::fwrite(text.data(), 1, text.size(), out);
  std::fputs(kLineEnd, out);
  std::fflush(out);
}

// The columns a UTF-8 character starting at lead takes on a console: two for the wide characters
// of East Asian scripts, one for others; its bytes in *length.
size_t CharacterColumns(std::string_view text, size_t at, size_t* length) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const unsigned char lead = byte(0);
  size_t count = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (at + count > text.size()) count = 1;
  for (size_t k = 1; k < count; ++k) {
    if ((byte(k) & 0xC0) != 0x80) count = 1;  // not UTF-8 here: a byte is one column
  }
  *length = count;
  if (count < 3) return 1;
  uint32_t code = count == 3 ? lead & 0x0Fu : lead & 0x07u;
  for (size_t k = 1; k < count; ++k) code = code << 6 | (byte(k) & 0x3Fu);
  const bool wide = (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
                    (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
                    (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
                    (code >= 0xFFE0 && code <= 0xFFE6) || (code >= 0x20000 && code <= 0x3FFFD);
  return wide ? 2 : 1;
}

size_t ColumnsOf(std::string_view text) {
  size_t columns = 0;
  for (size_t at = 0, length = 0; at < text.size(); at += length) {
    columns += CharacterColumns(text, at, &length);
  }
  return columns;
}

// The width of the console behind a stream, 0 when it is not known.
unsigned ErrorColumns(std::FILE* stream) {
  if (g_errorTakenAsConsole) return g_columnsTaken;
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (const HANDLE console = ConsoleOf(stream);
      console != nullptr && ::GetConsoleScreenBufferInfo(console, &info)) {
    return static_cast<unsigned>(info.srWindow.Right - info.srWindow.Left + 1);
  }
#else
  winsize size{};
  if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) == 0) return size.ws_col;
#endif
  return 0;
}

// text as it fits in one line of a console of the given width, one column left free (a console
// may wrap when the last one is written): what follows its first kept bytes is cut from its start,
// "..." in its place.
std::string FitToColumns(std::string_view text, size_t kept, unsigned columns) {
  if (columns == 0 || ColumnsOf(text) < columns) return std::string(text);
  kept = std::min(kept, text.size());
  const size_t room = columns - 1;
  const size_t head = ColumnsOf(text.substr(0, kept)) + 3;
  if (head > room) return std::string(text);  // a console too narrow for any cut
  // The tail's characters from the end on, as many as fit.
  std::vector<size_t> starts;
  for (size_t at = kept, length = 0; at < text.size(); at += length) {
    starts.push_back(at);
    CharacterColumns(text, at, &length);
  }
  size_t used = head;
  size_t from = text.size();
  for (size_t k = starts.size(); k-- > 0;) {
    size_t length = 0;
    const size_t width = CharacterColumns(text, starts[k], &length);
    if (used + width > room) break;
    used += width;
    from = starts[k];
  }
  std::string fitted(text.substr(0, kept));
  fitted += "...";
  fitted.append(text.substr(from));
  return fitted;
}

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

void SetMemberNameEncoding(const GameEncoding* encoding) {
  g_memberEncoding = encoding;
}

void SetErrorTakenAsConsole(bool console, unsigned columns) {
  g_errorTakenAsConsole = console;
  g_columnsTaken = columns;
}

bool ErrorIsConsole() {
  if (g_errorTakenAsConsole) return true;
#ifdef _WIN32
  return ConsoleOf(ErrorStream()) != nullptr;
#else
  return ::isatty(::fileno(ErrorStream())) != 0;
#endif
}

void DrawProgress(std::string_view text, size_t kept) {
  static size_t drawn = 0;  // the columns of the line drawn last, to be blanked out
  std::FILE* out = ErrorStream();
  const std::string shown = FitToColumns(ControlsEscaped(text), kept, ErrorColumns(out));
  const size_t columns = ColumnsOf(shown);
  std::string line = "\r";
  line += shown;
  if (drawn > columns) line.append(drawn - columns, ' ');
  line += '\r';
  if (!shown.empty()) line.append(shown);
  drawn = columns;
#ifdef _WIN32
  if (const HANDLE console = ConsoleOf(out)) {
    std::fflush(out);
    if (WriteConsoleText(console, line, kUtf8)) return;
  }
#endif
  std::fwrite(line.data(), 1, line.size(), out);
  std::fflush(out);
}

void DrawFileProgress(size_t index, size_t total, std::string_view shown) {
  const std::string count = std::to_string(index + 1) + " of " + std::to_string(total) + " files: ";
  DrawProgress(count + std::string(shown), count.size());
}

void PrintLine(const char* text) {
  WriteLine(Stream(), text, kGbk);
}

void PrintErrorLine(std::string_view text) {
  std::string line = "hmrtext: ";
  // A name or a text in the line may hold a tab, a line break or an escape sequence: the line
  // stays one line, and the terminal is sent none of them.
  AppendControlsEscaped(&line, text);
  WriteLine(ErrorStream(), line, kUtf8);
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
  line += Quoted(plat::ShownPath(problem.path));
  if (!problem.member.empty()) {
    // The member's name is the game's bytes; the line shows it as its file is named, or, in a
    // run over a project, read in the game's encoding.
    std::string member;
    if (g_memberEncoding != nullptr) {
      member = text_bridge::NameToUtf8(*g_memberEncoding, problem.member);
    } else {
      plat::AppendGameTextAsPath(problem.member, &member);
    }
    line += " member ";
    line += Quoted(plat::ShownPath(member));
  }
  if (problem.offset >= 0) {
    char offset[32];
    std::snprintf(offset, sizeof offset, " at offset 0x%llX",
                  static_cast<unsigned long long>(problem.offset));
    line += offset;
  }
  if (problem.line != 0) {
    line += (problem.row ? " at row " : " at line ") + std::to_string(problem.line);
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

void AppendInjectionTail(std::string* line, uint32_t tooLong, bool logFailed, const char* logPath,
                         uint32_t damaged, bool written) {
  *line += std::to_string(tooLong);
  *line += " refused as too long";
  if (tooLong != 0) {
    *line += logFailed ? " (not all added to " : " (added to ";
    *line += logPath;
    *line += ')';
  }
  if (damaged != 0) {
    *line += ", ";
    *line += std::to_string(damaged);
    *line += " left for a damaged record";
  }
  if (!written) *line += "; nothing written";
}

void PrintHexLine(uint32_t value) {
  char hex[16];
  const int length = std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(value));
  WriteLine(Stream(), std::string_view(hex, static_cast<size_t>(length)), kGbk);
}

void PauseConsole() {
  // Scripts that run the tool with a terminal at hand (a build script in a console window) set
  // this to never wait, whatever the streams are.
  if (!g_pauseEnabled || std::getenv(kNoPauseVariable) != nullptr) return;
#ifdef _WIN32
  // Only someone at a console can press the key: with input or output redirected the run goes
  // on at once, as it would wait unseen.
  std::FILE* out = Stream();
  const HANDLE console = ConsoleOf(out);
  if (console == nullptr || ConsoleOf(stdin) == nullptr) return;
  std::fflush(out);
  WriteConsoleText(console, "Press any key to continue . . . ", kGbk);
  // One key; a key that sends two codes (arrows, function keys) is taken whole.
  const int key = ::_getch();
  if (key == 0 || key == 0xE0) ::_getch();
  WriteConsoleText(console, "\r\n", kGbk);
#else
  // No command interpreter pause here: prompt and wait for one key, but only when someone is at
  // a terminal and sees the prompt there; scripts, pipes and redirected output go on at once.
  std::FILE* out = Stream();
  if (!::isatty(STDIN_FILENO) || !::isatty(::fileno(out))) return;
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
