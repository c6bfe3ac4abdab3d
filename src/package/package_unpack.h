// Command 9: every member of a package into a folder.
#pragma once

void UnpackPackage(const char* packagePath, const char* outputFolder);
