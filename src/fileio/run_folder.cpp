#include "fileio/run_folder.h"

#include <chrono>
#include <exception>
#include <filesystem>
#include <system_error>
#include <thread>

#include "fileio/file_access.h"
#include "fileio/fs_text.h"

namespace {

namespace fs = std::filesystem;

using fs_text::PathOfText;

std::string NameOf(const fs::path& path) {
  return fs_text::TextOfPath(path.filename(), false);
}

std::string Joined(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  path.append(name);
  return path;
}

}  // namespace

bool RunFolderProcess(std::string_view name, uint32_t* process) {
  constexpr std::string_view prefix = kRunFolderPrefix;
  if (name.size() <= prefix.size() || name.size() > prefix.size() + 10 ||
      name.substr(0, prefix.size()) != prefix) {
    return false;
  }
  uint64_t id = 0;
  for (const char c : name.substr(prefix.size())) {
    if (c < '0' || c > '9') return false;
    id = id * 10 + static_cast<uint64_t>(c - '0');
  }
  if (id > UINT32_MAX) return false;
  *process = static_cast<uint32_t>(id);
  return true;
}

namespace {

// The number of digits of base at the front of text, put in *value; 0 when none or too many.
size_t ReadNumber(std::string_view text, uint32_t base, uint64_t* value) {
  size_t digits = 0;
  *value = 0;
  for (; digits < text.size() && digits <= 10; ++digits) {
    const char c = text[digits];
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else {
      break;
    }
    *value = *value * base + digit;
  }
  return digits > 10 || *value > UINT32_MAX ? 0 : digits;
}

// The process of a left temporary file's name; false for any other name.
bool TemporaryFileProcess(std::string_view name, uint32_t* process) {
  constexpr std::string_view prefix = ".hmrtext-";
  constexpr std::string_view member = "member-";
  constexpr std::string_view suffix = ".tmp";
  if (name.size() <= prefix.size() + suffix.size() || name.substr(0, prefix.size()) != prefix ||
      name.substr(name.size() - suffix.size()) != suffix) {
    return false;
  }
  std::string_view rest = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  uint32_t base = 16;
  if (rest.substr(0, member.size()) == member) {
    rest.remove_prefix(member.size());
    base = 10;
  }
  uint64_t id = 0;
  uint64_t count = 0;
  const size_t idDigits = ReadNumber(rest, base, &id);
  if (idDigits == 0 || idDigits >= rest.size() || rest[idDigits] != '-') return false;
  const std::string_view after = rest.substr(idDigits + 1);
  // Nothing but the count behind: apply-patch's names ("-pN") are its journal's to clear.
  if (after.empty() || ReadNumber(after, base, &count) != after.size()) return false;
  *process = static_cast<uint32_t>(id);
  return true;
}

}  // namespace

uint32_t RemoveLeftTemporaryFiles(const std::string& folder) {
  uint32_t removed = 0;
  const uint32_t self = plat::GetCurrentProcessId();
  try {
    std::error_code error;
    for (fs::directory_iterator it(PathOfText(plat::NativePath(folder.c_str())), error), end;
         !error && it != end; it.increment(error)) {
      uint32_t process = 0;
      std::error_code typeError;
      if (!TemporaryFileProcess(NameOf(it->path()), &process) || !it->is_regular_file(typeError) ||
          it->is_symlink(typeError) || process == self || plat::ProcessRunning(process)) {
        continue;
      }
      std::error_code removeError;
      if (fs::remove(it->path(), removeError)) ++removed;
    }
  } catch (const std::exception&) {
    // A name the system cannot spell in this program's encoding: no file of ours.
  }
  return removed;
}

bool OutputFolderLock::Acquire(const std::string& folder, const std::function<void()>& waiting) {
  Release();
  reason_.clear();
  path_ = Joined(folder, kOutputLockName);
  if (!MakeFoldersForFile(path_.c_str())) {
    reason_ = plat::LastErrorText();
    return false;
  }
  bool told = false;
  // A lock file removed by the run before while another waited on it cannot be opened on some
  // systems until every handle on it is closed, which the waiting runs do at once: a few tries.
  constexpr int kOpenTries = 25;
  int failedOpens = 0;
  // Each round that finds the file replaced follows the end of another run; the bound only keeps
  // a file system whose identities never match from looping for ever.
  for (int round = 0; round < 1000; ++round) {
    handle_ =
        plat::OpenFile(path_.c_str(), plat::kGenericRead, plat::kShareRead | plat::kShareWrite,
                       plat::kOpenAlways, plat::kAttributeNormal);
    if (handle_ == plat::kInvalidHandle) {
      reason_ = plat::LastErrorText();
      if (++failedOpens == kOpenTries) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    if (!plat::TryLockFile(handle_, true)) {
      if (!told && waiting) waiting();
      told = true;
      if (!plat::LockFile(handle_, true)) {
        reason_ = plat::LastErrorText();
        plat::CloseHandle(handle_);
        handle_ = plat::kInvalidHandle;
        return false;
      }
    }
    plat::FileId locked;
    plat::FileId named;
    if (!plat::GetFileIdOfHandle(handle_, &locked)) return true;  // nothing to compare with
    if (plat::GetFileId(path_.c_str(), &named) && named == locked) return true;
    plat::UnlockFile(handle_);
    plat::CloseHandle(handle_);
    handle_ = plat::kInvalidHandle;
  }
  reason_ = "the lock file was removed again each time its lock was granted";
  return false;
}

void OutputFolderLock::Release() {
  if (handle_ == plat::kInvalidHandle) return;
  // Removed while held: a run granted the lock afterwards checks that the path still names it.
  plat::RemoveFile(path_.c_str());
  plat::UnlockFile(handle_);
  plat::CloseHandle(handle_);
  handle_ = plat::kInvalidHandle;
}

bool RunFolder::Make(const std::string& folder) {
  Remove();
  reason_.clear();
  cleared_ = 0;
  const uint32_t self = plat::GetCurrentProcessId();
  const std::string own = Joined(folder, kRunFolderPrefix + std::to_string(self));
  try {
    std::error_code error;
    for (fs::directory_iterator it(PathOfText(plat::NativePath(folder.c_str())), error), end;
         !error && it != end; it.increment(error)) {
      uint32_t process = 0;
      std::error_code typeError;
      if (!RunFolderProcess(NameOf(it->path()), &process) || !it->is_directory(typeError) ||
          it->is_symlink(typeError)) {
        continue;
      }
      if (process != self && plat::ProcessRunning(process)) continue;
      std::error_code removeError;
      if (fs::remove_all(it->path(), removeError) != static_cast<std::uintmax_t>(-1) &&
          !removeError && process != self) {
        ++cleared_;
      }
    }
  } catch (const std::exception&) {
    // A name the system cannot spell in this program's encoding: no run folder of ours.
  }
  temporaries_.path = own;
  if (!plat::MakeDirectory(own.c_str())) {
    reason_ = plat::LastErrorText();
    return false;
  }
  plat::FileId id;
  if (!plat::GetFileId(own.c_str(), &id)) {
    reason_ = plat::LastErrorText();
    plat::RemoveEmptyFolder(own.c_str());
    return false;
  }
  temporaries_.device = id.device;
  made_ = true;
  return true;
}

void RunFolder::Remove() {
  if (!made_) return;
  made_ = false;
  std::error_code error;
  fs::remove_all(PathOfText(plat::NativePath(temporaries_.path.c_str())), error);
}

std::string RunFolder::PathOf(std::string_view name) const {
  return Joined(temporaries_.path, name);
}
