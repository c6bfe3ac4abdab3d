// Command 3: the code table of an STCM script listed on the console.
#pragma once

#include <cstdint>

// The table follows its mark "CODE_START_" and a zero byte: 4 unread bytes, the big-endian entry
// count C, then C entries, each a big-endian first word V and size S (header included) followed
// by S - 8 bytes of its own.
inline constexpr char kStcmCodeMark[] = "CODE_START_";  // with its zero byte: 12 bytes
inline constexpr uint32_t kStcmCodeMarkSize = sizeof kStcmCodeMark;
inline constexpr uint32_t kStcmCodeCountOffset = 16;  // from the mark
inline constexpr uint32_t kStcmCodeEntriesOffset = 20;

// Prints V and S of every entry, then the offset at which the table ends, one PrintHexLine each.
// Entries are listed while their V and S lie inside the data; the offset of the first one that
// does not is the last line then. Returns false, printing nothing, when the image is no STCM
// script, holds no mark, or its count does not lie inside the data. image holds size bytes.
bool ListStcmCodeTable(const uint8_t* image, uint32_t size);

void DumpStcmCodeTable(const char* scriptPath, const char* txtPath);
