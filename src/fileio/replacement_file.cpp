#include "fileio/replacement_file.h"

#include <atomic>
#include <cstdio>

#include "fileio/file_access.h"

namespace {

// Counts the temporary files of this process, so no two of them share a name; inject-all's
// workers take names side by side.
std::atomic<uint32_t> g_tempCount{0};

// A name taken by another process or left by a killed run is passed over; this many tries.
constexpr int kNameAttempts = 16;

// The target's folder as the path spells it, with its separator; empty for the current folder.
std::string FolderPrefix(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// ".hmrtext-PID-N.tmp": hidden beside the real files, short enough for any target name, and
// recognisable should a killed run leave one behind.
void NextTempPath(const std::string& folder, std::string* path) {
  char name[48];
  static const uint32_t process = plat::GetCurrentProcessId();
  std::snprintf(name, sizeof name, ".hmrtext-%x-%x.tmp", process, g_tempCount.fetch_add(1));
  path->assign(folder).append(name);
}

}  // namespace

ReplacementFile::~ReplacementFile() {
  Discard();
}

bool ReplacementFile::Open(const char* target, Folders folders, Flush flush,
                           const TemporaryFolder* temporaries) {
  if (target == nullptr || target[0] == '\0') {
    Discard();
    return false;
  }
  plat::OutputTarget inspected;
  plat::InspectOutputTarget(target, &inspected);
  return OpenInspected(inspected, folders, flush, temporaries);
}

bool ReplacementFile::OpenInspected(const plat::OutputTarget& target, Folders folders, Flush flush,
                                    const TemporaryFolder* temporaries) {
  Discard();
  failed_ = false;
  direct_ = false;
  handedOver_ = false;
  madeFolder_ = false;
  flush_ = flush;
  position_ = 0;
  if (target.path.empty()) return false;
  target_ = target;
  if (target_.kind == plat::OutputTarget::Kind::kOther) {
    // A device or a pipe takes the bytes as they come; a folder fails here.
    direct_ = true;
    file_ = plat::OpenFile(target_.path.c_str(), plat::kGenericWrite, plat::kShareWrite,
                           plat::kCreateAlways, plat::kAttributeNormal);
    return file_ != plat::kInvalidHandle;
  }
  std::string folder = FolderPrefix(target_.path);
  bool inTemporaries = false;
  if (temporaries != nullptr) {
    // The rename from there must be one step: the target's folder is made now, and must be on
    // the same file system.
    if (folders == Folders::kMake) madeFolder_ = EnsureDirectoryForFile(target_.path.c_str()) != 0;
    std::string own = folder;
    if (own.size() > 1) own.pop_back();  // the separator, but the root's own
    plat::FileId id;
    if (plat::GetFileId(own.empty() ? "." : own.c_str(), &id) && id.device == temporaries->device) {
      folder = temporaries->path + '/';
      inTemporaries = true;
    }
  }
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    NextTempPath(folder, &tempPath_);
    // A fresh file: no attribute to lift, and the name is ours alone.
    file_ = plat::OpenFile(tempPath_.c_str(), plat::kGenericWrite, plat::kShareWrite,
                           plat::kCreateNew, plat::kAttributeNormal);
    if (file_ != plat::kInvalidHandle) return true;
    if (attempt == 0) {
      // The folders are looked at only now: when many files go to one folder, it is there.
      if (folders == Folders::kMake && !inTemporaries)
        madeFolder_ = EnsureDirectoryForFile(target_.path.c_str()) != 0;
      const uint32_t error = plat::LastErrorCode();
      if (!plat::IsDirectory(folder.empty() ? "." : folder.c_str())) {
        plat::SetLastErrorCode(error);  // why the folder is not there, not the look's own error
        break;
      }
    }
  }
  tempPath_.clear();
  return false;
}

bool ReplacementFile::WriteOutStaged() {
  if (staged_.Pending() == 0) return true;
  if (!staged_.WriteOut()) failed_ = true;
  return !failed_;
}

void ReplacementFile::GatherWrites() {
  // A device or a pipe written directly takes its bytes as they come.
  if (Writable() && !direct_ && !staged_.IsOpen()) staged_.Open(file_);
}

bool ReplacementFile::Seek(uint64_t offset) {
  if (!WriteOutStaged()) return false;
  if (offset == position_) return true;
  if (!SeekFile(file_, offset)) {
    failed_ = true;
    return false;
  }
  position_ = offset;
  return true;
}

bool ReplacementFile::WriteAt(uint64_t offset, const void* data, uint32_t size) {
  if (!Writable()) {
    failed_ = true;
    return false;
  }
  if (size == 0) return true;
  if (staged_.IsOpen() && offset == position_) {
    if (!staged_.Stage(data, size)) {
      failed_ = true;
      return false;
    }
    position_ = offset + size;
    return true;
  }
  if (!Seek(offset)) return false;
  uint32_t written = 0;
  if (!plat::WriteFile(file_, data, size, &written) || written != size) {
    failed_ = true;
    return false;
  }
  position_ = offset + size;
  return true;
}

plat::CopyResult ReplacementFile::CopyAt(uint64_t offset, plat::FileHandle source,
                                         uint64_t sourceOffset, uint32_t size) {
  if (!Writable()) {
    failed_ = true;
    return plat::CopyResult::kWriteFailed;
  }
  if (size == 0) return plat::CopyResult::kCopied;
  plat::CopyResult result;
  if (staged_.IsOpen() && offset == position_) {
    result = staged_.StageCopy(source, sourceOffset, size);
  } else {
    if (!Seek(offset)) return plat::CopyResult::kWriteFailed;
    uint32_t copied = 0;
    result = plat::CopyFileRange(source, sourceOffset, file_, size, &copied);
  }
  if (result != plat::CopyResult::kCopied) {
    failed_ = true;
    return result;
  }
  position_ = offset + size;
  return result;
}

plat::FileHandle ReplacementFile::OpenAnotherHandle() const {
  // Gathered bytes go out in order through this object alone.
  if (!Writable() || direct_ || tempPath_.empty() || staged_.IsOpen()) return plat::kInvalidHandle;
  return plat::OpenFile(tempPath_.c_str(), plat::kGenericWrite, plat::kShareWrite,
                        plat::kOpenExisting, plat::kAttributeNormal);
}

const std::string& ReplacementFile::HandOverPath() {
  WriteOutStaged();
  staged_.Close();
  if (Writable()) {
    plat::CloseHandle(file_);
    file_ = plat::kInvalidHandle;
    handedOver_ = true;
  }
  return direct_ ? target_.path : tempPath_;
}

bool ReplacementFile::Commit(FileLock* lockOnTarget) {
  WriteOutStaged();
  staged_.Close();
  const bool handedOver = handedOver_;
  handedOver_ = false;
  if (failed_ || (file_ == plat::kInvalidHandle && !handedOver)) {
    Discard();
    return false;
  }
  const bool replacing = !direct_ && target_.kind == plat::OutputTarget::Kind::kFile;
  if (file_ == plat::kInvalidHandle && replacing) {
    // Opened once more for the attributes and the flush.
    file_ = plat::OpenFile(tempPath_.c_str(), plat::kGenericWrite, plat::kShareWrite,
                           plat::kOpenExisting, plat::kAttributeNormal);
    if (file_ == plat::kInvalidHandle) {
      Discard();
      return false;
    }
  }
  bool ok = true;
  if (replacing) {
    plat::SetFileAttributesByHandle(file_, target_.attributes);  // not every file system has them
    if (flush_ == Flush::kBeforeReplacing) ok = plat::FlushFileBuffers(file_);
  }
  if (file_ != plat::kInvalidHandle) {
    ok = plat::CloseHandle(file_) && ok;
    file_ = plat::kInvalidHandle;
  }
  if (direct_) return ok;
  ok = ok &&
       plat::MoveFileReplacing(tempPath_.c_str(), target_.path.c_str(),
                               lockOnTarget != nullptr ? lockOnTarget->HandleForRename() : nullptr);
  if (!ok) plat::RemoveFile(tempPath_.c_str());
  tempPath_.clear();
  return ok;
}

void ReplacementFile::Discard() {
  staged_.Close();
  handedOver_ = false;
  if (file_ != plat::kInvalidHandle) {
    plat::CloseHandle(file_);
    file_ = plat::kInvalidHandle;
  }
  if (!tempPath_.empty()) {
    plat::RemoveFile(tempPath_.c_str());
    tempPath_.clear();
  }
}

int32_t WriteWholeFile(const char* path, const void* data, uint32_t size,
                       ReplacementFile::Flush flush, const TemporaryFolder* temporaries) {
  ReplacementFile file;
  if (!file.Open(path, ReplacementFile::Folders::kMake, flush, temporaries) ||
      !file.WriteAt(0, data, size) || !file.Commit()) {
    return -1;
  }
  return static_cast<int32_t>(size);
}

void EarlyWholeFile::Begin(const char* path, const char* source, uint32_t size) {
  if (begun_ || size < kMinimumSize || !plat::CopiesInsideSystem()) return;
  plat::OutputTarget target;
  plat::InspectOutputTarget(path, &target);
  // Folders are made only once the file is sure to be written.
  if (target.kind == plat::OutputTarget::Kind::kOther ||
      !file_.OpenInspected(target, ReplacementFile::Folders::kMustExist,
                           ReplacementFile::Flush::kBeforeReplacing)) {
    return;
  }
  const plat::FileHandle from = plat::OpenFile(source, plat::kGenericRead, plat::kShareRead,
                                               plat::kOpenExisting, plat::kAttributeNormal);
  const bool copied =
      from != plat::kInvalidHandle && file_.CopyAt(0, from, 0, size) == plat::CopyResult::kCopied;
  if (from != plat::kInvalidHandle) plat::CloseHandle(from);
  if (!copied) {
    file_.Discard();
    return;
  }
  begun_ = true;
  size_ = size;
}

int32_t EarlyWholeFile::Write(const char* path, const void* data, uint32_t size) {
  if (!begun_ || size != size_) {
    file_.Discard();
    begun_ = false;
    return WriteWholeFile(path, data, size);
  }
  begun_ = false;
  if (!file_.WriteAt(0, data, size) || !file_.Commit()) return -1;
  return static_cast<int32_t>(size);
}
