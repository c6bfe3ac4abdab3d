#include "dict/txt_file.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "dict/byte_search.h"
#include "fileio/file_access.h"
#include "fileio/file_lock.h"
#include "fileio/memory_block.h"
#include "fileio/platform.h"

namespace {

constexpr size_t kHeaderPrefixLength = sizeof kTxtHeaderPrefix - 1;
constexpr size_t kEndLineLength = sizeof kTxtEndLine - 1;
constexpr size_t kMarkerStartLength = sizeof kTxtMarkerStart - 1;

bool IsBlank(uint8_t c) {
  return c == '\r' || c == '\n' || c == ' ' || c == '\t';
}

bool BeginsWithHeader(uint64_t size, const ReadAtFn& read) {
  uint8_t head[3 + kHeaderPrefixLength];
  const uint32_t got = read(0, head, static_cast<uint32_t>(std::min<uint64_t>(size, sizeof head)));
  const uint8_t* p = head;
  size_t n = got;
  if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
    p += 3;
    n -= 3;
  }
  return n >= kHeaderPrefixLength && std::memcmp(p, kTxtHeaderPrefix, kHeaderPrefixLength) == 0;
}

// The length of the file without its trailing blanks; ~0 when a read fails.
uint64_t EndWithoutBlanks(uint64_t size, const ReadAtFn& read) {
  uint8_t window[4096];
  uint64_t end = size;
  while (end > 0) {
    const uint64_t start = end > sizeof window ? end - sizeof window : 0;
    const auto want = static_cast<uint32_t>(end - start);
    if (read(start, window, want) != want) return ~uint64_t{0};
    uint32_t k = want;
    while (k > 0 && IsBlank(window[k - 1])) --k;
    if (k > 0) return start + k;
    end = start;
  }
  return 0;
}

class FileReader {
 public:
  explicit FileReader(plat::FileHandle file) : file_(file) {}
  uint32_t operator()(uint64_t offset, void* buffer, uint32_t size) const {
    uint32_t got = 0;
    if (!SeekFile(file_, offset) || !plat::ReadFile(file_, buffer, size, &got)) return 0;
    return got;
  }

 private:
  plat::FileHandle file_;
};

// Closes a handle (and so ends its lock) on every way out.
struct HandleCloser {
  plat::FileHandle file;
  ~HandleCloser() {
    if (file != plat::kInvalidHandle) plat::CloseHandle(file);
  }
};

}  // namespace

TxtFileState JudgeTxtFile(uint64_t size, const ReadAtFn& read) {
  if (size == 0) return TxtFileState::kEmpty;
  if (!BeginsWithHeader(size, read)) return TxtFileState::kHeaderless;
  const uint64_t end = EndWithoutBlanks(size, read);
  if (end == ~uint64_t{0}) return TxtFileState::kUnreadable;
  // The trailer line: "tarnu_res_All_End" at the start of a line.
  if (end < kEndLineLength + 1) return TxtFileState::kCutOff;
  uint8_t last[kEndLineLength + 1];
  if (read(end - sizeof last, last, sizeof last) != sizeof last) return TxtFileState::kUnreadable;
  const bool trailer = last[0] == '\n' && std::memcmp(last + 1, kTxtEndLine, kEndLineLength) == 0;
  return trailer ? TxtFileState::kComplete : TxtFileState::kCutOff;
}

bool JudgeTxtFileAt(const char* path, TxtFileState* state, FileLock* keep) {
  *state = TxtFileState::kUnreadable;
  // Waits for an append or a rewrite in progress, and judges the file the path names after it.
  FileLock own;
  FileLock& lock = keep != nullptr ? *keep : own;
  if (!lock.Acquire(path, false, FileLock::Open::kExisting)) return false;
  return JudgeLockedTxtFile(lock, state);
}

bool JudgeLockedTxtFile(const FileLock& lock, TxtFileState* state) {
  *state = TxtFileState::kUnreadable;
  uint64_t size = 0;
  if (!lock.Held() || !FileSizeOf(lock.Handle(), &size)) return false;
  *state = JudgeTxtFile(size, FileReader(lock.Handle()));
  return *state != TxtFileState::kUnreadable;
}

std::string NotADictionaryReason(const char* path) {
  const HandleCloser file{plat::OpenFile(path, plat::kGenericRead,
                                         plat::kShareRead | plat::kShareWrite, plat::kOpenExisting,
                                         plat::kAttributeNormal)};
  uint64_t size = 0;
  if (file.file == plat::kInvalidHandle || !FileSizeOf(file.file, &size) || size == 0 ||
      BeginsWithHeader(size, FileReader(file.file))) {
    return "";
  }
  std::string name = path;
  const size_t dot = name.find_last_of("./\\");
  std::string extension = dot != std::string::npos && name[dot] == '.' ? name.substr(dot) : "";
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  const char* kind = extension == ".po" || extension == ".pot"      ? "a PO file"
                     : extension == ".csv"                          ? "a CSV file"
                     : extension == ".xlf" || extension == ".xliff" ? "an XLIFF file"
                                                                    : nullptr;
  if (kind != nullptr) {
    const std::string txt = name.substr(0, dot) + ".txt";
    return std::string(kind) + ", not a TXT dictionary: make the dictionary of its translations " +
           "with \"hmrdict import " + name + " " + txt + "\" and give that";
  }
  uint8_t head[512] = {};
  const uint32_t got = FileReader(file.file)(0, head, sizeof head);
  // A byte order mark, or the zero bytes of UTF-16 between the ASCII of a header line.
  const bool utf16 =
      got >= 2 && ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF) ||
                   (got >= 4 && head[0] != 0 && head[1] == 0 && head[2] != 0 && head[3] == 0) ||
                   (got >= 4 && head[0] == 0 && head[1] != 0 && head[2] == 0 && head[3] != 0));
  if (utf16) {
    return "UTF-16 text (as Notepad's \"Unicode\" saves it), not a TXT dictionary, which holds "
           "the game's own bytes: save it again in the game's encoding (for GBK: \"ANSI\" in "
           "Notepad on a Chinese Windows, or iconv -f UTF-16 -t GBK)";
  }
  // Text without a record keeps the caller's words; zero bytes are a game file's.
  if (std::find(head, head + got, uint8_t{0}) == head + got) return "";
  return "not a TXT dictionary: it does not begin with a dictionary's header line and holds no "
         "record (is it a game file, given in the dictionary's place?)";
}

void OpenForAppend(const char* path, bool judge, LockedAppend* file, TxtAppend* result) {
  if (!file->Open(path)) {
    result->status = TxtAppend::Status::kCannotOpen;
    result->reason = file->Reason();
    return;
  }
  result->oldSize = file->OldSize();
  result->newSize = result->oldSize;
  if (!judge) return;
  const TxtFileState state =
      JudgeTxtFile(file->OldSize(), [file](uint64_t offset, void* data, uint32_t size) {
        return file->ReadOld(offset, data, size);
      });
  if (state == TxtFileState::kHeaderless || state == TxtFileState::kUnreadable) {
    result->status = TxtAppend::Status::kNotADictionary;
  } else if (state == TxtFileState::kCutOff) {
    result->status = TxtAppend::Status::kCutOff;
  }
}

uint64_t FindTxtRepairCut(uint64_t size, const ReadAtFn& read) {
  // Forward through the file a piece at a time, the pieces overlapping by a line's worth so that
  // a line split between two is still seen; the last trailer line found wins.
  constexpr uint32_t kPiece = 1u << 20;
  constexpr uint32_t kOverlap = kEndLineLength + 3;  // "\n" + the line + "\r\n"
  ByteBlock buffer = AllocBytes(kPiece);
  if (!buffer) return 0;
  uint8_t* const base = buffer.get();
  uint64_t cut = 0;
  for (uint64_t start = 0; start < size;) {
    const auto want = static_cast<uint32_t>(std::min<uint64_t>(kPiece, size - start));
    const uint32_t got = read(start, base, want);
    if (got == 0) break;
    const uint8_t* const limit = base + got;
    for (const uint8_t* p = base;
         (p = dict_internal::FindBytes(p, limit, kTxtEndLine, kEndLineLength)) != nullptr; ++p) {
      const uint64_t at = start + static_cast<uint64_t>(p - base);
      // At the start of a line: the file's first byte, or behind a line break.
      uint8_t before = '\n';
      if (at > 0) {
        if (p > base) {
          before = p[-1];
        } else if (read(at - 1, &before, 1) != 1) {
          continue;
        }
      }
      if (before != '\n') continue;
      // Alone on its line: the file ends after it, or its line break follows, or (when it was
      // saved without its line break) the header of the dictionary appended after it.
      const uint64_t after = at + kEndLineLength;
      uint8_t next[kHeaderPrefixLength] = {};
      const uint32_t nextGot =
          after < size ? read(after, next,
                              static_cast<uint32_t>(std::min<uint64_t>(sizeof next, size - after)))
                       : 0;
      if (after == size ||
          (nextGot == sizeof next && std::memcmp(next, kTxtHeaderPrefix, sizeof next) == 0)) {
        cut = after;
      } else if (nextGot >= 1 && next[0] == '\n') {
        cut = after + 1;
      } else if (nextGot >= 2 && next[0] == '\r' && next[1] == '\n') {
        cut = after + 2;
      }
    }
    if (start + got >= size) break;
    start += got > kOverlap ? got - kOverlap : got;
  }
  return cut;
}

TxtRepair RepairTxtFile(const char* path, Reporter& report) {
  TxtRepair result;
  plat::SetAttributes(path, plat::kAttributeNormal);
  // The file is opened for writing once the lock is granted on the file the path names: a
  // rewrite by another run may have replaced the one there when this run began.
  FileLock lock;
  if (!lock.Acquire(path, true, FileLock::Open::kExisting)) {
    result.status = TxtRepair::Status::kCannotOpen;
    report.CannotRead(path, lock.Reason());
    return result;
  }
  const HandleCloser file{plat::OpenFile(path, plat::kGenericRead | plat::kGenericWrite,
                                         plat::kShareRead | plat::kShareWrite, plat::kOpenExisting,
                                         plat::kAttributeNormal)};
  if (file.file == plat::kInvalidHandle) {
    result.status = TxtRepair::Status::kCannotOpen;
    report.CannotRead(path, plat::LastErrorText());
    return result;
  }
  const bool ok = FileSizeOf(file.file, &result.oldSize);
  result.newSize = result.oldSize;
  const FileReader read(file.file);
  result.state = ok ? JudgeTxtFile(result.oldSize, read) : TxtFileState::kUnreadable;
  if (result.state == TxtFileState::kUnreadable) {
    result.status = TxtRepair::Status::kCannotOpen;
    report.CannotRead(path, plat::LastErrorText());
    return result;
  }
  if (result.state == TxtFileState::kHeaderless) {
    // Not a file the tools wrote: where its dictionaries end cannot be told.
    report.Invalid(path,
                   "it does not begin with a dictionary header line; repair leaves it as it is");
    return result;
  }
  if (result.state != TxtFileState::kCutOff) return result;

  const uint64_t cut = FindTxtRepairCut(result.oldSize, read);
  // The bytes cut go to a new file first, written out to the disk, so that nothing is lost even
  // if the system stops between the copy and the cut.
  plat::FileHandle copy = plat::kInvalidHandle;
  for (int n = 1; n <= 100 && copy == plat::kInvalidHandle; ++n) {
    result.copyPath = std::string(path) + ".cut" + (n == 1 ? "" : std::to_string(n));
    copy = plat::OpenFile(result.copyPath.c_str(), plat::kGenericWrite, plat::kShareRead,
                          plat::kCreateNew, plat::kAttributeNormal);
  }
  bool copied = copy != plat::kInvalidHandle;
  for (uint64_t at = cut; copied && at < result.oldSize;) {
    const auto length = static_cast<uint32_t>(std::min<uint64_t>(result.oldSize - at, 1u << 30));
    uint32_t done = 0;
    copied = plat::CopyFileRange(file.file, at, copy, length, &done) == plat::CopyResult::kCopied;
    at += done;
  }
  if (copied) copied = plat::FlushFileBuffers(copy);
  std::string reason;
  if (!copied) reason = plat::LastErrorText();
  if (copy != plat::kInvalidHandle) {
    const bool closed = plat::CloseHandle(copy);
    if (copied && !closed) reason = plat::LastErrorText();
    copied = closed && copied;
  }
  if (!copied) {
    result.status = TxtRepair::Status::kCannotCopy;
    report.CannotWrite(result.copyPath, reason);
    if (copy != plat::kInvalidHandle) plat::RemoveFile(result.copyPath.c_str());
    result.copyPath.clear();
    return result;
  }
  if (!plat::SetFileLength(file.file, cut)) {
    result.status = TxtRepair::Status::kCannotCut;
    report.CannotWrite(path, plat::LastErrorText());
    return result;
  }
  result.newSize = cut;
  result.status = TxtRepair::Status::kRepaired;
  return result;
}

bool TextHoldsMarkerLine(const char* text, uint32_t length) {
  if (text == nullptr || length < kMarkerStartLength) return false;
  const auto* begin = reinterpret_cast<const uint8_t*>(text);
  const uint8_t* const limit = begin + length;
  if (std::memcmp(begin, kTxtMarkerStart, kMarkerStartLength) == 0) return true;
  return dict_internal::FindBytes(begin, limit, "\ntarnu_res_", kMarkerStartLength + 1) != nullptr;
}

bool TextsHoldMarkerLine(const DictItem& item) {
  return TextHoldsMarkerLine(item.eng, item.engLength) ||
         TextHoldsMarkerLine(item.chi, item.chiLength) ||
         TextHoldsMarkerLine(item.remark, item.remarkLength);
}
