// Commands 6 and 8: translations written back into slot tables and runs of packed strings.
#pragma once

void InjectStrideText(const char* gamePath, const char* strideText, const char* startText,
                      const char* dictPath, const char* outputPath);
void InjectPackedText(const char* gamePath, const char* startText, const char* lengthText,
                      const char* dictPath, const char* outputPath, const char* alignText);
