#include "inject/inject_result.h"

#include <string>

#include "dict/string_dict.h"
#include "fileio/file_access.h"
#include "fileio/file_image.h"

namespace {

bool LoadDictionary(const char* dictPath, HMRStringDict& dict, Reporter& report) {
  // The loader says only "nothing loaded"; a look of our own tells a file that cannot be read.
  FileReadRequest query;
  query.fileName = dictPath;
  if (ReadFileRange(query) == -1) {
    report.CannotRead(dictPath, plat::LastErrorText());
    return false;
  }
  dict.LoadFromTXTFileA(dictPath);
  if (dict.ItemCount() == 0) {
    // A copy patched by nothing would only stand in for the good one it may replace.
    report.Invalid(dictPath, kNoDictionaryRecord);
    return false;
  }
  return true;
}

}  // namespace

InjectResult RunInjection(const char* gamePath, const char* dictPath, const char* outputPath,
                          Reporter& report, const PatchFunction& patch) {
  InjectResult result;
  FileImage image;
  if (!LoadFileImage(gamePath, &image, report)) return result;
  HMRStringDict dict;
  if (!LoadDictionary(dictPath, dict, report)) return result;
  FileLogSink log(result.logPath);
  result.counts = patch(image.data(), image.size, dict, log);
  result.patched = true;
  if (!log.Flush()) report.CannotWrite(result.logPath, plat::LastErrorText());
  if (WriteWholeFile(outputPath, image.data(), image.size) == -1) {
    report.CannotWrite(outputPath, plat::LastErrorText());
    return result;
  }
  result.written = true;
  return result;
}
