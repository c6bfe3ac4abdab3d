#include "inject/inject_result.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "dict/string_dict.h"
#include "dict/txt_file.h"
#include "fileio/file_access.h"
#include "fileio/file_image.h"
#include "fileio/platform.h"
#include "fileio/replacement_file.h"

bool LoadInjectionDictionary(const char* dictPath, HMRStringDict& dict, Reporter& report) {
  // A dictionary whose last append was cut off may end in the middle of a record: its last
  // entries would give half a translation. Judging waits for an append in progress, and the lock
  // it takes is held through the load, so that no append starts between the two. Nothing opens
  // the file before the lock: on Windows an open for reading alone fails while an append writes.
  TxtFileState state = TxtFileState::kUnreadable;
  FileLock lock;
  const bool judged = JudgeTxtFileAt(dictPath, &state, &lock);
  // The loader says only "nothing loaded"; a look of our own tells a file that cannot be read.
  // The size comes from the lock's handle where there is one: the file is opened no more often.
  uint64_t lockedSize = 0;
  const int64_t size =
      lock.Held() && FileSizeOf(lock.Handle(), &lockedSize) && lockedSize <= UINT32_MAX
          ? static_cast<int64_t>(lockedSize)
          : FileSizeOf(dictPath);  // also says why a file of 4 GiB or more is not read
  if (size == -1) {
    report.CannotRead(dictPath, plat::LastErrorText());
    return false;
  }
  if (size > kDictFileLimit) {
    report.Invalid(dictPath, "it is " + std::to_string(size) + " bytes, more than the " +
                                 std::to_string(kDictFileLimit) +
                                 " that hmrtext loads; split it into several dictionaries");
    return false;
  }
  if (judged && state == TxtFileState::kCutOff) {
    report.Invalid(dictPath, kCutOffReason);
    return false;
  }
  dict.LoadFromTXTFileA(dictPath);
  lock.Release();
  // A marker line without its CR is not found where it stands: records around it go missing or
  // take in the next one, and the run would look like a success.
  if (const uint32_t line = dict.LfOnlyMarkerLine(); line != 0) {
    report.Invalid(dictPath, "line " + std::to_string(line) +
                                 " is a marker line that ends in LF alone, not CR LF (an editor "
                                 "changed the line breaks), so records around it are not read; "
                                 "run \"hmrdict check\" on it, and save it with CR LF line "
                                 "breaks");
    return false;
  }
  if (dict.ItemCount() == 0) {
    // Said first and alone: the zero bytes of a game file or of UTF-16 text are no news.
    if (const std::string reason = NotADictionaryReason(dictPath); !reason.empty()) {
      report.Invalid(dictPath, reason);
      return false;
    }
  }
  if (dict.ZeroByteOffset() >= 0) {
    report.Report({Problem::Kind::kInvalid,
                   Problem::Severity::kWarning,
                   dictPath,
                   {},
                   dict.ZeroByteOffset(),
                   "a zero byte ends its reading there: the " +
                       std::to_string(dict.RecordsBehindZeroByte()) +
                       " records behind it are not read and their translations not used; run "
                       "\"hmrdict check\" on it"});
  }
  if (dict.ItemCount() == 0) {
    // A copy patched by nothing would only stand in for the good one it may replace.
    report.Invalid(dictPath, kNoDictionaryRecord);
    return false;
  }
  return true;
}

bool SortUnsortedDictionary(const char* dictPath, HMRStringDict& dict, Reporter& report,
                            std::vector<uint32_t>* fileRecords) {
  fileRecords->clear();
  // The lookups are binary searches: in an unsorted dictionary they miss most texts that are
  // there, and the run would look like a success.
  if (dict.EngTextsAscending()) return true;
  if (!dict.SortByEngKeepingFirst(fileRecords)) {
    report.Invalid(dictPath,
                   "its records are not sorted by their ENG texts, and there is no memory to sort "
                   "them; run \"hmrdict sort\" on it");
    return false;
  }
  report.Report({Problem::Kind::kInvalid,
                 Problem::Severity::kWarning,
                 dictPath,
                 {},
                 -1,
                 "its records are not sorted by their ENG texts, as injection needs them: sorted "
                 "in memory for this run (of equal ENG texts the first in the file is used); sort "
                 "the file with \"hmrdict sort\""});
  return true;
}

void NumberAsInFile(const std::vector<uint32_t>& fileRecords, std::vector<uint32_t>* entries) {
  if (fileRecords.empty()) return;
  for (uint32_t& entry : *entries) entry = fileRecords[entry];
  std::sort(entries->begin(), entries->end());
}

bool LooksLikeUtf8(const DictItem& item) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(item.chi);
  const uint32_t length = item.chi != nullptr ? item.chiLength : 0;
  bool longCharacter = false;
  for (uint32_t i = 0; i < length;) {
    const uint8_t lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // The second byte's range after each lead (no overlong forms, no surrogates), then the
    // sequence's length.
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    uint32_t size = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      size = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      size = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      size = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (length - i < size || bytes[i + 1] < low || bytes[i + 1] > high) return false;
    for (uint32_t k = 2; k < size; ++k) {
      if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF) return false;
    }
    longCharacter = longCharacter || size >= 3;
    i += size;
  }
  return longCharacter;
}

void ReportUtf8Translations(const char* dictPath, const std::vector<uint32_t>& entries,
                            Reporter& report) {
  if (entries.empty()) return;
  char first[16];
  std::snprintf(first, sizeof first, "%08u", entries.front());
  std::string reason = std::to_string(entries.size());
  reason += entries.size() == 1 ? " translation" : " translations";
  reason += " written look like UTF-8 text (the first: record ";
  reason += first;
  reason +=
      "), which the game shows garbled: the dictionary was saved as UTF-8 (as Notepad may do). "
      "Save it in the game's encoding, or translate through \"hmrdict export\" and \"hmrdict "
      "import\", which convert; \"hmrdict check\" lists them";
  report.Report(
      {Problem::Kind::kInvalid, Problem::Severity::kWarning, dictPath, {}, -1, std::move(reason)});
}

void ReportDamagedEntries(const char* dictPath, const std::vector<uint32_t>& entries,
                          Reporter& report) {
  for (const uint32_t entry : entries) {
    char number[16];
    std::snprintf(number, sizeof number, "%08u", entry);
    std::string reason = "record ";
    reason += number;
    reason +=
        " not used: a text of it holds a marker line (a line that begins \"tarnu_res_\"), so a "
        "marker of the record is missing or mistyped; its strings were left as they are. Run "
        "\"hmrdict check\" on the dictionary";
    report.Report({Problem::Kind::kInvalid,
                   Problem::Severity::kWarning,
                   dictPath,
                   {},
                   -1,
                   std::move(reason)});
  }
}

bool OutputIsNotDictionary(const char* outputPath, const char* dictPath, Reporter& report) {
  plat::FileId output;
  plat::FileId dict;
  if (!plat::GetFileId(outputPath, &output) || !plat::GetFileId(dictPath, &dict) ||
      !(output == dict)) {
    return true;
  }
  report.Invalid(outputPath, "it is the dictionary '" + std::string(dictPath) +
                                 "' itself, which the patched file would replace; name another "
                                 "output file. Nothing was written");
  return false;
}

bool FinishInjection(const char* dictPath, const std::vector<uint32_t>& fileRecords,
                     std::vector<uint32_t>* damagedEntries, std::vector<uint32_t>* utf8Entries,
                     FileLogSink& log, const char* logPath, Reporter& report) {
  NumberAsInFile(fileRecords, damagedEntries);
  NumberAsInFile(fileRecords, utf8Entries);
  ReportDamagedEntries(dictPath, *damagedEntries, report);
  ReportUtf8Translations(dictPath, *utf8Entries, report);
  if (log.Flush()) return true;
  report.CannotWrite(logPath, log.Error());
  return false;
}

namespace {

// A thread that is joined when it goes out of scope, so that no return leaves it running.
class JoinedThread {
 public:
  JoinedThread() = default;
  JoinedThread(const JoinedThread&) = delete;
  JoinedThread& operator=(const JoinedThread&) = delete;
  ~JoinedThread() { Join(); }
  // False where no thread can be had.
  template <typename Job>
  bool Start(Job job) {
    try {
      thread_ = std::thread(std::move(job));
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

}  // namespace

InjectResult RunInjection(const char* gamePath, const char* dictPath, const char* outputPath,
                          Reporter& report, const PatchFunction& patch,
                          const PrepareFunction& prepare) {
  InjectResult result;
  if (!OutputIsNotDictionary(outputPath, dictPath, report)) return result;
  // The dictionary loads (and its lookups are made ready) while the game file is read. Its
  // problems wait, so that they come after the game file's, and not at all when that cannot be
  // read: as when the two were read one after the other.
  HMRStringDict dict;
  std::vector<uint32_t> fileRecords;
  CollectingReporter dictProblems;
  bool dictLoaded = false;
  std::atomic<bool> loadEnded{false};
  auto load = [&] {
    dictLoaded = LoadInjectionDictionary(dictPath, dict, dictProblems) &&
                 SortUnsortedDictionary(dictPath, dict, dictProblems, &fileRecords);
    if (dictLoaded) dict.PrepareLookups();
    loadEnded = true;
  };
  std::thread loader;
  try {
    loader = std::thread(load);
  } catch (const std::system_error&) {
    // No second thread: loaded after the game file below.
  }
  FileImage image;
  const bool gameRead = LoadFileImage(gamePath, &image, report);
  // The output begins as a copy of the game file while the dictionary still loads: beside the
  // prepare step where a third core is there for it, before it otherwise.
  EarlyWholeFile output;
  JoinedThread copier;
  if (gameRead && loader.joinable()) {
    const uint32_t size = image.size;
    auto begin = [&output, outputPath, gamePath, size] {
      output.Begin(outputPath, gamePath, size);
    };
    if (!prepare || plat::UsableProcessors() < 3 || !copier.Start(begin)) begin();
  }
  if (gameRead && prepare) prepare(image.data(), image.size, loadEnded);
  if (loader.joinable()) {
    loader.join();
  } else if (gameRead) {
    load();
  }
  if (!gameRead) return result;
  for (const Problem& problem : dictProblems.problems) report.Report(problem);
  if (!dictLoaded) return result;
  FileLogSink log(result.logPath);
  result.counts = patch(image.data(), image.size, dict, log);
  result.patched = true;
  result.logFailed = !FinishInjection(dictPath, fileRecords, &result.counts.damagedEntries,
                                      &result.counts.utf8Entries, log, result.logPath, report);
  copier.Join();
  if (output.Write(outputPath, image.data(), image.size) == -1) {
    report.CannotWrite(outputPath, plat::LastErrorText());
    return result;
  }
  result.written = true;
  return result;
}
