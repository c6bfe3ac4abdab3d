#include "formats/package/package_splice.h"

#include <cstdint>
#include <string>
#include <utility>

#include "fileio/file_access.h"
#include "fileio/replacement_file.h"
#include "formats/package/package_format.h"
#include "formats/package/span_copy.h"

namespace {

constexpr char kChangedWhileRead[] = "it ended early or changed while being read";

SpliceResult CannotRead(const char* path, Reporter& report, std::string reason) {
  report.CannotRead(path, std::move(reason));
  SpliceResult result;
  result.inputFailed = true;
  return result;
}

}  // namespace

SpliceResult SpliceTail(const char* longerPath, const char* shorterPath, const char* outputPath,
                        Reporter& report) {
  const int64_t longer = FileSizeOf(longerPath);
  if (longer == -1) return CannotRead(longerPath, report, plat::LastErrorText());
  const int64_t shorter = FileSizeOf(shorterPath);
  if (shorter == -1) return CannotRead(shorterPath, report, plat::LastErrorText());
  const auto longerSize = static_cast<uint32_t>(longer);
  const auto shorterSize = static_cast<uint32_t>(shorter);
  // Equal lengths are refused too, since the tail would be empty.
  if (longerSize <= shorterSize) {
    report.Invalid(longerPath, "not longer than '" + std::string(shorterPath) +
                                   "': no tail to add, '" + outputPath + "' not written");
    return {};
  }

  // The result is the shorter file followed by the longer one's bytes from there on, each span
  // copied inside the system. Both inputs are opened before the output, and the output replaces
  // its target only when complete, so the output may name either input.
  SourceFile shorterFile(shorterPath);
  if (shorterFile.Handle() == plat::kInvalidHandle) {
    return CannotRead(shorterPath, report, plat::LastErrorText());
  }
  SourceFile longerFile(longerPath);
  if (longerFile.Handle() == plat::kInvalidHandle) {
    return CannotRead(longerPath, report, plat::LastErrorText());
  }
  ReplacementFile output;
  if (!output.Open(outputPath, ReplacementFile::Folders::kMake)) {
    report.CannotWrite(outputPath, plat::LastErrorText());
    return {};
  }
  // False here means the source fell short; a failed write alone still gives true and is left for
  // Commit to report.
  if (!CopySpan(shorterFile.Handle(), 0, shorterSize, 0, &output)) {
    return CannotRead(shorterPath, report, kChangedWhileRead);
  }
  // With sizes 100 and 250, this copies 150 bytes from offset 100 to offset 100.
  if (!CopySpan(longerFile.Handle(), shorterSize, longerSize - shorterSize, shorterSize, &output)) {
    return CannotRead(longerPath, report, kChangedWhileRead);
  }
  // Closed before Commit because the output may replace an input, which some systems refuse while
  // it is open.
  shorterFile.Close();
  longerFile.Close();
  if (!output.Commit()) {
    report.CannotWrite(outputPath, plat::LastErrorText());
    return {};
  }
  SpliceResult result;
  result.written = true;
  result.headBytes = shorterSize;
  result.tailBytes = longerSize - shorterSize;
  return result;
}
