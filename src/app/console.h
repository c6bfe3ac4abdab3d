// The console: fixed message lines, hexadecimal lines and the pause. All output goes through one
// stream (standard output unless a test or fuzz target redirects it).
#pragma once

#include <cstdint>
#include <cstdio>

// Fixed messages, as GBK (code page 936) bytes written without conversion.
inline constexpr char kMsgCheckFile[] = "\xC7\xEB\xBC\xEC\xB2\xE9\xCE\xC4\xBC\xFE";  // 请检查文件
inline constexpr char kMsgUnpackOk[] = "\xBD\xE2\xD1\xB9\xB3\xC9\xB9\xA6";           // 解压成功
inline constexpr char kMsgUnpackFailed[] = "\xBD\xE2\xD1\xB9\xCA\xA7\xB0\xDC";       // 解压失败

// Writes the text and a line break, then flushes.
void PrintLine(const char* text);

// Writes the value in lower-case hexadecimal without prefix or leading zeros, a line break, and
// flushes.
void PrintHexLine(uint32_t value);

// Waits for a key press when standard input is a terminal; returns at once otherwise.
void PauseConsole();

// Redirects console output (null restores standard output), and lets tests or fuzz targets turn
// the pause off.
void SetConsoleStream(std::FILE* stream);
void SetPauseEnabled(bool enabled);
