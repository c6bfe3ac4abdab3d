#include "package/package_splice.h"

#include <cstdint>

#include "app/console.h"
#include "fileio/file_access.h"
#include "package/package_format.h"
#include "package/span_copy.h"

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

  // The result is the shorter file followed by the longer one's bytes from there on, each span
  // copied inside the system. Both inputs are opened before the output, and the output replaces
  // its target only when complete, so the output may name either input.
  SourceFile shorterFile(shorterPath);
  SourceFile longerFile(longerPath);
  if (shorterFile.Handle() == plat::kInvalidHandle || longerFile.Handle() == plat::kInvalidHandle) {
    return false;
  }
  ReplacementFile output;
  if (!output.Open(outputPath, ReplacementFile::Folders::kMake)) return true;  // not reported
  if (!CopySpan(shorterFile.Handle(), 0, shorterSize, 0, &output) ||
      !CopySpan(longerFile.Handle(), shorterSize, longerSize - shorterSize, shorterSize, &output)) {
    return false;
  }
  shorterFile.Close();
  longerFile.Close();
  output.Commit();
  return true;
}

}  // namespace

void SpliceTail(const char* longerPath, const char* shorterPath, const char* outputPath) {
  if (!Splice(longerPath, shorterPath, outputPath)) {
    PrintLine(kMsgCheckFile);
    PauseConsole();
  }
}
