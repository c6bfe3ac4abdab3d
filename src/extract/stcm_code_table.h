// Command 3: the code table of an STCM script listed on the console.
#pragma once

void DumpStcmCodeTable(const char* scriptPath, const char* txtPath);
