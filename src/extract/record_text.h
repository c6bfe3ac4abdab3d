// Command 10: the eleven text fields of every record of a record table into a TXT dictionary.
#pragma once

void ExtractRecordText(const char* inputPath, const char* txtPath);
