// Command 1: the text entries of an STCM script into a TXT dictionary.
#pragma once

#include <cstdint>

class HMRStringDict;

// An STCM text entry: the marker 00 00 00 01, the big-endian size L of its text area, then L
// bytes holding the text, its zero terminator and zero padding up to a multiple of 4.
inline constexpr uint8_t kStcmMagic[4] = {'S', 'T', 'C', 'M'};
inline constexpr uint32_t kStcmEntryHead = 8;  // marker and L

// Adds one entry (ENG = the text) for every text entry found in the image, in file order.
// image holds size bytes followed by at least 4 zero bytes (a FileImage). Returns false, adding
// nothing, when the image does not begin with the magic "STCM".
bool ScanStcmText(const uint8_t* image, uint32_t size, HMRStringDict& dict);

void ExtractStcmText(const char* scriptPath, const char* txtPath);
