// Command 9: every member of a package into a folder.
#pragma once

#include <cstdint>

void UnpackPackage(const char* packagePath, const char* outputFolder);

// Inflates a raw deflate payload with one inflate call into out, which has room for
// unpackedSize bytes. True when exactly unpackedSize bytes came out: a stream that would yield
// more counts (its surplus is dropped), one that ends or breaks off earlier does not.
bool InflateMember(const uint8_t* payload, uint32_t payloadSize, uint8_t* out,
                   uint32_t unpackedSize);
