// Command 4: a new package from a package and a folder of replacement members.
#pragma once

void RebuildPackage(const char* packagePath, const char* replacementFolder,
                    const char* outputPath);
