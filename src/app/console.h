// The console. Standard output carries what the commands have always printed: the fixed message
// lines, the hexadecimal listing and the pause. Standard error carries one plain English line per
// problem or summary, each beginning with "hmrtext: ". Tests and fuzz targets may redirect both.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "exchange/text_codec.h"
#include "fileio/outcome.h"

// Fixed messages, as GBK (code page 936) bytes written without conversion.
inline constexpr char kMsgCheckFile[] = "\xC7\xEB\xBC\xEC\xB2\xE9\xCE\xC4\xBC\xFE";  // 请检查文件
inline constexpr char kMsgUnpackOk[] = "\xBD\xE2\xD1\xB9\xB3\xC9\xB9\xA6";           // 解压成功
inline constexpr char kMsgUnpackFailed[] = "\xBD\xE2\xD1\xB9\xCA\xA7\xB0\xDC";       // 解压失败

// Writes the text and a line break, then flushes.
void PrintLine(const char* text);

// Writes the value in lower-case hexadecimal without prefix or leading zeros, a line break, and
// flushes.
void PrintHexLine(uint32_t value);

// Waits for a key press when standard input and standard output are both a terminal (a console
// window on Windows) and kNoPauseVariable is not set; returns at once otherwise.
void PauseConsole();
inline constexpr char kNoPauseVariable[] = "HMRTEXT_NO_PAUSE";

// "hmrtext: " + text + a line break on standard error, flushed; a control byte of text as \xHH.
void PrintErrorLine(std::string_view text);

// True when standard error is a console or terminal that someone watches.
bool ErrorIsConsole();
// Redraws the one progress line on such a standard error in place (an empty text clears it);
// the next line printed must clear it first. text is UTF-8; where it would not fit on one line
// of the console, what follows its first `kept` bytes is cut from its start ("..." in its place),
// since a line that wraps cannot be drawn over.
void DrawProgress(std::string_view text, size_t kept = 0);
// The progress line of a run over files: "3 of 40 files: data/a.stcm", the file's name cut first.
void DrawFileProgress(size_t index, size_t total, std::string_view shown);

// The stream of standard output and of standard error as redirected (never null).
std::FILE* ConsoleStream();
std::FILE* ErrorStream();

// Redirects console output or error output (null restores the standard stream), and lets tests
// or fuzz targets turn the pause off.
void SetConsoleStream(std::FILE* stream);
void SetErrorStream(std::FILE* stream);
void SetPauseEnabled(bool enabled);
// Lets tests take the error stream as a console that someone watches, whatever it is, so that
// what a terminal would show can be read back from a file; columns is then its width (0: not
// known, nothing is cut).
void SetErrorTakenAsConsole(bool console, unsigned columns = 0);

// The encoding in which problem lines read the names of package members (null, the default: as
// command 9 names their files); the whole-game commands set their project's for their run.
void SetMemberNameEncoding(const GameEncoding* encoding);
class MemberNamesReadIn {
 public:
  explicit MemberNamesReadIn(const GameEncoding* encoding) { SetMemberNameEncoding(encoding); }
  ~MemberNamesReadIn() { SetMemberNameEncoding(nullptr); }
  MemberNamesReadIn(const MemberNamesReadIn&) = delete;
  MemberNamesReadIn& operator=(const MemberNamesReadIn&) = delete;
};

// The words of a problem's line, without the "hmrtext: " in front:
//   cannot read 'missing.stcm': No such file or directory
//   cannot write 'out/a.bin' member 'a.bin': No space left on device
//   'script.bin' at offset 0x18: damaged code table: ...
std::string DescribeProblem(const Problem& problem);

// Prints every problem as it is reported; with progress, clears the progress line first.
class ConsoleReporter final : public Reporter {
 public:
  explicit ConsoleReporter(bool progress = false) : progress_(progress) {}

 protected:
  void Emit(const Problem& problem) override {
    if (progress_) DrawProgress("");
    PrintErrorLine(DescribeProblem(problem));
  }

 private:
  bool progress_;
};

// A path or name in single quotes, as every line shows them.
std::string Quoted(std::string_view text);

// "1 string" / "2 strings": counts in summary lines.
std::string Counted(uint64_t count, std::string_view one, std::string_view many);

// The end of an injection's summary line: the refusals and where they were logged, the records
// left for damage, and "nothing written" when the output was not.
void AppendInjectionTail(std::string* line, uint32_t tooLong, bool logFailed, const char* logPath,
                         uint32_t damaged, bool written);
