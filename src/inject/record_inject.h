// Command 11: translations written back into the text fields of a record table.
#pragma once

void InjectRecordText(const char* gamePath, const char* dictPath, const char* outputPath);
