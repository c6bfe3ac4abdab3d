// Commands 2 and 7: strings at a stride, and runs of packed strings, into a TXT dictionary.
#pragma once

void ExtractStrideText(const char* inputPath, const char* strideText, const char* startText,
                       const char* txtPath);
void ExtractRangeText(const char* inputPath, const char* startText, const char* lengthText,
                      const char* txtPath);
