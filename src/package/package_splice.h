// Command 5: a shorter file completed with the tail of a longer one.
#pragma once

void SpliceTail(const char* longerPath, const char* shorterPath, const char* outputPath);
