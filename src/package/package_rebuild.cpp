#include "package/package_rebuild.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "app/console.h"
#include "fileio/file_access.h"
#include "fileio/memory_block.h"
#include "fileio/platform.h"
#include "fileio/replacement_file.h"
#include "package/package_format.h"
#include "package/span_copy.h"

namespace {

// Sizes of the replacement files. Most members have none, and most of those lie in folders the
// replacement folder does not have at all: one look at such a folder settles every member in
// it, where a look at each member's own path would walk the whole path again.
class ReplacementFinder {
 public:
  explicit ReplacementFinder(const char* folder) : folder_(folder) {}

  // The replacement's size, or kNoReplacement; path gets the member's path in the folder.
  int64_t SizeOf(const MemberEntry& entry, std::string* path) {
    const std::string_view name = entry.NameText();
    // A name that could reach outside the folder is never looked up there.
    if (!IsSafeMemberName(name)) return kNoReplacement;
    JoinMemberPath(folder_, name, path);
    // A file can only be opened in a folder: where the path up to its last separator names
    // nothing or something else, the open fails as surely (and for every member there).
    const size_t cut = path->find_last_of("/\\");
    if (cut != std::string::npos && cut != 0) {
      key_.assign(*path, 0, cut);
      auto known = folders_.find(key_);
      if (known == folders_.end()) {
        known = folders_.emplace(key_, plat::IsDirectory(key_.c_str())).first;
      }
      if (!known->second) return kNoReplacement;
    }
    FileReadRequest sizeQuery;
    sizeQuery.fileName = path->c_str();
    const int32_t size = ReadFileRange(sizeQuery);
    return size == -1 ? kNoReplacement : int64_t{static_cast<uint32_t>(size)};
  }

 private:
  const char* folder_;
  std::unordered_map<std::string, bool> folders_;  // folder path -> is a folder
  std::string key_;
};

// Carried members that follow each other in the source go out in one copy of at most this many
// bytes (a larger member still goes whole): the output is the same, and a package of many small
// members costs about what copying it costs.
constexpr uint64_t kCopySpanLimit = uint64_t{8} << 20;

// Writes a replacement of length bytes behind its member head. False when the file changed
// since its size was taken.
bool CopyReplacement(const std::string& path, uint32_t length, uint64_t outputAt,
                     ReplacementFile* output) {
  uint8_t head[kMemberHeadSize];
  StoreMemberHead(head, StoredMemberHead(length));
  if (length == 0) {
    output->WriteAt(outputAt, head, sizeof head);
    return true;
  }
  SourceFile file(path.c_str());
  if (file.Handle() == plat::kInvalidHandle) return false;
  output->WriteAt(outputAt, head, sizeof head);
  return CopySpan(file.Handle(), 0, length, outputAt + kMemberHeadSize, output);
}

// The replacement sizes, looked up on a second thread while the members before go out: the
// look-ups take about a third of the copying time. Every size is final once published.
class SizeLookups {
 public:
  SizeLookups(const uint8_t* table, uint32_t count, const char* folder, int64_t* sizes)
      : table_(table), count_(count), finder_(folder), sizes_(sizes) {}
  ~SizeLookups() {
    if (thread_.joinable()) thread_.join();
  }
  SizeLookups(const SizeLookups&) = delete;
  SizeLookups& operator=(const SizeLookups&) = delete;

  // Without a second thread every size is looked up now, before anything is written.
  void Start() {
    try {
      thread_ = std::thread([this] { LookUpAll(); });
      return;
    } catch (const std::system_error&) {
    }
    LookUpAll();
  }

  // Waits until the sizes of the members before end are known.
  void WaitFor(uint32_t end) {
    if (end > count_) end = count_;
    if (known_.load() >= end) return;
    std::unique_lock<std::mutex> lock(mutex_);
    wanted_ = end;
    waiting_ = true;  // seen by the thread, or it has published what this waits for already
    wake_.wait(lock, [&] { return known_.load() >= end || done_; });
    waiting_ = false;
  }

  // Waits for every size; an exception of the look-ups goes on from here, as without a thread.
  void Join() {
    if (thread_.joinable()) thread_.join();
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  }

 private:
  void LookUpAll() {
    try {
      std::string path;
      uint32_t at = 0;
      for (uint32_t i = 0; i < count_; ++i) {
        const MemberEntry entry = ParseMemberEntry(table_ + at);
        sizes_[i] = finder_.SizeOf(entry, &path);
        at += entry.EntrySize();
        known_.store(i + 1);
        // Only a waiting copier needs a wake-up, and only once its member is known.
        if (waiting_.load() && i + 1 >= wanted_.load()) Wake();
      }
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

  const uint8_t* table_;
  uint32_t count_;
  ReplacementFinder finder_;
  int64_t* sizes_;
  std::atomic<uint32_t> known_{0};
  std::atomic<uint32_t> wanted_{0};
  std::atomic<bool> waiting_{false};
  std::atomic<bool> done_{false};
  std::exception_ptr failure_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
};

bool Rebuild(const char* packagePath, const char* replacementFolder, const char* outputPath) {
  PackageTable package;
  if (!LoadPackageTable(packagePath, &package)) return false;
  const uint32_t count = package.head.memberCount;
  const uint8_t* table = package.table.get();
  uint32_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const MemberEntry entry = ParseMemberEntry(table + at);
    if (!MemberFitsFile(entry, package.fileSize)) return false;
    at += entry.EntrySize();
  }
  // The count is bounded by the table (24 bytes an entry), so this block never outgrows it.
  CBlock<int64_t> replacementSizes = AllocZeroed<int64_t>(count);
  if (!replacementSizes) return false;
  SizeLookups lookups(table, count, replacementFolder, replacementSizes.get());
  lookups.Start();

  // A package that would not fit the format is refused before anything is written. The
  // members go out while sizes are still looked up only into a temporary file in a folder that
  // exists, which leaves nothing behind should the layout fail; a missing folder or an output
  // that is written directly (a device) waits for the whole layout, as does a thread-less run.
  ByteBlock newTable = AllocBytes(package.usedSize);
  if (!newTable) return false;
  uint32_t tableOffset = 0;
  int laidOut = -1;  // not yet, or whether the layout fits the format
  auto layOut = [&] {
    if (laidOut < 0) {
      lookups.Join();
      std::memcpy(newTable.get(), table, package.usedSize);
      laidOut = LayOutRebuiltTable(newTable.get(), count, replacementSizes.get(), &tableOffset);
    }
    return laidOut == 1;
  };
  // The package is written beside the output and takes its place only when complete: a failed
  // run leaves an existing output as it was, and the source, read through its own name to the
  // end, may be the output itself. An output that cannot be written is not reported.
  ReplacementFile output;
  plat::OutputTarget target;
  plat::InspectOutputTarget(outputPath, &target);
  if (target.kind == plat::OutputTarget::Kind::kOther ||
      !output.OpenInspected(target, ReplacementFile::Folders::kMustExist,
                            ReplacementFile::Flush::kBeforeReplacing)) {
    if (!layOut()) return false;
    if (!output.Open(outputPath, ReplacementFile::Folders::kMake)) return true;
  }
  SourceFile source(packagePath);
  output.WriteAt(0, package.headBytes, kPackageHeadSize);
  std::string replacementPath;
  uint64_t outputAt = kPackageHeadSize;  // where the next member goes
  at = 0;
  uint32_t i = 0;
  while (i < count) {
    if (!output.Writable()) return layOut();  // nothing more can reach it
    lookups.WaitFor(i + 1);
    const MemberEntry first = ParseMemberEntry(table + at);
    if (replacementSizes[i] != kNoReplacement) {
      JoinMemberPath(replacementFolder, first.NameText(), &replacementPath);
      const auto length = static_cast<uint32_t>(replacementSizes[i]);
      // A member that would pass the 32-bit offsets fails the layout: it is not written.
      if (outputAt + kMemberHeadSize + length > UINT32_MAX) return layOut();
      if (!CopyReplacement(replacementPath, length, outputAt, &output)) {
        layOut();
        return false;
      }
      outputAt += uint64_t{kMemberHeadSize} + length;
      at += first.EntrySize();
      ++i;
      continue;
    }
    // The members checked above lie inside the file, so a span of them does too.
    uint64_t spanEnd = uint64_t{first.memberOffset} + first.storedSize;
    at += first.EntrySize();
    ++i;
    while (i < count) {
      lookups.WaitFor(i + 1);
      if (replacementSizes[i] != kNoReplacement) break;
      const MemberEntry next = ParseMemberEntry(table + at);
      if (next.memberOffset != spanEnd ||
          spanEnd + next.storedSize - first.memberOffset > kCopySpanLimit) {
        break;
      }
      spanEnd += next.storedSize;
      at += next.EntrySize();
      ++i;
    }
    const auto spanSize = static_cast<uint32_t>(spanEnd - first.memberOffset);
    if (outputAt + spanSize > UINT32_MAX) return layOut();
    if (!CopySpan(source.Handle(), first.memberOffset, spanSize, outputAt, &output)) {
      layOut();
      return false;
    }
    outputAt += spanSize;
  }
  if (!layOut()) return false;  // the output is discarded with this object
  output.WriteAt(tableOffset, newTable.get(), package.usedSize);
  uint8_t offsetField[4];
  StoreLe32(offsetField, tableOffset);
  output.WriteAt(kTableOffsetField, offsetField, sizeof offsetField);
  output.Commit();
  return true;
}

}  // namespace

bool LayOutRebuiltTable(uint8_t* newTable, uint32_t memberCount, const int64_t* replacementSizes,
                        uint32_t* tableOffset) {
  uint64_t position = kPackageHeadSize;
  uint32_t at = 0;
  for (uint32_t i = 0; i < memberCount; ++i) {
    uint8_t* entry = newTable + at;
    const MemberEntry source = ParseMemberEntry(entry);
    uint64_t size = source.storedSize;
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
    at += source.EntrySize();
  }
  // The whole output must stay a size the file layer can report, so it can be read back.
  if (position + at >= UINT32_MAX) return false;
  *tableOffset = static_cast<uint32_t>(position);
  return true;
}

void RebuildPackage(const char* packagePath, const char* replacementFolder,
                    const char* outputPath) {
  if (!Rebuild(packagePath, replacementFolder, outputPath)) {
    PrintLine(kMsgCheckFile);
    PauseConsole();
  }
}
