/*
 * Applies a patch folder, a manifest with VCDIFF deltas, to a game folder, and takes it back
 * again. Applying checks the listed files by size and SHA-256, decodes each result into a
 * temporary file beside its target, then moves each original into a backup folder and its result
 * into place. A journal in the backup folder records the stage: kPreparing while results are
 * decoded, kRenaming once all are checked, kApplied at the end. The next run reads that stage to
 * drop a stopped run's temporaries or complete its renames. In a journal's entries the delta field
 * names the temporary file, while in the manifest's entries it names the delta.
 */
#include "patch/apply_patch.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "fileio/file_access.h"
#include "fileio/file_image.h"
#include "fileio/folder_list.h"
#include "fileio/platform.h"
#include "fileio/replacement_file.h"
#include "fileio/worker_pool.h"
#include "patch/vcdiff.h"

namespace {

using State = SourceCheck::State;

// An empty folder gives the relative path unchanged. A folder that already ends in either
// separator gets no second one, so "game" and "game/" both turn "a/b" into "game/a/b".
std::string InFolder(const std::string& folder, const std::string& relative) {
  if (folder.empty()) return relative;
  const char last = folder.back();
  return last == '/' || last == '\\' ? folder + relative : folder + "/" + relative;
}

// A folder at the path counts as no file, so callers treat it like a missing one.
bool FileThere(const std::string& path) {
  plat::FileStamp stamp;
  return plat::GetFileStamp(path.c_str(), &stamp) && !plat::IsDirectory(path.c_str());
}

std::string SizeAndSha(uint64_t size, const Sha256Digest& sha) {
  return GroupedNumber(size) + (size == 1 ? " byte" : " bytes") + ", SHA-256 " + sha.Hex();
}

// The folder of a relative path ("" at the top).
std::string ParentOf(const std::string& relative) {
  // Only '/' separates here. Repeated calls climb from "a/b/c.txt" to "a/b", then "a", then "",
  // which is what ends the loops built on this.
  const size_t cut = relative.rfind('/');
  return cut == std::string::npos ? std::string() : relative.substr(0, cut);
}

// The manifest of PATCHDIR, reported when it cannot be had.
bool ReadManifest(const std::string& patchDir, PatchManifest* manifest, Reporter& report) {
  const std::string path = InFolder(patchDir, kManifestName);
  FileImage image;
  if (!LoadFileImage(path.c_str(), &image, report)) return false;
  std::string error;
  if (!ParseManifest(std::string_view(image.chars(), image.size), manifest, &error)) {
    report.Invalid(path, "not a patch this hmrtext can apply: " + error);
    return false;
  }
  return true;
}

// A journal found under the game's backup folder.
struct FoundJournal {
  std::string folder;  // the backup folder, below GAMEDIR
  PatchJournal journal;
};

// The journals come back oldest first. One that cannot be loaded or parsed is passed over, so it
// does not keep the others from being found.
std::vector<FoundJournal> FindJournals(const std::string& gameDir, Reporter& report) {
  std::vector<FoundJournal> found;
  const std::string backups = InFolder(gameDir, kBackupFolder);
  if (!plat::IsDirectory(backups.c_str())) return found;
  for (const FolderFile& file : ListFolderFiles(backups.c_str())) {
    // The first '/' splits off the backup's own folder, and the rest must be exactly the journal's
    // name. A file of that name deeper down, as in "backup/sub/name", leaves "sub/name" and is not
    // taken for a journal.
    const size_t cut = file.relative.find('/');
    if (cut == std::string::npos || file.relative.substr(cut + 1) != kJournalName) continue;
    const std::string shown = InFolder(backups, file.relative);
    FileImage image;
    if (!LoadFileImage(shown.c_str(), &image, report)) continue;
    FoundJournal each;
    each.folder = std::string(kBackupFolder) + "/" + file.relative.substr(0, cut);
    std::string error;
    if (!ParseJournal(std::string_view(image.chars(), image.size), &each.journal, &error)) {
      report.Warning(shown, "not a journal of apply-patch, passed over: " + error);
      continue;
    }
    found.push_back(std::move(each));
  }
  // MadeText pads its fields, so comparing the texts compares the times. Runs of one patch within
  // the same second differ by a suffix on the folder: the shorter name goes first so that "-9"
  // comes before "-10", which plain text order would turn round. UndoPatch relies on this order to
  // find the newest run.
  std::sort(found.begin(), found.end(), [](const FoundJournal& a, const FoundJournal& b) {
    if (a.journal.made != b.journal.made) return a.journal.made < b.journal.made;
    if (a.folder.size() != b.folder.size()) return a.folder.size() < b.folder.size();
    return a.folder < b.folder;
  });
  return found;
}

std::string JournalPath(const std::string& gameDir, const FoundJournal& found) {
  return InFolder(InFolder(gameDir, found.folder), kJournalName);
}

// The silent form, for the last state in ApplyPatch, where a failed write is a warning only. The
// overload with a reporter counts it as a failure.
bool WriteJournal(const std::string& gameDir, const FoundJournal& found) {
  const std::string text = JournalText(found.journal);
  return WriteWholeFile(JournalPath(gameDir, found).c_str(), text.data(),
                        static_cast<uint32_t>(text.size())) >= 0;
}

bool WriteJournal(const std::string& gameDir, const FoundJournal& found, Reporter& report) {
  if (WriteJournal(gameDir, found)) return true;
  report.CannotWrite(JournalPath(gameDir, found), plat::LastErrorText());
  return false;
}

// The folders on the way to a file the patch adds, made for it, removed again where empty.
void RemoveEmptyParents(const std::string& gameDir, const std::string& relative) {
  // Stops at the first folder that cannot be removed: while it stands, the folders above it are
  // not empty either. For "a/b/c.txt" it tries "a/b" and then "a".
  for (std::string at = ParentOf(relative); !at.empty(); at = ParentOf(at)) {
    if (!plat::RemoveEmptyFolder(InFolder(gameDir, at).c_str())) return;
  }
}

// Removes the journal and the backup folder, with the folders below it that are empty.
void RemoveBackup(const std::string& gameDir, const FoundJournal& found) {
  const std::string folder = InFolder(gameDir, found.folder);
  // The journal goes first. While it is there the backup folder cannot become empty, and once it
  // is gone FindJournals no longer sees this run.
  plat::RemoveFile(InFolder(folder, kJournalName).c_str());
  std::vector<std::string> folders;
  for (const PatchFileEntry& file : found.journal.files) {
    for (std::string at = ParentOf(file.path); !at.empty(); at = ParentOf(at)) {
      folders.push_back(at);
    }
  }
  // The deepest first.
  std::sort(folders.begin(), folders.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  // Results are ignored on purpose: only empty folders go, so a folder that still holds a file
  // stays, together with those above it.
  for (const std::string& below : folders) plat::RemoveEmptyFolder(InFolder(folder, below).c_str());
  plat::RemoveEmptyFolder(folder.c_str());
  plat::RemoveEmptyFolder(InFolder(gameDir, kBackupFolder).c_str());
}

// Renames, with the test seams.
class Renamer {
 public:
  explicit Renamer(const ApplyOptions& options) : options_(options) {}
  // False when the rename failed, with the system's reason.
  bool Move(const std::string& from, const std::string& to, std::string* reason) {
    // Counted before the comparison, so the numbering starts at 1: with failRename 3 two renames
    // go through and the third fails without touching the disk. A changed file takes two numbers,
    // an added one takes one.
    ++count_;
    if (count_ == options_.failRename) {
      *reason = "the rename failed (test)";
      return false;
    }
    if (plat::MoveFileReplacing(from.c_str(), to.c_str())) return true;
    *reason = plat::LastErrorText();
    return false;
  }
  // Whether the run must stop dead here, as if killed.
  bool Stop() const {
    // A negative stopAfterRenames turns the stop off. With 1, a run whose first file is a changed
    // one stops between moving the original aside and moving the result in.
    return options_.stopAfterRenames >= 0 && count_ >= options_.stopAfterRenames;
  }

 private:
  // Held by reference, so the options must outlive the Renamer.
  const ApplyOptions& options_;
  int count_ = 0;
};

// The check of a temporary result against the manifest; empty when right, else why not.
std::string ResultFault(const std::string& path, const PatchFileEntry& file) {
  Sha256Digest sha;
  uint64_t size = 0;
  std::string reason;
  // Hashes what is in the file, not the bytes decoded in memory, so a bad write shows up as well
  // as a bad delta. FinishJournal uses the same check on temporaries left by an earlier run.
  if (!Sha256OfFile(path.c_str(), &sha, &size, &reason)) return "cannot be read back: " + reason;
  if (size != file.resultSize || !(sha == file.resultSha)) {
    return "decodes to other bytes than the patch's result for '" + file.path +
           "': " + SizeAndSha(size, sha) + "; the patch gives " +
           SizeAndSha(file.resultSize, file.resultSha);
  }
  return {};
}

// Finishes a run stopped between its renames: every temporary file was complete and checked.
bool FinishJournal(const std::string& gameDir, FoundJournal& found, const ApplyOptions& options,
                   Reporter& report) {
  Renamer renamer(options);
  const std::string folder = InFolder(gameDir, found.folder);
  for (const PatchFileEntry& file : found.journal.files) {
    const std::string target = InFolder(gameDir, file.path);
    const std::string temp = InFolder(gameDir, file.delta);
    const std::string backup = InFolder(folder, file.path);
    // The journal is not updated between renames, so the files present tell how far the run got
    // with this one. For a changed file, temporary and target without backup mean that both moves
    // are due; temporary and backup without target, that only the second is; target and backup
    // without temporary, that both are done. An added file has no backup, and its target alone
    // means done.
    const bool haveTemp = FileThere(temp);
    const bool haveTarget = FileThere(target);
    const bool haveBackup = !file.added && FileThere(backup);
    // A changed file whose temporary and backup are both gone does not pass as done, even with its
    // target there: it goes on to the error below.
    if (!haveTemp && haveTarget && (file.added || haveBackup)) continue;  // renamed in already
    if (!haveTemp) {
      report.Invalid(target, "a stopped run of the patch '" + found.journal.patch +
                                 "' left neither its result nor its temporary file '" + temp +
                                 "'; the originals are in '" + folder + "'");
      return false;
    }
    // Checked again before the original is touched, since the temporary may have changed after the
    // run that wrote it stopped.
    if (const std::string fault = ResultFault(temp, file); !fault.empty()) {
      report.Invalid(temp, fault);
      return false;
    }
    // Nothing was renamed yet for this file, so the original goes aside first. Any other target
    // found beside a temporary is refused below, because moving the temporary in would overwrite a
    // file that is kept nowhere else.
    if (!file.added && haveTarget && !haveBackup) {
      EnsureDirectoryForFile(backup.c_str());
      if (std::string reason; !renamer.Move(target, backup, &reason)) {
        report.CannotWrite(backup, reason);
        return false;
      }
    } else if (haveTarget) {
      report.Invalid(target,
                     "there beside its temporary file and its backup; a stopped run "
                     "of the patch '" +
                         found.journal.patch + "' cannot be finished");
      return false;
    }
    // A failure here leaves the journal at kRenaming. Files already finished stay in place, and
    // the next run skips them by the check at the top of the loop.
    if (std::string reason; !renamer.Move(temp, target, &reason)) {
      report.CannotWrite(target, reason);
      return false;
    }
  }
  // Written only after the last file is in place: from then on RecoverStoppedRuns passes this
  // journal over, so an earlier write would leave the remaining files unfinished.
  found.journal.state = JournalState::kApplied;
  return WriteJournal(gameDir, found, report);
}

// Cleans up after a run stopped while it wrote its temporary files: the game is as it was.
void DropPreparing(const std::string& gameDir, const FoundJournal& found) {
  // To be used only while no original has been moved, as it looks at no backups. ApplyPatch also
  // calls it for failures before the first rename, even when no journal has been written yet.
  for (const PatchFileEntry& file : found.journal.files) {
    // The delta is empty when the run gave up before this file's temporary got a name.
    if (!file.delta.empty()) plat::RemoveFile(InFolder(gameDir, file.delta).c_str());
    // A changed file already had its folder, so only an added one can leave new, empty folders
    // behind.
    if (file.added) RemoveEmptyParents(gameDir, file.path);
  }
  RemoveBackup(gameDir, found);
}

// Finishes (or cleans up after) every stopped run but those of the patch named undoing, which
// are left to the undo. False when one cannot be: nothing else is then done.
bool RecoverStoppedRuns(const std::string& gameDir, const std::string* undoing,
                        const ApplyOptions& options, Recovery* recovered, Reporter& report) {
  // Goes through the runs oldest first. With several stopped runs, recovered describes the last
  // one handled.
  for (FoundJournal& found : FindJournals(gameDir, report)) {
    if (found.journal.state == JournalState::kApplied) continue;
    // The undo passes its own patch's name, so that a half-done run is taken back from where it
    // stands instead of being completed first, which would need its temporaries to be intact.
    if (undoing != nullptr && found.journal.patch == *undoing) continue;
    recovered->found = true;
    recovered->patch = found.journal.patch;
    recovered->files = static_cast<uint32_t>(found.journal.files.size());
    if (found.journal.state == JournalState::kPreparing) {
      DropPreparing(gameDir, found);
      recovered->finished = false;
      continue;
    }
    if (!FinishJournal(gameDir, found, options, report)) return false;
    recovered->finished = true;
  }
  return true;
}

// A name for the backup folder from the patch's: what no system refuses in a name.
std::string BackupName(const std::string& patch, const plat::SystemTime& now) {
  std::string name;
  for (const char c : patch) {
    const auto byte = static_cast<unsigned char>(c);
    // A name such as "Fix: 2/3" becomes "Fix_ 2_3". The comparison is made on the unsigned byte,
    // because bytes from 0x80 up would be negative in a signed char and be replaced like control
    // characters.
    name +=
        byte < 0x20 || std::string_view("/\\:<>\"|?*").find(c) != std::string_view::npos ? '_' : c;
  }
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  // Falls back to a fixed name, as for "..", which the trimming above leaves empty. Nothing is
  // lost by it: a run is matched to its patch by the name in the journal, not by the folder's.
  if (name.empty() || !PatchPathFault(name).empty() || name[0] == '.') name = "patch";
  char date[64];
  std::snprintf(date, sizeof date, "-%04u%02u%02u-%02u%02u%02u", unsigned{now.year},
                unsigned{now.month}, unsigned{now.day}, unsigned{now.hour}, unsigned{now.minute},
                unsigned{now.second});
  return name + date;
}

// Fixed widths with leading zeros, largest unit first, so that FindJournals can sort these texts
// by time.
std::string MadeText(const plat::SystemTime& now) {
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", unsigned{now.year},
                unsigned{now.month}, unsigned{now.day}, unsigned{now.hour}, unsigned{now.minute},
                unsigned{now.second});
  return text;
}

// Shared by all calls in the process and atomic, so no two of them try the same number. The
// process id in the name keeps processes running at the same time apart.
std::atomic<uint32_t> g_tempCount{0};

// A fresh, empty temporary file beside the target (its folders made); its path below GAMEDIR.
bool MakeTempFile(const std::string& gameDir, const std::string& relative, std::string* temp) {
  const std::string parent = ParentOf(relative);
  static const uint32_t process = plat::GetCurrentProcessId();
  // kCreateNew refuses a name that is already taken, such as a leftover of an earlier process with
  // the same id, and each attempt moves on to the next number.
  for (int attempt = 0; attempt < 16; ++attempt) {
    char name[48];
    std::snprintf(name, sizeof name, ".hmrtext-%x-p%x.tmp", process, g_tempCount.fetch_add(1));
    *temp = parent.empty() ? std::string(name) : parent + "/" + name;
    const std::string path = InFolder(gameDir, *temp);
    // Once is enough, as every attempt uses the same folder.
    if (attempt == 0) EnsureDirectoryForFile(path.c_str());
    const plat::FileHandle file =
        plat::OpenFile(path.c_str(), plat::kGenericWrite, plat::kShareWrite, plat::kCreateNew, 0);
    if (file != plat::kInvalidHandle) return plat::CloseHandle(file);
  }
  return false;
}

// Decodes one file's delta into its temporary file and checks it there. Empty when done, else
// the problem is in problems.
void PrepareResult(const std::string& patchDir, const std::string& gameDir,
                   const PatchFileEntry& file, const std::string& temp, Reporter& report) {
  // Runs on several threads at once, each call with its own file, temporary and reporter. Here
  // file is the manifest's entry, whose delta lies in the patch folder; the temporary's path comes
  // separately in temp. On failure the temporary stays, and ApplyPatch drops those of all files
  // together.
  const std::string deltaPath = InFolder(patchDir, file.delta);
  FileImage delta;
  if (!LoadFileImage(deltaPath.c_str(), &delta, report)) return;
  FileImage source;
  const std::string target = InFolder(gameDir, file.path);
  // An added file has no original to load; its delta is decoded against an empty source.
  if (!file.added && !LoadFileImage(target.c_str(), &source, report)) return;
  std::vector<uint8_t> result;
  std::string reason;
  if (!vcdiff::Decode(std::span<const uint8_t>(source.data(), file.added ? 0 : source.size),
                      std::span<const uint8_t>(delta.data(), delta.size), &result, &reason,
                      file.resultSize)) {
    report.Invalid(deltaPath, "not a delta this patch can use: " + reason);
    return;
  }
  const std::string tempPath = InFolder(gameDir, temp);
  // MakeTempFile has already created the file, so one that has vanished since is an error and is
  // not made anew.
  const plat::FileHandle out = plat::OpenFile(tempPath.c_str(), plat::kGenericWrite,
                                              plat::kShareWrite, plat::kOpenExisting, 0);
  bool ok = out != plat::kInvalidHandle;
  for (size_t at = 0; ok && at < result.size();) {
    // WriteFile takes a 32-bit count, so the result goes out in pieces of at most 64 MiB: 150 MiB
    // as 64, 64 and 22. A short write counts as a failure. An empty result skips the loop and
    // leaves the file empty.
    const uint32_t piece = static_cast<uint32_t>(std::min<size_t>(result.size() - at, 1u << 26));
    uint32_t written = 0;
    ok = plat::WriteFile(out, result.data() + at, piece, &written) && written == piece;
    at += piece;
  }
  if (ok && !file.added) {
    // The result takes over the original's permissions (attributes on Windows).
    plat::OutputTarget original;
    plat::InspectOutputTarget(target.c_str(), &original);
    if (original.kind == plat::OutputTarget::Kind::kFile) {
      plat::SetFileAttributesByHandle(out, original.attributes);
    }
  }
  // On the disk before any original is moved aside.
  ok = ok && plat::FlushFileBuffers(out);
  if (!ok) {
    // The error text is taken before the handle is closed, since closing can replace the system's
    // last error.
    report.CannotWrite(tempPath, plat::LastErrorText());
    if (out != plat::kInvalidHandle) plat::CloseHandle(out);
    return;
  }
  if (!plat::CloseHandle(out)) {
    report.CannotWrite(tempPath, plat::LastErrorText());
    return;
  }
  // Reported against the delta and not the temporary file, because it is the delta that does not
  // give the bytes the manifest promises.
  if (const std::string fault = ResultFault(tempPath, file); !fault.empty()) {
    report.Invalid(deltaPath, fault);
  }
}

// Puts back what the renames of the files before `upTo` (and of upTo, as far as it got) did.
// False when something could not be put back (reported: the journal stays).
bool UndoRenames(const std::string& gameDir, const FoundJournal& found, size_t upTo,
                 Reporter& report) {
  bool ok = true;
  const std::string folder = InFolder(gameDir, found.folder);
  // Counts down through upTo to 0 inclusive; the test comes before the decrement, so the unsigned
  // index does not wrap inside the loop. A file that cannot be put back does not keep the others
  // from being tried.
  for (size_t i = upTo + 1; i-- > 0;) {
    const PatchFileEntry& file = found.journal.files[i];
    const std::string target = InFolder(gameDir, file.path);
    const std::string temp = InFolder(gameDir, file.delta);
    const std::string backup = InFolder(folder, file.path);
    // A temporary still there means that the result was not renamed in, so only the temporary
    // goes. Without it, an added file's target is the patch's own result and is removed; a changed
    // file's result is overwritten below when its backup moves back.
    if (FileThere(temp)) {
      plat::RemoveFile(temp.c_str());
    } else if (file.added) {
      plat::RemoveFile(target.c_str());
    }
    if (file.added) RemoveEmptyParents(gameDir, file.path);
    if (!file.added && FileThere(backup) &&
        !plat::MoveFileReplacing(backup.c_str(), target.c_str())) {
      report.CannotWrite(target, plat::LastErrorText() + "; the original is in '" + backup + "'");
      ok = false;
    }
  }
  return ok;
}

}  // namespace

// Only a missing or a different file gets a text; every other state gives an empty string.
std::string DescribeSourceCheck(const SourceCheck& check) {
  const PatchFileEntry& file = check.entry;
  const std::string name = "'" + file.path + "'";
  switch (check.state) {
    case State::kMissing:
      return name + " is not in the game folder; the patch needs " +
             SizeAndSha(file.sourceSize, file.sourceSha);
    case State::kDifferent:
      if (file.added) {
        return name + " is there already (" + SizeAndSha(check.size, check.sha) +
               "); the patch adds it as " + SizeAndSha(file.resultSize, file.resultSha);
      }
      return name +
             " is not the version this patch was made for: " + SizeAndSha(check.size, check.sha) +
             "; the patch needs " + SizeAndSha(file.sourceSize, file.sourceSha);
    // Listed by name instead of under a default, so that a compiler can warn when a new state is
    // not handled here.
    case State::kReady:
    case State::kAlreadyPatched:
    case State::kUnreadable:
      break;
  }
  return {};
}

namespace {

// The manifest read and the game folder there, as both apply and undo start; the result notes the
// patch as soon as its manifest is read.
template <typename Result>
bool OpenPatchAndGame(const std::string& patchDir, const std::string& gameDir,
                      PatchManifest* manifest, Result* result, Reporter& report) {
  if (!ReadManifest(patchDir, manifest, report)) return false;
  result->manifestRead = true;
  result->patch = manifest->name;
  if (!plat::IsDirectory(gameDir.c_str())) {
    report.CannotRead(gameDir, "not a folder");
    return false;
  }
  return true;
}

}  // namespace

// Runs in stages: recover, check, decode, rename. Until the first rename, giving up means dropping
// the temporaries and the backup folder; after it, the originals have to be put back as well.
ApplyResult ApplyPatch(const std::string& patchDir, const std::string& gameDir,
                       const ApplyOptions& options, Reporter& report) {
  ApplyResult result;
  PatchManifest manifest;
  if (!OpenPatchAndGame(patchDir, gameDir, &manifest, &result, report)) return result;
  // Has to come before the checks, because completing a stopped run changes the files they hash.
  // With nullptr no patch is exempt, this one included.
  if (!RecoverStoppedRuns(gameDir, nullptr, options, &result.recovered, report)) return result;

  // Every file checked before anything is written.
  result.checks.resize(manifest.files.size());
  // Each call writes only to its own element of checks and of problems, so the workers need no
  // lock. What they found is passed to the shared reporter by the second callback.
  std::vector<CollectingReporter> problems(manifest.files.size());
  RunOnWorkers(
      manifest.files.size(),
      [&](size_t i) {
        SourceCheck& check = result.checks[i];
        check.entry = manifest.files[i];
        const std::string target = InFolder(gameDir, check.entry.path);
        // For a file the patch adds, absence is the wanted state; for any other it means a wrong
        // version.
        if (!FileThere(target)) {
          check.state = check.entry.added ? State::kReady : State::kMissing;
          return;
        }
        std::string reason;
        if (!Sha256OfFile(target.c_str(), &check.sha, &check.size, &reason)) {
          problems[i].CannotRead(target, reason);
          check.state = State::kUnreadable;
          return;
        }
        // The result is compared before the source, so a file that the patch leaves identical
        // counts as patched and is not touched. An added file that is there with the right bytes
        // ends up here too.
        if (check.size == check.entry.resultSize && check.sha == check.entry.resultSha) {
          check.state = State::kAlreadyPatched;
        } else if (!check.entry.added && check.size == check.entry.sourceSize &&
                   check.sha == check.entry.sourceSha) {
          check.state = State::kReady;
        } else {
          check.state = State::kDifferent;
        }
      },
      [&](size_t i) {
        for (Problem& problem : problems[i].problems) report.Report(std::move(problem));
      });
  FoundJournal run;
  std::vector<const PatchFileEntry*> deltas;  // the manifest's entry of each file to apply
  for (size_t i = 0; i < result.checks.size(); ++i) {
    const SourceCheck& check = result.checks[i];
    if (check.state == State::kMissing || check.state == State::kDifferent) {
      result.wrongVersion = true;
    }
    if (check.state == State::kAlreadyPatched) ++result.alreadyPatched;
    if (check.state == State::kReady) {
      run.journal.files.push_back(check.entry);
      run.journal.files.back().delta.clear();  // to become the temporary file
      // Filled in step with the journal's files: deltas[i] belongs to run.journal.files[i].
      // Neither index is that of the manifest, because files already patched are left out. The
      // pointers lead into manifest.files, which must not change from here on.
      deltas.push_back(&manifest.files[i]);
    }
  }
  // All or nothing: with five files of which four are ready and one differs, nothing is written.
  // When every file is already patched, the run ends here without making a backup folder.
  if (result.wrongVersion || report.Failures() != 0 || run.journal.files.empty()) return result;

  // The backup folder and its journal, then the temporary files.
  plat::SystemTime now;
  plat::GetSystemTime(&now);
  const std::string base = BackupName(manifest.name, now);
  run.folder = std::string(kBackupFolder) + "/" + base;
  EnsureDirectoryForFile(InFolder(gameDir, run.folder).c_str());  // the backups' folder
  // Creating the folder is itself the test for a free name, so two runs in the same second cannot
  // share one. A taken name is followed by "-2", "-3" and so on up to "-99"; a failure with no
  // folder there is a real error and ends the search. The reason is saved first, as the
  // IsDirectory call may replace it.
  for (int n = 2; !plat::MakeDirectory(InFolder(gameDir, run.folder).c_str()); ++n) {
    const std::string why = plat::LastErrorText();
    if (n > 99 || !plat::IsDirectory(InFolder(gameDir, run.folder).c_str())) {
      report.CannotWrite(InFolder(gameDir, run.folder), why);
      return result;
    }
    run.folder = std::string(kBackupFolder) + "/" + base + "-" + std::to_string(n);
  }
  run.journal.patch = manifest.name;
  run.journal.made = MadeText(now);
  run.journal.state = JournalState::kPreparing;
  // The empty temporaries are made before the journal is written, because the journal has to list
  // their names.
  for (PatchFileEntry& file : run.journal.files) {
    if (!MakeTempFile(gameDir, file.path, &file.delta)) {
      report.CannotWrite(InFolder(gameDir, file.path), plat::LastErrorText());
      DropPreparing(gameDir, run);
      return result;
    }
  }
  // On disk before any result is decoded, so that if the run is stopped while decoding, the next
  // one knows which temporaries to remove.
  if (!WriteJournal(gameDir, run, report)) {
    DropPreparing(gameDir, run);
    return result;
  }
  // Starts over with empty reporters, now one for each file to apply and not for each file of the
  // manifest.
  problems.assign(run.journal.files.size(), CollectingReporter());
  bool prepared = true;
  RunOnWorkers(
      run.journal.files.size(),
      [&](size_t i) {
        PrepareResult(patchDir, gameDir, *deltas[i], run.journal.files[i].delta, problems[i]);
      },
      [&](size_t i) {
        prepared = prepared && problems[i].Failures() == 0;
        for (Problem& problem : problems[i].problems) report.Report(std::move(problem));
      });
  if (!prepared) {
    DropPreparing(gameDir, run);
    return result;
  }
  // The turning point: a run found in this state is completed, not dropped. So it may be recorded
  // only once every result is checked and flushed, and must be recorded before the first original
  // moves.
  run.journal.state = JournalState::kRenaming;
  if (!WriteJournal(gameDir, run, report)) {
    DropPreparing(gameDir, run);
    return result;
  }

  // The renames: each original aside, then its result in its place.
  Renamer renamer(options);
  const std::string folder = InFolder(gameDir, run.folder);
  for (size_t i = 0; i < run.journal.files.size(); ++i) {
    const PatchFileEntry& file = run.journal.files[i];
    const std::string target = InFolder(gameDir, file.path);
    const std::string backup = InFolder(folder, file.path);
    bool ok = true;
    std::string failed;
    std::string reason;
    if (!file.added) {
      EnsureDirectoryForFile(backup.c_str());
      // An original is moved, not copied, so between this rename and the next the target does not
      // exist. FinishJournal recognises that gap by the backup and temporary being there without a
      // target.
      ok = renamer.Move(target, backup, &reason);
      if (!ok) failed = backup;
      // Returns without any cleanup, leaving the journal at kRenaming and the files as they stand,
      // just what a killed run would leave.
      if (ok && renamer.Stop()) {
        result.stopped = true;
        return result;
      }
    }
    if (ok) {
      ok = renamer.Move(InFolder(gameDir, file.delta), target, &reason);
      if (!ok) failed = target;
    }
    if (ok && renamer.Stop()) {
      result.stopped = true;
      return result;
    }
    if (!ok) {
      report.CannotWrite(failed, reason);
      // Starts from the last file and not from the failed one, because the files after it still
      // have temporaries to remove. The list is not empty here, so the subtraction cannot wrap.
      if (UndoRenames(gameDir, run, run.journal.files.size() - 1, report)) {
        RemoveBackup(gameDir, run);
      } else {
        // Some originals are still only in the backup, so it is kept with its journal, and the
        // caller is told where it is.
        result.leftChanged = true;
        result.backup = run.folder;
      }
      return result;
    }
    ++result.applied;
  }
  run.journal.state = JournalState::kApplied;
  result.backup = run.folder;
  if (!WriteJournal(gameDir, run)) {
    // Every file is in place: the next run finds the journal short of its last state and only
    // records it.
    report.Warning(JournalPath(gameDir, run),
                   "the patch is applied, but its journal could not be brought up to date: " +
                       plat::LastErrorText());
  }
  return result;
}

UndoResult UndoPatch(const std::string& patchDir, const std::string& gameDir, Reporter& report) {
  UndoResult result;
  PatchManifest manifest;
  if (!OpenPatchAndGame(patchDir, gameDir, &manifest, &result, report)) return result;
  const ApplyOptions none;
  if (!RecoverStoppedRuns(gameDir, &manifest.name, none, &result.recovered, report)) {
    return result;
  }
  // Read only after the recovery, which may have removed backup folders or moved journals on to
  // kApplied.
  std::vector<FoundJournal> journals = FindJournals(gameDir, report);
  auto newest = journals.end();
  // The journals are sorted oldest first, so the last match is the newest run. One call takes back
  // that run only, and older backups of the same patch stay.
  for (auto it = journals.begin(); it != journals.end(); ++it) {
    if (it->journal.patch == manifest.name) newest = it;
  }
  if (newest == journals.end()) {
    report.Invalid(gameDir, "no backup of the patch '" + manifest.name + "' to undo here");
    return result;
  }
  FoundJournal& found = *newest;
  result.backup = found.folder;
  const std::string folder = InFolder(gameDir, found.folder);
  if (found.journal.state == JournalState::kPreparing) {
    DropPreparing(gameDir, found);  // the game was never changed
    return result;
  }
  // Every original checked against the manifest before any is put back.
  const auto listed = [&manifest](const std::string& path) -> const PatchFileEntry* {
    // Searched by path, since the journal lists only the files that run applied and its indexes
    // differ from the manifest's.
    for (const PatchFileEntry& file : manifest.files) {
      if (file.path == path) return &file;
    }
    return nullptr;
  };
  for (const PatchFileEntry& file : found.journal.files) {
    const PatchFileEntry* entry = listed(file.path);
    const std::string backup = InFolder(folder, file.path);
    if (entry == nullptr || entry->added != file.added) {
      report.Invalid(backup,
                     "not in the patch's manifest: the backup is of another version "
                     "of the patch '" +
                         manifest.name + "'");
      return result;
    }
    if (file.added) continue;
    const std::string target = InFolder(gameDir, file.path);
    // Without a backup, the temporary decides. If it is still there, the run stopped before moving
    // this original, which is then in place; if it is gone too, the original is missing and the
    // undo ends before anything has changed.
    if (!FileThere(backup)) {
      // A run stopped before it moved this original: it is still in its place.
      if (FileThere(InFolder(gameDir, file.delta))) continue;
      report.CannotRead(backup, "missing from the backup");
      return result;
    }
    Sha256Digest sha;
    uint64_t size = 0;
    std::string reason;
    if (!Sha256OfFile(backup.c_str(), &sha, &size, &reason)) {
      report.CannotRead(backup, reason);
      return result;
    }
    if (size != entry->sourceSize || !(sha == entry->sourceSha)) {
      report.Invalid(backup, "not the original the patch was made for: " + SizeAndSha(size, sha) +
                                 "; the patch needs " +
                                 SizeAndSha(entry->sourceSize, entry->sourceSha));
      return result;
    }
  }
  // From here on a failure does not end the loop: the remaining files are still put back, and ok
  // only decides whether the journal and the backup folder may go.
  bool ok = true;
  for (const PatchFileEntry& file : found.journal.files) {
    const std::string target = InFolder(gameDir, file.path);
    const std::string temp = InFolder(gameDir, file.delta);
    const std::string backup = InFolder(folder, file.path);
    if (FileThere(temp)) plat::RemoveFile(temp.c_str());
    if (file.added) {
      // Either not renamed in before the run stopped or deleted since; only the folders made for
      // it are left to remove.
      if (!FileThere(target)) {
        RemoveEmptyParents(gameDir, file.path);
        continue;
      }
      Sha256Digest sha;
      uint64_t size = 0;
      std::string reason;
      // An added file is deleted only if it can be read and still has the bytes the patch gave it,
      // so that later work on it is not lost.
      if (Sha256OfFile(target.c_str(), &sha, &size, &reason) && size == file.resultSize &&
          sha == file.resultSha) {
        if (plat::RemoveFile(target.c_str())) {
          ++result.removed;
          RemoveEmptyParents(gameDir, file.path);
        } else {
          report.CannotWrite(target, plat::LastErrorText());
          ok = false;
        }
      } else {
        report.Warning(target, "added by the patch and changed since: left as it is");
      }
      continue;
    }
    if (!FileThere(backup)) continue;  // never moved
    // A changed target gets a warning but does not stop the undo: the move below overwrites it,
    // and no copy of it is kept.
    if (Sha256Digest sha; FileThere(target)) {
      uint64_t size = 0;
      std::string reason;
      if (Sha256OfFile(target.c_str(), &sha, &size, &reason) &&
          (size != file.resultSize || !(sha == file.resultSha))) {
        report.Warning(target,
                       "changed since the patch was applied; the original is put back all "
                       "the same");
      }
    }
    // The backup is moved out and not copied, which also empties the backup folder so that
    // RemoveBackup can delete it.
    if (plat::MoveFileReplacing(backup.c_str(), target.c_str())) {
      ++result.restored;
    } else {
      report.CannotWrite(target, plat::LastErrorText() + "; the original is in '" + backup + "'");
      ok = false;
    }
  }
  // After a failure the backup stays, since it may hold the only copy of an original.
  if (ok) RemoveBackup(gameDir, found);
  return result;
}
