#include "extract/extract_result.h"

#include <string>

#include "dict/string_dict.h"
#include "fileio/file_access.h"

namespace {

int64_t SizeOf(const char* path) {
  FileReadRequest query;
  query.fileName = path;
  const int32_t size = ReadFileRange(query);
  return size == -1 ? -1 : int64_t{static_cast<uint32_t>(size)};
}

}  // namespace

ExtractResult SaveExtracted(const HMRStringDict& dict, const char* txtPath, Reporter& report) {
  EnsureDirectoryForFile(txtPath);
  // The save appends in pieces and sums what each gave, a failed piece counting -1: only when
  // the file grew by exactly that sum did every piece go out.
  const int64_t before = SizeOf(txtPath);
  const int32_t written = dict.SaveToTXTFileA(txtPath);
  const std::string why = plat::LastErrorText();
  const int64_t after = SizeOf(txtPath);
  ExtractResult result;
  if (written <= 0 || after < 0 || after - (before < 0 ? 0 : before) != written) {
    report.CannotWrite(txtPath, why);
    return result;
  }
  result.saved = true;
  result.entries = dict.ItemCount();
  return result;
}
