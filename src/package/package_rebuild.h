// Command 4: a new package from a package and a folder of replacement members.
#pragma once

#include <cstdint>

void RebuildPackage(const char* packagePath, const char* replacementFolder, const char* outputPath);

// Replacement size of a member that is carried over unchanged.
inline constexpr int64_t kNoReplacement = -1;

// Turns newTable, a copy of the source's memberCount entries, into the rebuilt package's table:
// members back to back from the end of the head in table order, each replaced one (a size other
// than kNoReplacement) stored with its member head. Gives the offset at which the table itself
// goes; false when the package would pass the 32-bit offsets of the format.
bool LayOutRebuiltTable(uint8_t* newTable, uint32_t memberCount, const int64_t* replacementSizes,
                        uint32_t* tableOffset);
