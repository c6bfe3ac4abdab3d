// Command 1: the text entries of an STCM script into a TXT dictionary.
#pragma once

void ExtractStcmText(const char* scriptPath, const char* txtPath);
