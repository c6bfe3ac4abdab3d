/*
 * Each command loads its whole input into an HMRStringDict and writes only after every check has
 * passed, so a refused input leaves the output file as it was. Sort and FromBin ask for the
 * output's lock before they read.
 */
#include "dict/dict_commands.h"

#include <string>

#include "dict/dict_tools.h"
#include "dict/string_dict.h"
#include "fileio/file_lock.h"
#include "fileio/memory_block.h"
#include "fileio/replacement_file.h"

namespace dict_commands {

bool Sort(const char* in, const char* out, Reporter& report) {
  dict_tools::RewriteLocks locks;
  locks.Take(out, {in});
  HMRStringDict dict;
  // When in and out are one file, Take keeps a single exclusive lock for both. Covering finds it
  // by file identity, and the load judges the file through it instead of locking again.
  if (!dict_tools::LoadTxtInput(in, &dict, report, locks.Covering(in))) return false;
  // The sort is stable and drops nothing: records with equal ENG texts keep their file order.
  if (!dict_tools::SortEntries(&dict)) {
    report.Invalid(in, "not enough memory to sort its entries");
    return false;
  }
  return dict_tools::SaveDictionary(dict, out, &locks.Out(), report);
}

bool ToBin(const char* in, const char* out, Reporter& report) {
  HMRStringDict dict;
  if (!dict_tools::LoadTxtInput(in, &dict, report)) return false;
  ByteBlock image;
  uint32_t size = 0;
  if (!dict_tools::BuildBinaryImage(dict, &image, &size)) {
    report.Invalid(in, "too large for the binary form");
    return false;
  }
  if (size > kDictFileLimit) {
    report.Invalid(in, "its binary form would take " + std::to_string(size) + " bytes; at most " +
                           std::to_string(kDictFileLimit) + " load");
    return false;
  }
  return dict_tools::WriteWholeFile(out, image.get(), size, report);
}

bool FromBin(const char* in, const char* out, Reporter& report) {
  FileLock outLock;
  dict_tools::LockForReplacing(out, &outLock);
  HMRStringDict dict;
  if (!dict_tools::LoadBin(in, &dict, report)) return false;
  // Sized in 64 bits before anything is written: hmrtext would not load a larger file.
  const uint64_t size = dict.TXTFileSize();
  // SaveDictionary only warns about this size, after writing, so the refusal has to come here.
  if (size > kDictFileLimit) {
    report.Invalid(in, "its TXT form would take " + std::to_string(size) +
                           " bytes, more than the " + std::to_string(kDictFileLimit) +
                           " that hmrtext and hmrdict load; nothing written");
    return false;
  }
  return dict_tools::SaveDictionary(dict, out, &outLock, report);
}

}  // namespace dict_commands
