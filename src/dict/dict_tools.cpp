#include "dict/dict_tools.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <numeric>
#include <string>
#include <vector>

#include "dict/txt_file.h"
#include "fileio/file_access.h"
#include "fileio/platform.h"
#include "fileio/replacement_file.h"

namespace dict_tools {

namespace {

constexpr uint32_t kMaxExamples = 10;

bool EngBefore(const DictItem& a, const DictItem& b) {
  return CompareKeys(a.eng, b.eng) == KeyOrder::kBefore;
}

bool HasOuterBlank(const char* text) {
  const size_t length = std::strlen(text);
  return length != 0 && (text[0] == ' ' || text[length - 1] == ' ');
}

bool SameChi(const DictItem& a, const DictItem& b) {
  return a.chiLength == b.chiLength && std::memcmp(a.chi, b.chi, a.chiLength) == 0;
}

// ---- Files ---------------------------------------------------------------------------------

// Writes a whole new file at path: the writer fills a temporary file in the same folder, which
// then replaces path in one step, so a failed run never leaves a half-written file behind. path
// may name the file the data came from; its folder must exist. The writer returns false on
// failure.
bool WriteReplacing(const char* path, const std::function<bool(ReplacementFile*)>& writer,
                    FileLock* lock, std::string* reason) {
  ReplacementFile file;
  const bool ok =
      file.Open(path, ReplacementFile::Folders::kMustExist) && writer(&file) && file.Commit(lock);
  // Asked at once: removing the temporary file of a failed run does not change it.
  if (!ok && reason != nullptr) *reason = plat::LastErrorText();
  return ok;
}

// Saves with the dictionary's own writer into an empty file; every byte must have gone out.
bool SaveTxtInto(const HMRStringDict& dict, const char* emptyFile) {
  try {
    const int32_t written = dict.SaveToTXTFileA(emptyFile);
    return written > 0 && FileSizeOf(emptyFile) == written;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

std::string TooLargeReason() {
  return "larger than the " + std::to_string(kDictFileLimit) +
         " bytes that hmrtext and hmrdict load";
}

TxtLoad ReadTxt(const char* path, HMRStringDict* dict, Reporter& report) {
  const int64_t size = FileSizeOf(path);
  if (size == -1) {
    report.CannotRead(path, plat::LastErrorText());
    return TxtLoad::kUnreadable;
  }
  if (size > kDictFileLimit) {
    report.Invalid(path, TooLargeReason());
    return TxtLoad::kTooLarge;
  }
  if (size == 0) return TxtLoad::kNoRecords;
  if (dict->LoadFromTXTFileA(path) != 0) return TxtLoad::kOk;
  return dict->ItemCount() == 0 ? TxtLoad::kNoRecords : TxtLoad::kIncomplete;
}

bool LoadTxt(const char* path, HMRStringDict* dict, Reporter& report) {
  switch (ReadTxt(path, dict, report)) {
    case TxtLoad::kOk:
      return true;
    case TxtLoad::kUnreadable:
    case TxtLoad::kTooLarge:
      break;
    case TxtLoad::kNoRecords: {
      const std::string reason = NotADictionaryReason(path);
      report.Invalid(path, reason.empty() ? "no dictionary records in it" : reason);
      break;
    }
    case TxtLoad::kIncomplete:
      report.Invalid(path,
                     "a record with a missing section marker; the records from there on cannot "
                     "be read");
      break;
  }
  return false;
}

bool LoadTxtInput(const char* path, HMRStringDict* dict, Reporter& report, const FileLock* held) {
  TxtFileState state = TxtFileState::kUnreadable;
  FileLock shared;
  if (held != nullptr && held->Held()) {
    JudgeLockedTxtFile(*held, &state);
  } else {
    JudgeTxtFileAt(path, &state, &shared);  // a file that cannot be read is the load's to report
  }
  if (state == TxtFileState::kCutOff) {
    report.Invalid(path, kCutOffReason);
    return false;
  }
  return LoadTxt(path, dict, report);
}

void RewriteLocks::Take(const char* out, std::initializer_list<const char*> inputs) {
  struct Wanted {
    plat::FileId id;
    const char* path;
    bool exclusive;
  };
  std::vector<Wanted> wanted;
  auto want = [&](const char* path, bool exclusive) {
    plat::FileId id;
    if (path == nullptr || !plat::GetFileId(path, &id)) return;
    for (const Wanted& w : wanted) {
      if (w.id == id) return;  // an input that is out: out's lock serves
    }
    wanted.push_back({id, path, exclusive});
  };
  want(out, true);
  for (const char* path : inputs) want(path, false);
  std::sort(wanted.begin(), wanted.end(), [](const Wanted& a, const Wanted& b) {
    return a.id.device != b.id.device ? a.id.device < b.id.device : a.id.file < b.id.file;
  });
  // A lock that cannot be had leaves the read or the write to fail, or to go ahead as it would
  // without others.
  for (const Wanted& w : wanted) {
    if (w.exclusive) {
      out_.Acquire(w.path, true, FileLock::Open::kExisting);
    } else {
      inputs_.push_back(std::make_unique<FileLock>());
      inputs_.back()->Acquire(w.path, false, FileLock::Open::kExisting);
    }
  }
}

const FileLock* RewriteLocks::Covering(const char* path) const {
  plat::FileId named;
  if (!plat::GetFileId(path, &named)) return nullptr;
  auto covers = [&](const FileLock& lock) {
    plat::FileId locked;
    return lock.Held() && plat::GetFileIdOfHandle(lock.Handle(), &locked) && locked == named;
  };
  if (covers(out_)) return &out_;
  for (const std::unique_ptr<FileLock>& lock : inputs_) {
    if (covers(*lock)) return lock.get();
  }
  return nullptr;
}

ReplacedWork LookAtReplaced(const char* path, const FileLock* held) {
  ReplacedWork work;
  plat::FileId id;
  if (!plat::GetFileId(path, &id)) return work;  // nothing there to lose
  const int64_t size = FileSizeOf(path);
  TxtFileState state = TxtFileState::kUnreadable;
  // A lock of our own beside the caller's would wait for the caller's.
  const bool judged = held != nullptr && held->Held() ? JudgeLockedTxtFile(*held, &state)
                                                      : JudgeTxtFileAt(path, &state);
  if (size == -1 || !judged) {
    work.what = ReplacedWork::What::kUnknown;
    work.reason = plat::LastErrorText();
    return work;
  }
  if (size == 0) return work;
  if (size > kDictFileLimit) {
    work.what = ReplacedWork::What::kUnknown;
    work.reason = TooLargeReason();
    return work;
  }
  HMRStringDict dict;
  dict.LoadFromTXTFileA(path);
  for (uint32_t i = 0; i < dict.ItemCount(); ++i) work.translated += dict.Item(i).chiLength != 0;
  if (work.translated != 0) {
    work.what = ReplacedWork::What::kTranslated;
  } else if (state == TxtFileState::kHeaderless) {
    work.what = ReplacedWork::What::kNotADictionary;
  } else if (state == TxtFileState::kCutOff) {
    work.what = ReplacedWork::What::kCutOff;
  }
  return work;
}

bool LoadBin(const char* path, HMRStringDict* dict, Reporter& report) {
  if (FileSizeOf(path) == -1) {
    report.CannotRead(path, plat::LastErrorText());
    return false;
  }
  // A count of 0 loads as 0 as well; only a refused file leaves no item table.
  if (dict->LoadFromBINFileA(path) != 0 || dict->ItemTable() != nullptr) return true;
  report.Invalid(path, "not a binary dictionary, or it is damaged");
  return false;
}

void LockForReplacing(const char* path, FileLock* lock) {
  // A failure to lock (no file yet) leaves the write to fail, or to go ahead as it would without
  // others. A path that names nothing only while another rewrite stands between its two moves is
  // locked once that one is done.
  lock->Acquire(path, true, FileLock::Open::kExisting);
}

bool WriteTxtFile(const HMRStringDict& dict, const char* path, FileLock* lock,
                  std::string* reason) {
  return WriteReplacing(
      path, [&](ReplacementFile* file) { return SaveTxtInto(dict, file->HandOverPath().c_str()); },
      lock, reason);
}

FileRead ReadWholeFile(const char* path, std::string* content, std::string* reason) {
  content->clear();
  auto unreadable = [&] {
    if (reason != nullptr) *reason = plat::LastErrorText();
    return FileRead::kUnreadable;
  };
  const int64_t size = FileSizeOf(path);
  if (size == -1) return unreadable();
  if (size > kDictFileLimit) return FileRead::kTooLarge;
  try {
    content->resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return FileRead::kTooLarge;
  }
  if (size == 0) return FileRead::kOk;
  FileReadRequest request;
  request.fileName = path;
  request.buffer = content->data();
  request.length = static_cast<uint64_t>(size);
  if (ReadFileRange(request) != size) return unreadable();
  return FileRead::kOk;
}

bool ReadWholeFile(const char* path, std::string* content, Reporter& report) {
  std::string reason;
  switch (ReadWholeFile(path, content, &reason)) {
    case FileRead::kOk:
      return true;
    case FileRead::kUnreadable:
      report.CannotRead(path, reason);
      break;
    case FileRead::kTooLarge:
      report.Invalid(path, TooLargeReason());
      break;
  }
  return false;
}

bool SaveDictionary(const HMRStringDict& dict, const char* path, FileLock* lock, Reporter& report) {
  std::string reason;
  if (!WriteTxtFile(dict, path, lock, &reason)) {
    report.CannotWrite(path, reason);
    return false;
  }
  const uint64_t size = dict.TXTFileSize();
  if (size > kDictFileLimit) {
    // Written all the same, as an extraction does: the user learns now, not at injection time.
    report.Warning(path, "now " + std::to_string(size) + " bytes, more than the " +
                             std::to_string(kDictFileLimit) +
                             " that hmrtext and hmrdict load, so neither will load it; split "
                             "the translations into several files and make a dictionary of each");
  }
  return true;
}

bool WriteWholeFile(const char* path, const void* data, uint32_t size, Reporter& report) {
  std::string reason;
  if (WriteReplacing(
          path, [&](ReplacementFile* file) { return file->WriteAt(0, data, size); }, nullptr,
          &reason)) {
    return true;
  }
  report.CannotWrite(path, reason);
  return false;
}

bool SortEntries(HMRStringDict* dict) {
  return dict->SortByEng();
}

namespace {

// Entries whose texts took in a marker line: a marker of their record was deleted or mistyped.
void CheckMarkerLines(const HMRStringDict& dict, CheckReport* report) {
  const DictItem* items = dict.ItemTable();
  for (uint32_t i = 0; i < dict.ItemCount(); ++i) {
    if (!EntryHoldsMarkerLine(items[i])) continue;
    if (report->markerTexts < kMaxExamples) report->markerExamples[report->markerTexts] = i;
    ++report->markerTexts;
  }
}

}  // namespace

bool CheckEntries(const HMRStringDict& dict, CheckReport* report) {
  *report = CheckReport();
  const uint32_t count = dict.ItemCount();
  report->entries = count;
  if (count == 0) return true;
  const DictItem* items = dict.ItemTable();
  CheckMarkerLines(dict, report);

  for (uint32_t i = 0; i < count; ++i) {
    if (items[i].chiLength != 0) ++report->translated;
    if (HasOuterBlank(items[i].eng)) {
      if (report->blankTexts < kMaxExamples) report->blankExamples[report->blankTexts] = i;
      ++report->blankTexts;
    }
    if (i > 0 && CompareKeys(items[i - 1].eng, items[i].eng) == KeyOrder::kAfter) {
      if (report->outOfOrderPairs == 0) report->firstOutOfOrder = i;
      ++report->outOfOrderPairs;
    }
  }

  // Equal ENG texts side by side: an index list in ENG order (stable, so each run starts with
  // its first record in the file).
  try {
    std::vector<uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    if (report->outOfOrderPairs != 0) {
      std::stable_sort(order.begin(), order.end(),
                       [items](uint32_t a, uint32_t b) { return EngBefore(items[a], items[b]); });
    }
    for (uint32_t start = 0; start < count;) {
      const DictItem& first = items[order[start]];
      uint32_t end = start + 1;
      bool differs = false;
      while (end < count && CompareKeys(first.eng, items[order[end]].eng) == KeyOrder::kEqual) {
        differs = differs || !SameChi(first, items[order[end]]);
        ++end;
      }
      if (differs) {
        if (report->conflictingTexts < kMaxExamples) {
          report->conflictExamples[report->conflictingTexts] = order[start];
        }
        ++report->conflictingTexts;
      }
      start = end;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace dict_tools
