#include "package/package_splice.h"

#include <cstdint>

#include "app/console.h"
#include "fileio/file_access.h"
#include "fileio/file_image.h"
#include "fileio/memory_block.h"
#include "package/package_format.h"

namespace {

int32_t SizeOf(const char* path) {
  FileReadRequest sizeQuery;
  sizeQuery.fileName = path;
  return ReadFileRange(sizeQuery);
}

// False when an input cannot be opened or read whole; true also when there is nothing to do.
bool Splice(const char* longerPath, const char* shorterPath, const char* outputPath) {
  const int32_t longer = SizeOf(longerPath);
  if (longer == -1) return false;
  const int32_t shorter = SizeOf(shorterPath);
  if (shorter == -1) return false;
  const auto longerSize = static_cast<uint32_t>(longer);
  const auto shorterSize = static_cast<uint32_t>(shorter);
  if (longerSize <= shorterSize) return true;

  // The result is the shorter file followed by the longer one's bytes from there on, so each
  // byte is read once, straight into its place. Both reads end before the write, so the output
  // may name either input.
  ByteBlock result = AllocBytes(longerSize);
  if (!result) return false;
  if (!ReadExactRange(shorterPath, 0, shorterSize, result.get())) return false;
  if (!ReadExactRange(longerPath, shorterSize, longerSize - shorterSize,
                      result.get() + shorterSize)) {
    return false;
  }
  WriteWholeFile(outputPath, result.get(), longerSize);
  return true;
}

}  // namespace

void SpliceTail(const char* longerPath, const char* shorterPath, const char* outputPath) {
  if (!Splice(longerPath, shorterPath, outputPath)) {
    PrintLine(kMsgCheckFile);
    PauseConsole();
  }
}
