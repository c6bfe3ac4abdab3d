/*
 * Lists the code table of a script on the console. The image is checked for its magic, the mark is
 * searched for, and the entries are then walked by the size each one states. Only a successful
 * listing leads to the key press and the saving of the dictionary.
 */
#include "extract/stcm_code_table.h"

#include <cstddef>
#include <cstring>

#include "app/console.h"
#include "dict/string_dict.h"
#include "extract/stcm_text.h"
#include "fileio/file_access.h"
#include "fileio/file_image.h"

namespace {

uint32_t ReadBe32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// Offset of the first mark in the data, or -1.
int64_t FindCodeMark(const uint8_t* image, uint32_t size) {
  const uint8_t* at = image;
  const uint8_t* const end = image + size;
  while (end - at >= static_cast<ptrdiff_t>(kStcmCodeMarkSize)) {
    // The last 11 bytes are left out of the search because a 12-byte mark cannot begin there,
    // which keeps the memcmp inside the data.
    const void* c = std::memchr(at, kStcmCodeMark[0], (end - at) - (kStcmCodeMarkSize - 1));
    if (c == nullptr) break;
    at = static_cast<const uint8_t*>(c);
    if (std::memcmp(at, kStcmCodeMark, kStcmCodeMarkSize) == 0) return at - image;
    ++at;
  }
  return -1;
}

}  // namespace

bool ListStcmCodeTable(const uint8_t* image, uint32_t size) {
  if (size < sizeof kStcmMagic || std::memcmp(image, kStcmMagic, sizeof kStcmMagic) != 0) {
    return false;
  }
  const int64_t mark = FindCodeMark(image, size);
  if (mark < 0 || static_cast<uint64_t>(mark) + kStcmCodeEntriesOffset > size) return false;
  const auto markOffset = static_cast<uint32_t>(mark);
  const uint32_t count = ReadBe32(image + markOffset + kStcmCodeCountOffset);
  uint32_t entry = markOffset + kStcmCodeEntriesOffset;
  for (uint32_t i = 0; i < count; ++i) {
    // The sum is made in 64 bits so that an entry offset near the 32-bit limit cannot wrap and
    // pass the test.
    if (uint64_t{entry} + 8 > size) break;
    const uint32_t first = ReadBe32(image + entry);
    const uint32_t entrySize = ReadBe32(image + entry + 4);
    PrintHexLine(first);
    PrintHexLine(entrySize);
    entry += entrySize;  // offsets are 32-bit: a size may wrap the position round
  }
  PrintHexLine(entry);
  return true;
}

void DumpStcmCodeTable(const char* scriptPath, const char* txtPath) {
  HMRStringDict dict;
  {
    FileImage image;
    if (!LoadFileImage(scriptPath, &image)) return;
    if (!ListStcmCodeTable(image.data(), image.size)) return;
    PauseConsole();
  }
  // The dictionary never gets an entry; it is saved only after the key press.
  EnsureDirectoryForFile(txtPath);
  dict.SaveToTXTFileA(txtPath);
}
