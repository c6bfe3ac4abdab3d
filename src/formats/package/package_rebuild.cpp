#include "formats/package/package_rebuild.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fileio/file_access.h"
#include "fileio/folder_list.h"
#include "fileio/memory_block.h"
#include "fileio/platform.h"
#include "fileio/replacement_file.h"
#include "formats/package/package_format.h"
#include "formats/package/span_copy.h"

namespace {

// A member outside the file makes the package damaged: nothing is written.
void ReportMemberOutsideFile(const char* packagePath, const MemberEntry& entry, Reporter& report) {
  Problem problem;
  problem.kind = Problem::Kind::kInvalid;
  problem.path = packagePath;
  problem.member = std::string(entry.NameText());
  problem.reason = "damaged package: the member does not lie inside the file";
  report.Report(std::move(problem));
}

// Replacement size of a member whose replacement exists but cannot be read.
constexpr int64_t kUnreadable = -2;

// The names in the replacement folder and its sub-folders, each folder read once, when a member's
// path first reaches it: a path that names nothing there is settled without a look-up of its own.
// Folders that hold folders stay open (a few dozen at most), so that a look-up below one walks
// only the names after it, not the whole path again.
class FolderNameTree {
 public:
  struct Folder;
  // One name in a folder.
  struct Entry {
    bool isFolder = false;
    bool used = false;               // a file that replaced a member
    std::unique_ptr<Folder> folder;  // listed when first reached
  };
  struct Folder {
    Folder() = default;
    ~Folder() {
      if (handle != plat::kInvalidHandle) plat::CloseHandle(handle);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    bool exact = false;  // see plat::FolderNames
    std::unordered_map<std::string, Entry> entries;
    plat::FileHandle handle = plat::kInvalidHandle;  // held open, or not
  };

  // True when the path (of the folder's own path and the separator, then from rootLength on the
  // member's names) certainly names nothing: some folder on the way, read to its end, does not
  // hold the next name. False where only the system can tell; *found is then the path's entry
  // where the last folder on the way was read to its end, else null, and *from the path with the
  // last folder held open on its way.
  bool CertainlyAbsent(const std::string& path, size_t rootLength, Entry** found,
                       plat::PathFrom* from) {
    *found = nullptr;
    *from = plat::PathFrom{path.c_str()};
    if (!root_) {
      const std::string root = path.substr(0, rootLength - 1);
      root_ = List(plat::PathFrom{root.c_str()});
    }
    if (path.find('\0') != std::string::npos) return false;  // the system would stop at it
    Folder* folder = root_.get();
    plat::PathFrom via{path.c_str(), root_->handle, path.c_str() + rootLength};
    for (size_t begin = rootLength;;) {
      const size_t end = path.find_first_of("/\\", begin);
      const std::string_view name =
          std::string_view(path).substr(begin, end == std::string::npos ? end : end - begin);
      if (name.empty() && end != std::string::npos) {  // "a//b" is "a/b"
        begin = end + 1;
        continue;
      }
      if (!folder->exact || name.empty() || name == "." || name == "..") return false;
      key_.assign(name);
      const auto at = folder->entries.find(key_);
      if (at == folder->entries.end()) return true;
      if (end == std::string::npos) {
        *found = &at->second;
        *from = {via.path, via.folder, SkipSeparators(via.rest)};
      }
      if (end == std::string::npos || !at->second.isFolder) return false;
      if (!at->second.folder) {
        // The prefix is the path up to end: the rest below the held folder lies at the same place.
        const std::string prefix = path.substr(0, end);
        at->second.folder = List({prefix.c_str(), via.folder,
                                  SkipSeparators(prefix.c_str() + (via.rest - path.c_str()))});
      }
      folder = at->second.folder.get();
      begin = end + 1;
      if (folder->handle != plat::kInvalidHandle) {
        via.folder = folder->handle;
        via.rest = path.c_str() + begin;
      }
    }
  }

  // True when every name below the folder is known and each is a folder or a file that replaced
  // a member: a listing of the folder's files would give none that replaced nothing.
  bool AllUsed() const { return root_ && AllUsed(*root_); }

 private:
  static bool AllUsed(const Folder& folder) {
    if (!folder.exact) return false;
    for (const auto& [name, entry] : folder.entries) {
      if (entry.isFolder ? !entry.folder || !AllUsed(*entry.folder) : !entry.used) return false;
    }
    return true;
  }

  // Where a held folder is on the way, the rest below it: "a//b" is "a/b" there too.
  static const char* SkipSeparators(const char* rest) {
    while (*rest == '/' || *rest == '\\') ++rest;
    return rest;
  }

  std::unique_ptr<Folder> List(const plat::PathFrom& at) {
    plat::FolderNames names;
    auto folder = std::make_unique<Folder>();
    plat::ListFolderNames(at, &names, held_ < kHeldLimit ? &folder->handle : nullptr);
    folder->exact = names.exact;
    folder->entries.reserve(names.entries.size());
    bool holdsFolders = false;
    for (plat::FolderNames::Entry& entry : names.entries) {
      holdsFolders = holdsFolders || entry.folder;
      folder->entries[std::move(entry.name)].isFolder = entry.folder;
    }
    // Most folders hold only files, each looked up once or twice: those are not kept open.
    if (folder->handle != plat::kInvalidHandle && !holdsFolders) {
      plat::CloseHandle(std::exchange(folder->handle, plat::kInvalidHandle));
    }
    if (folder->handle != plat::kInvalidHandle) ++held_;
    return folder;
  }

  // Folders held open at most, well below any limit on open files.
  static constexpr uint32_t kHeldLimit = 64;

  std::unique_ptr<Folder> root_;
  uint32_t held_ = 0;
  std::string key_;
};

// Sizes of the replacement files. Most members have none: where the folder's names settle that,
// no path is looked up; elsewhere most lie in folders the replacement folder does not have at
// all, and one look at such a folder settles every member in it.
class ReplacementFinder {
 public:
  explicit ReplacementFinder(const char* folder)
      : folder_(folder), rootLength_(std::strlen(folder[0] != '\0' ? folder : ".") + 1) {}

  // The replacement's size, kNoReplacement, or kUnreadable with the reason; path gets the
  // member's path in the folder. Where open is given, a replacement that holds bytes is left open
  // there for its copy.
  int64_t SizeOf(const TableMember& member, std::string* path, std::string* reason,
                 plat::FileHandle* open) {
    // A name that could reach outside the folder is never looked up there.
    if (member.nameFault != MemberNameFault::kNone) return kNoReplacement;
    JoinMemberPath(folder_, member.entry.NameText(), path);
    FolderNameTree::Entry* listed = nullptr;
    plat::PathFrom from;
    if (names_.CertainlyAbsent(*path, rootLength_, &listed, &from)) return kNoReplacement;
    const int64_t size = LookUp(from, path, reason, listed == nullptr, open);
    if (size >= 0 && listed != nullptr) listed->used = true;
    return size;
  }

  // See FolderNameTree::AllUsed.
  bool AllFilesUsed() const { return names_.AllUsed(); }

 private:
  // The look-up of one path; checkFolder: the folder it names a file in may not be there.
  int64_t LookUp(const plat::PathFrom& from, std::string* path, std::string* reason,
                 bool checkFolder, plat::FileHandle* open) {
    // A file can only be opened in a folder: where the path up to its last separator names
    // nothing or something else, the open fails as surely (and for every member there).
    const size_t cut = path->find_last_of("/\\");
    if (checkFolder && cut != std::string::npos && cut != 0) {
      key_.assign(*path, 0, cut);
      auto known = folders_.find(key_);
      if (known == folders_.end()) {
        known = folders_.emplace(key_, plat::IsDirectory(key_.c_str())).first;
      }
      if (!known->second) return kNoReplacement;
    }
    uint64_t size = 0;
    const plat::FileHandle file = plat::OpenFileForReading(from, &size);
    if (file == plat::kInvalidHandle) {
      // Nothing there, or a folder, is no replacement; a file that is there and cannot be
      // opened is one that cannot be read.
      *reason = plat::LastErrorText();
      plat::FileId id;
      if (!plat::GetFileId(path->c_str(), &id) || plat::IsDirectory(path->c_str())) {
        return kNoReplacement;
      }
      return kUnreadable;
    }
    if (size > UINT32_MAX) *reason = "4 GiB or more, larger than a member can be";
    if (open != nullptr && size != 0 && size <= UINT32_MAX) {
      *open = file;
    } else {
      plat::CloseHandle(file);
    }
    if (size > UINT32_MAX) return kUnreadable;
    return static_cast<int64_t>(size);
  }

 private:
  const char* folder_;
  size_t rootLength_;  // of the folder's path with the separator behind it
  FolderNameTree names_;
  std::unordered_map<std::string, bool> folders_;  // folder path -> is a folder
  std::string key_;
};

// Carried members that follow each other in the source go out in one copy of at most this many
// bytes (a larger member still goes whole): the output is the same, and a package of many small
// members costs about what copying it costs.
constexpr uint64_t kCopySpanLimit = uint64_t{8} << 20;

// Writes a replacement of length bytes behind its member head, from the file open at opened
// (closed here) or else opened by its path. False when the file changed since its size was taken.
bool CopyReplacement(const std::string& path, plat::FileHandle opened, uint32_t length,
                     uint64_t outputAt, ReplacementFile* output) {
  uint8_t head[kMemberHeadSize];
  StoreMemberHead(head, StoredMemberHead(length));
  if (length == 0) {
    output->WriteAt(outputAt, head, sizeof head);
    return true;
  }
  SourceFile file(path.c_str(), opened);
  if (file.Handle() == plat::kInvalidHandle) return false;
  output->WriteAt(outputAt, head, sizeof head);
  return CopySpan(file.Handle(), 0, length, outputAt + kMemberHeadSize, output);
}

// The replacement sizes, looked up on a second thread while the members before go out: the
// look-ups take about a third of the copying time. Every size is final once published. The
// replacement files are left open for the copier (a few dozen at a time at most), so that the
// thread which copies spends no time opening them. The folder is listed there too, after the
// look-ups, for the files that replace nothing.
class SizeLookups {
 public:
  SizeLookups(std::span<const TableMember> members, const char* folder, int64_t* sizes,
              plat::FileHandle* handles)
      : members_(members),
        count_(static_cast<uint32_t>(members.size())),
        folder_(folder),
        finder_(folder),
        sizes_(sizes),
        handles_(handles) {}
  ~SizeLookups() {
    StopHandingOver();
    if (thread_.joinable()) thread_.join();
    CloseHandles();
  }
  SizeLookups(const SizeLookups&) = delete;
  SizeLookups& operator=(const SizeLookups&) = delete;

  // Without a second thread every size is looked up now, before anything is written.
  void Start() {
    try {
      handOver_ = true;
      thread_ = std::thread([this] { LookUpAll(); });
      return;
    } catch (const std::system_error&) {
    }
    handOver_ = false;  // every file would be open at once
    LookUpAll();
  }

  // The replacement file of member m, open, once its size is known; kInvalidHandle where it was
  // not left open (the copy then opens it by its path). The caller closes it.
  plat::FileHandle TakeHandle(uint32_t m) {
    const plat::FileHandle handle = std::exchange(handles_[m], plat::kInvalidHandle);
    if (handle != plat::kInvalidHandle && openHandles_.fetch_sub(1) == kHandleResume + 1) {
      std::lock_guard<std::mutex> lock(mutex_);
      room_.notify_all();
    }
    return handle;
  }

  // Waits until the sizes of the members before end are known.
  void WaitFor(uint32_t end) {
    if (end > count_) end = count_;
    // Each look at the count the thread moves on costs a transfer between the cores.
    if (seen_ >= end) return;
    seen_ = known_.load();
    if (seen_ >= end) return;
    // Once behind, the copier waits for a run of members more: a wake-up for each member would
    // cost both threads a system call or two each time.
    end = std::min(count_, end + kWaitAhead);
    std::unique_lock<std::mutex> lock(mutex_);
    wanted_ = end;
    waiting_ = true;  // seen by the thread, or it has published what this waits for already
    wake_.wait(lock, [&] { return known_.load() >= end || done_; });
    waiting_ = false;
    seen_ = known_.load();
  }

  // Waits for every size; an exception of the look-ups goes on from here, as without a thread.
  // Files left open and not taken are closed.
  void Join() {
    StopHandingOver();
    if (thread_.joinable()) thread_.join();
    CloseHandles();
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  }

  // After Join: the paths of the replacement files used (from the folder on, '/' between names),
  // those that could not be read (table order), and the folder's files.
  const std::vector<std::string>& Used() const { return used_; }
  const std::vector<FolderFile>& Files() const { return files_; }
  const std::vector<std::pair<std::string, std::string>>& Unreadable() const { return unreadable_; }

 private:
  void LookUpAll() {
    try {
      std::string path;
      std::string reason;
      for (uint32_t i = 0; i < count_; ++i) {
        plat::FileHandle opened = plat::kInvalidHandle;
        sizes_[i] = finder_.SizeOf(members_[i], &path, &reason, handOver_ ? &opened : nullptr);
        if (opened != plat::kInvalidHandle) HandOver(i, opened);
        if (sizes_[i] == kUnreadable) unreadable_.emplace_back(path, reason);
        if (sizes_[i] >= 0) {
          std::string& used = used_.emplace_back();
          plat::AppendGameTextAsPath(members_[i].entry.NameText(), &used);
          for (char& c : used) {
            if (c == '\\') c = '/';
          }
        }
        known_.store(i + 1);
        // Only a waiting copier needs a wake-up, and only once its member is known.
        if (waiting_.load() && i + 1 >= wanted_.load()) Wake();
      }
      Wake();  // the copier may go on to the end while the folder is listed
      // Where every file of the folder replaced a member, none is left to name.
      if (!finder_.AllFilesUsed()) files_ = ListFolderFiles(folder_);
    } catch (...) {
      failure_ = std::current_exception();
    }
    done_ = true;
    Wake();
  }

  void Wake() {
    std::lock_guard<std::mutex> lock(mutex_);
    wake_.notify_all();
  }

  // Leaves the file open for member m's copy. With kHandleLimit files open, waits until the
  // copier has taken them down to kHandleResume, which it reaches soon: it copies them in order.
  void HandOver(uint32_t m, plat::FileHandle file) {
    if (openHandles_.load() >= kHandleLimit) {
      std::unique_lock<std::mutex> lock(mutex_);
      room_.wait(lock, [&] { return openHandles_.load() <= kHandleResume || stopped_; });
    }
    if (stopped_) {
      plat::CloseHandle(file);
      return;
    }
    handles_[m] = file;
    openHandles_.fetch_add(1);
  }

  void StopHandingOver() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    room_.notify_all();
  }

  // After the thread: the files no copy took.
  void CloseHandles() {
    for (uint32_t m = 0; m < count_ && openHandles_.load() > 0; ++m) {
      if (handles_[m] != plat::kInvalidHandle) {
        plat::CloseHandle(std::exchange(handles_[m], plat::kInvalidHandle));
        openHandles_.fetch_sub(1);
      }
    }
  }

  static constexpr uint32_t kWaitAhead = 32;
  static constexpr uint32_t kHandleLimit = 64;
  static constexpr uint32_t kHandleResume = 32;

  std::span<const TableMember> members_;
  uint32_t count_;
  const char* folder_;
  ReplacementFinder finder_;
  int64_t* sizes_;
  plat::FileHandle* handles_;  // per member: its replacement file left open, or kInvalidHandle
  bool handOver_ = false;
  std::atomic<uint32_t> openHandles_{0};
  std::atomic<bool> stopped_{false};  // no more files are left open
  std::atomic<uint32_t> known_{0};
  uint32_t seen_ = 0;  // what the copier last read of known_
  std::atomic<uint32_t> wanted_{0};
  std::atomic<bool> waiting_{false};
  std::atomic<bool> done_{false};
  std::exception_ptr failure_;
  std::vector<std::string> used_;
  std::vector<FolderFile> files_;
  std::vector<std::pair<std::string, std::string>> unreadable_;  // path, reason
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable room_;  // for the thread, when files are taken
  std::thread thread_;
};

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool IdLess(const plat::FileId& a, const plat::FileId& b) {
  return a.device != b.device ? a.device < b.device : a.file < b.file;
}

// Reports the files of the folder that replaced no member, each with the member it may have been
// meant for: one whose name differs from the file's path only in case, else one with the same
// file name (in any case) in another folder. A file is matched by its path, or where a member's
// name spells it otherwise ("a//b", links), by its identity.
uint32_t ReportUnmatched(const SizeLookups& lookups, const char* folder,
                         const PackageTable& package, Reporter& report) {
  std::vector<std::string> used = lookups.Used();
  std::sort(used.begin(), used.end());
  std::vector<const FolderFile*> unmatched;
  for (const FolderFile& file : lookups.Files()) {
    if (!std::binary_search(used.begin(), used.end(), file.relative)) unmatched.push_back(&file);
  }
  if (unmatched.empty()) return 0;
  std::vector<plat::FileId> usedIds;
  std::string path;
  for (const std::string& name : used) {
    JoinFolderPath(folder, name, &path);
    if (plat::GetFileId(path.c_str(), &usedIds.emplace_back())) continue;
    usedIds.pop_back();
  }
  std::sort(usedIds.begin(), usedIds.end(), IdLess);

  std::unordered_map<std::string, uint32_t> byPath;  // lower-case path with '/' -> first member
  std::unordered_map<std::string, uint32_t> byName;  // lower-case file name -> first member
  std::vector<std::string> names;  // as path texts, as the folder's files are named
  const std::span<const TableMember> members = package.Members();
  for (uint32_t i = 0; i < members.size(); ++i) {
    plat::AppendGameTextAsPath(members[i].entry.NameText(), &names.emplace_back());
    std::string lower = LowerAscii(names.back());
    for (char& c : lower) {
      if (c == '\\') c = '/';
    }
    byName.emplace(lower.substr(lower.find_last_of('/') + 1), i);
    byPath.emplace(std::move(lower), i);
  }
  uint32_t count = 0;
  for (const FolderFile* file : unmatched) {
    // A member's path turns every backslash into a separator, so a file whose name holds one
    // (possible here) is reached by none.
    plat::FileId id;
    if (file->relative.find('\\') == std::string::npos &&
        plat::GetFileId(file->path.c_str(), &id) &&
        std::binary_search(usedIds.begin(), usedIds.end(), id, IdLess)) {
      continue;
    }
    ++count;
    const std::string lower = LowerAscii(file->relative);
    const auto inPath = byPath.find(lower);
    const auto inName = byName.find(lower.substr(lower.find_last_of('/') + 1));
    std::string reason = "matches no member of the package; it was not used";
    if (inPath != byPath.end() || inName != byName.end()) {
      reason += " (perhaps meant for member '";
      reason += plat::ShownPath(names[inPath != byPath.end() ? inPath->second : inName->second]);
      reason += "')";
    }
    Problem problem;
    problem.kind = Problem::Kind::kInvalid;
    problem.severity = Problem::Severity::kWarning;
    problem.path = file->path;
    problem.reason = std::move(reason);
    report.Report(std::move(problem));
  }
  return count;
}

// One rebuild, and what it reports on the way.
class Rebuilder {
 public:
  Rebuilder(const char* packagePath, const char* replacementFolder, const char* outputPath,
            Reporter& report)
      : packagePath_(packagePath),
        folder_(replacementFolder),
        outputPath_(outputPath),
        report_(report),
        source_(packagePath) {}

  RebuildResult Run() {
    result_.fault = LoadPackageTable(packagePath_, &package_);
    if (result_.fault != PackageFault::kNone) {
      ReportPackageFault(packagePath_, result_.fault, report_);
      result_.askToCheck = true;
      return result_;
    }
    if (!CheckMembers() || !CheckFolder()) return result_;
    if (!Write()) return result_;
    result_.unmatched = ReportUnmatched(*lookups_, folder_, package_, report_);
    return result_;
  }

 private:
  // A member outside the file makes the package damaged: nothing is written.
  bool CheckMembers() {
    for (const TableMember& member : package_.Members()) {
      if (!member.InsideFile()) {
        ReportMemberOutsideFile(packagePath_, member.entry, report_);
        result_.fault = PackageFault::kTableTooShort;
        result_.askToCheck = true;
        return false;
      }
    }
    return true;
  }

  // A replacement folder that is not there is a mistake, not a wish for a plain copy.
  bool CheckFolder() {
    const char* folder = folder_[0] != '\0' ? folder_ : ".";
    if (plat::IsDirectory(folder)) return true;
    plat::FileId id;
    const std::string reason = plat::LastErrorText();
    report_.CannotRead(folder_, plat::GetFileId(folder, &id)
                                    ? std::string("the replacement folder is a file, not a folder")
                                    : "the replacement folder cannot be read: " + reason);
    return false;
  }

  // Lays the new table out once every size is known; false when the package cannot be made.
  bool LayOut() {
    if (layout_ == Layout::kNotYet) {
      lookups_->Join();
      layout_ = Layout::kRefused;
      if (!lookups_->Unreadable().empty()) return false;
      // The table read becomes the new one in place: the members keep the fields they were read
      // with, and their names, which point into it, stay as they are.
      if (LayOutRebuiltTable(package_.Members(), sizes_.get(), package_.table.get(),
                             &tableOffset_)) {
        layout_ = Layout::kFits;
      }
    }
    return layout_ == Layout::kFits;
  }

  // Tells why LayOut failed, and gives up the output.
  void LayOutFailed() {
    LayOut();
    output_.Discard();
    if (!lookups_->Unreadable().empty()) {
      for (const auto& [path, reason] : lookups_->Unreadable()) report_.CannotRead(path, reason);
      return;
    }
    report_.Invalid(packagePath_, "the rebuilt package would not fit the format's 32-bit offsets");
    result_.askToCheck = true;
  }

  void OutputFailed(std::string reason) {
    output_.Discard();
    report_.CannotWrite(outputPath_, std::move(reason));
  }

  // A copy into the output failed: the layout's failure is the better reason where it fails too;
  // else the file at path changed while it was read.
  void CopyFailed(const std::string& path, const char* reason) {
    if (!LayOut()) {
      LayOutFailed();
      return;
    }
    output_.Discard();
    report_.CannotRead(path, reason);
    result_.askToCheck = true;
  }

  bool Write() {
    if (!StartLookups() || !OpenOutput() || !CopyMembers() || !WriteTable()) return false;
    source_.Close();  // a file open for reading may not be replaced on every system
    if (!output_.Commit()) {
      report_.CannotWrite(outputPath_, plat::LastErrorText());
      return false;
    }
    result_.written = true;
    for (uint32_t m = 0; m < package_.list.count; ++m) {
      ++(sizes_[m] == kNoReplacement ? result_.carried : result_.replaced);
    }
    return true;
  }

  // The replacement sizes are looked up on a second thread from here on.
  bool StartLookups() {
    // The count is bounded by the table (24 bytes an entry), so this block never outgrows it.
    sizes_ = AllocZeroed<int64_t>(package_.list.count);
    handles_ = AllocZeroed<plat::FileHandle>(package_.list.count);
    if (!sizes_ || !handles_) {
      report_.CannotRead(packagePath_, "not enough memory for its member table");
      return false;
    }
    PrepareFullWrite(sizes_.get(), sizeof(int64_t) * package_.list.count);
    PrepareFullWrite(handles_.get(), sizeof(plat::FileHandle) * package_.list.count);
    for (uint32_t m = 0; m < package_.list.count; ++m) handles_[m] = plat::kInvalidHandle;
    lookups_ =
        std::make_unique<SizeLookups>(package_.Members(), folder_, sizes_.get(), handles_.get());
    lookups_->Start();
    return true;
  }

  // A package that would not fit the format is refused before anything is written. The members
  // go out while sizes are still looked up only into a temporary file in a folder that exists,
  // which leaves nothing behind should the layout fail; a missing folder or an output that is
  // written directly (a device) waits for the whole layout, as does a thread-less run. The
  // package is written beside the output and takes its place only when complete: a failed run
  // leaves an existing output as it was, and the source, read through its own name to the end,
  // may be the output itself.
  bool OpenOutput() {
    plat::OutputTarget target;
    plat::InspectOutputTarget(outputPath_, &target);
    if (target.kind != plat::OutputTarget::Kind::kOther &&
        output_.OpenInspected(target, ReplacementFile::Folders::kMustExist,
                              ReplacementFile::Flush::kBeforeReplacing)) {
      return true;
    }
    if (!LayOut()) {
      LayOutFailed();
      return false;
    }
    if (!output_.Open(outputPath_, ReplacementFile::Folders::kMake)) {
      OutputFailed(plat::LastErrorText());
      return false;
    }
    return true;
  }

  // The head, then every member in table order, each as its size is known: a replacement file
  // behind its member head, or runs of carried members copied as they lie in the source.
  bool CopyMembers() {
    const uint32_t count = package_.list.count;
    // Member heads, replacements and spans alike go out a megabyte at a time.
    output_.GatherWrites();
    output_.WriteAt(0, package_.headBytes, kPackageHeadSize);
    uint64_t outputAt = kPackageHeadSize;  // where the next member goes
    for (uint32_t i = 0; i < count;) {
      if (!output_.Writable()) {
        // Nothing more can reach it; a layout that fails tells the better reason.
        const std::string reason = plat::LastErrorText();
        if (!LayOut()) {
          LayOutFailed();
        } else {
          OutputFailed(reason);
        }
        return false;
      }
      lookups_->WaitFor(i + 1);
      if (sizes_[i] == kUnreadable) {
        LayOutFailed();
        return false;
      }
      if (sizes_[i] != kNoReplacement) {
        if (!CopyReplaced(i, &outputAt)) return false;
        ++i;
      } else if (!CopyCarried(&i, &outputAt)) {
        return false;
      }
    }
    return true;
  }

  // Member i from its replacement file.
  bool CopyReplaced(uint32_t i, uint64_t* outputAt) {
    JoinMemberPath(folder_, package_.Members()[i].entry.NameText(), &replacementPath_);
    const auto length = static_cast<uint32_t>(sizes_[i]);
    // A member that would pass the 32-bit offsets fails the layout: it is not written.
    if (*outputAt + kMemberHeadSize + length > UINT32_MAX ||
        !CopyReplacement(replacementPath_, lookups_->TakeHandle(i), length, *outputAt, &output_)) {
      CopyFailed(replacementPath_, "the file changed while the package was rebuilt");
      return false;
    }
    *outputAt += uint64_t{kMemberHeadSize} + length;
    return true;
  }

  // Member *i and the carried members that follow it in the source, in one copy; *i moves past
  // them.
  bool CopyCarried(uint32_t* i, uint64_t* outputAt) {
    const std::span<const TableMember> members = package_.Members();
    const MemberEntry& first = members[*i].entry;
    // The members checked above lie inside the file, so a span of them does too.
    uint64_t spanEnd = uint64_t{first.memberOffset} + first.storedSize;
    ++*i;
    while (*i < members.size()) {
      lookups_->WaitFor(*i + 1);
      if (sizes_[*i] != kNoReplacement) break;
      const MemberEntry& next = members[*i].entry;
      if (next.memberOffset != spanEnd ||
          spanEnd + next.storedSize - first.memberOffset > kCopySpanLimit) {
        break;
      }
      spanEnd += next.storedSize;
      ++*i;
    }
    const auto spanSize = static_cast<uint32_t>(spanEnd - first.memberOffset);
    if (*outputAt + spanSize > UINT32_MAX ||
        !CopySpan(source_.Handle(), first.memberOffset, spanSize, *outputAt, &output_)) {
      CopyFailed(packagePath_, "the package changed while it was read");
      return false;
    }
    *outputAt += spanSize;
    return true;
  }

  // The new table behind the members, and its offset in the head.
  bool WriteTable() {
    if (!LayOut()) {
      LayOutFailed();
      return false;
    }
    output_.WriteAt(tableOffset_, package_.table.get(), package_.list.usedSize);
    uint8_t offsetField[4];
    StoreLe32(offsetField, tableOffset_);
    output_.WriteAt(kTableOffsetField, offsetField, sizeof offsetField);
    if (!output_.Writable()) {
      OutputFailed(plat::LastErrorText());
      return false;
    }
    return true;
  }

  const char* packagePath_;
  const char* folder_;
  const char* outputPath_;
  Reporter& report_;
  RebuildResult result_;
  PackageTable package_;
  CBlock<int64_t> sizes_;
  CBlock<plat::FileHandle> handles_;  // see SizeLookups, which closes what is left in it
  std::unique_ptr<SizeLookups> lookups_;
  uint32_t tableOffset_ = 0;
  // The new table is laid out once, when every size is known: it fits the format, or the
  // package cannot be made (a replacement that cannot be read, or offsets past 32 bits).
  enum class Layout : uint8_t { kNotYet, kFits, kRefused };
  Layout layout_ = Layout::kNotYet;
  ReplacementFile output_;
  SourceFile source_;
  std::string replacementPath_;
};

}  // namespace

bool LayOutRebuiltTable(std::span<const TableMember> members, const int64_t* replacementSizes,
                        uint8_t* newTable, uint32_t* tableOffset) {
  uint64_t position = kPackageHeadSize;
  uint32_t used = 0;  // the bytes of the entries
  for (uint32_t i = 0; i < members.size(); ++i) {
    const TableMember& member = members[i];
    uint8_t* entry = newTable + member.entryAt;
    uint64_t size = member.entry.storedSize;
    if (replacementSizes[i] != kNoReplacement) {
      size = kMemberHeadSize + static_cast<uint64_t>(replacementSizes[i]);
      if (size > UINT32_MAX) return false;
      StoreLe32(entry + kEntryOpaqueBField, 0);
      StoreLe32(entry + kEntryStoredSizeField, static_cast<uint32_t>(size));
      StoreLe32(entry + kEntryUnpackedSizeField, static_cast<uint32_t>(size));
    }
    if (position > UINT32_MAX) return false;
    StoreLe32(entry + kEntryMemberOffsetField, static_cast<uint32_t>(position));
    position += size;
    used = member.entryAt + member.entry.EntrySize();
  }
  // The whole output must stay a size the file layer can report, so it can be read back.
  if (position + used >= UINT32_MAX) return false;
  *tableOffset = static_cast<uint32_t>(position);
  return true;
}

RebuildResult RebuildPackage(const char* packagePath, const char* replacementFolder,
                             const char* outputPath, Reporter& report) {
  return Rebuilder(packagePath, replacementFolder, outputPath, report).Run();
}

RebuildResult RebuildPackageWithContents(const char* packagePath, const MemberContent* contents,
                                         uint32_t contentCount, const char* outputPath,
                                         Reporter& report, const TemporaryFolder* temporaries) {
  RebuildResult result;
  PackageTable package;
  result.fault = LoadPackageTable(packagePath, &package);
  if (result.fault != PackageFault::kNone) {
    ReportPackageFault(packagePath, result.fault, report);
    result.askToCheck = true;
    return result;
  }
  const std::span<const TableMember> members = package.Members();
  const auto count = static_cast<uint32_t>(members.size());
  CBlock<int64_t> sizes = AllocZeroed<int64_t>(count);
  ByteBlock newTable = AllocBytes(package.list.usedSize);
  if (!sizes || !newTable) {
    report.CannotRead(packagePath, "not enough memory for its member table");
    return result;
  }
  for (uint32_t i = 0; i < count; ++i) sizes[i] = kNoReplacement;
  for (uint32_t k = 0; k < contentCount; ++k) {
    if (contents[k].index < count) sizes[contents[k].index] = contents[k].size;
  }
  std::memcpy(newTable.get(), package.table.get(), package.list.usedSize);
  uint32_t tableOffset = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (sizes[i] == kNoReplacement && !members[i].InsideFile()) {
      ReportMemberOutsideFile(packagePath, members[i].entry, report);
      result.askToCheck = true;
      return result;
    }
  }
  if (!LayOutRebuiltTable(members, sizes.get(), newTable.get(), &tableOffset)) {
    report.Invalid(packagePath, "the rebuilt package would not fit the format's 32-bit offsets");
    result.askToCheck = true;
    return result;
  }
  ReplacementFile output;
  if (!output.Open(outputPath, ReplacementFile::Folders::kMake,
                   ReplacementFile::Flush::kBeforeReplacing, temporaries)) {
    report.CannotWrite(outputPath, plat::LastErrorText());
    return result;
  }
  SourceFile source(packagePath);
  output.WriteAt(0, package.headBytes, kPackageHeadSize);
  uint64_t outputAt = kPackageHeadSize;
  const MemberContent* next = contents;
  const MemberContent* end = contents + contentCount;
  for (uint32_t i = 0; i < count; ++i) {
    const MemberEntry& entry = members[i].entry;
    while (next != end && next->index < i) ++next;
    if (next != end && next->index == i) {
      uint8_t head[kMemberHeadSize];
      StoreMemberHead(head, StoredMemberHead(next->size));
      output.WriteAt(outputAt, head, sizeof head);
      if (next->path != nullptr) {
        SourceFile content(next->path);
        if (!CopySpan(content.Handle(), 0, next->size, outputAt + kMemberHeadSize, &output)) {
          const std::string reason = plat::LastErrorText();
          output.Discard();
          report.CannotRead(next->path, reason);
          return result;
        }
      } else if (next->size != 0) {
        output.WriteAt(outputAt + kMemberHeadSize, next->data, next->size);
      }
      outputAt += uint64_t{kMemberHeadSize} + next->size;
      ++result.replaced;
      continue;
    }
    if (!CopySpan(source.Handle(), entry.memberOffset, entry.storedSize, outputAt, &output)) {
      output.Discard();
      report.CannotRead(packagePath, "the package changed while it was read");
      result.askToCheck = true;
      return result;
    }
    outputAt += entry.storedSize;
    ++result.carried;
  }
  output.WriteAt(tableOffset, newTable.get(), package.list.usedSize);
  uint8_t offsetField[4];
  StoreLe32(offsetField, tableOffset);
  output.WriteAt(kTableOffsetField, offsetField, sizeof offsetField);
  source.Close();
  if (!output.Writable() || !output.Commit()) {
    const std::string reason = plat::LastErrorText();
    output.Discard();
    report.CannotWrite(outputPath, reason);
    return result;
  }
  result.written = true;
  return result;
}
