/*
 * Builds a patch folder from an original and a patched game folder: each file that differs gets a
 * VCDIFF delta, followed by a readme and a manifest. MakePatch runs the steps in a fixed order:
 * check the folders, turn the patched folder's file list into FileJob entries, encode them through
 * RunOnWorkers, then write the optional tool, the readme and, last, the manifest. WorkOnFile
 * writes its outcome and its problems into its own job, and the second callback merges them into
 * the report, the totals and the manifest. Files found only in the original folder are not looked
 * at, since the list is taken from the patched one.
 */
#include "patch/make_patch.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "fileio/file_access.h"
#include "fileio/file_image.h"
#include "fileio/folder_list.h"
#include "fileio/platform.h"
#include "fileio/replacement_file.h"
#include "fileio/run_folder.h"
#include "fileio/worker_pool.h"
#include "patch/vcdiff.h"

namespace {

// An empty folder leaves the path relative; adding a slash would turn "a.bin" into "/a.bin", a
// path at the root.
std::string InFolder(const std::string& folder, const std::string& relative) {
  if (folder.empty()) return relative;
  const char last = folder.back();
  // "out" and "out/" both give "out/a.bin"; a backslash at the end counts as a separator too.
  return last == '/' || last == '\\' ? folder + relative : folder + "/" + relative;
}

// The last name of a folder's path ("patches/v1/" gives "v1").
std::string LastName(std::string path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  // The separators at the end are gone by now, or "patches/v1/" would give an empty name. A path
  // made of separators alone still gives one.
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Checks the byte structure: a lead byte that announces a length, then that many bytes less one of
// the form 10xxxxxx. Empty text passes.
bool IsUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // 0xC3 >> 5 is 6, so two bytes; 0xE2 >> 4 is 14, so three. A continuation byte such as 0x80
    // matches no case and gives 0, so it cannot start a character.
    size_t length = lead < 0x80         ? 1
                    : (lead >> 5) == 6  ? 2
                    : (lead >> 4) == 14 ? 3
                    : (lead >> 3) == 30 ? 4
                                        : 0;
    // Tested before the inner loop, which would otherwise read past the end of a cut-off
    // character; a length of 0 would also keep the outer loop from moving on.
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// Whether a folder lies at or below another, by the identity of each folder on its way up.
bool FolderIsAtOrBelow(const std::string& folder, const std::string& top) {
  // Comparing identities instead of path text lets different spellings of one folder match. A
  // folder that cannot be identified gives false, so both must exist before the call.
  plat::FileId topId;
  if (!plat::GetFileId(top.c_str(), &topId)) return false;
  std::string at = folder;
  plat::FileId id;
  plat::FileId previous;
  // Climbs by appending "..": "a/b", "a/b/..", "a/b/../..". The limit of 256 steps bounds the
  // climb if neither the top nor a root is met.
  for (int depth = 0; depth < 256 && plat::GetFileId(at.c_str(), &id); ++depth) {
    if (id == topId) return true;
    // The parent of the root is the root itself, so the same identity twice running ends the
    // climb. At depth 0 there is no previous identity to compare with.
    if (depth != 0 && id == previous) return false;  // the root
    previous = id;
    at = InFolder(at, "..");
  }
  return false;
}

// One file of the patched folder, worked on by one worker.
struct FileJob {
  FolderFile file;
  PatchFileEntry entry;
  // Set together with done; such a file gets no delta and no manifest entry.
  bool identical = false;
  // Stays false on every failed path, which is how the merging step learns of a failure.
  bool done = false;
  uint64_t deltaBytes = 0;
  // Kept per job so that workers need not share the caller's reporter.
  CollectingReporter problems;
};

// Fills one job and shares nothing writable with the others. Each failure reports into the job and
// returns with done still false.
void WorkOnFile(const MakePatchRequest& request, FileJob* job) {
  Reporter& report = job->problems;
  const std::string& relative = job->file.relative;
  const std::string sourcePath = InFolder(request.originalDir, relative);
  FileImage source;
  plat::FileStamp stamp;
  // Whether the original exists decides between a changed and an added file. One that exists but
  // cannot be loaded is a failure; it must not pass for a new file.
  const bool haveSource = plat::GetFileStamp(sourcePath.c_str(), &stamp);
  if (haveSource && !LoadFileImage(sourcePath.c_str(), &source, report)) return;
  FileImage target;
  if (!LoadFileImage(job->file.path.c_str(), &target, report)) return;
  PatchFileEntry& entry = job->entry;
  entry.path = relative;
  entry.added = !haveSource;
  // Sizes are compared first so that memcmp stays within both buffers, and empty files skip it. A
  // new empty file is not identical: it has no source, so it goes on to get a delta.
  if (haveSource && source.size == target.size &&
      (target.size == 0 || std::memcmp(source.data(), target.data(), target.size) == 0)) {
    job->identical = true;
    job->done = true;
    return;
  }
  // An added file is encoded against an empty source, so its delta needs no original to decode;
  // its source size becomes 0 and its source checksum is left at the default.
  const std::span<const uint8_t> sourceBytes(source.data(), haveSource ? source.size : 0);
  const std::span<const uint8_t> targetBytes(target.data(), target.size);
  entry.sourceSize = sourceBytes.size();
  if (haveSource) entry.sourceSha = Sha256Of(sourceBytes.data(), sourceBytes.size());
  entry.resultSize = target.size;
  entry.resultSha = Sha256Of(targetBytes.data(), targetBytes.size());
  std::vector<uint8_t> delta;
  if (!vcdiff::Encode(sourceBytes, targetBytes, &delta)) {
    report.Invalid(job->file.path, "could not be encoded as a VCDIFF delta");
    return;
  }
  // What players get must give the file back: the delta is decoded once here before it is kept.
  std::vector<uint8_t> decoded;
  std::string reason;
  // The size test comes before memcmp, which would otherwise read past a decoded result that is
  // too short.
  if (!vcdiff::Decode(sourceBytes, delta, &decoded, &reason) || decoded.size() != target.size ||
      (target.size != 0 && std::memcmp(decoded.data(), target.data(), target.size) != 0)) {
    report.Invalid(job->file.path, "its delta does not decode to the file again" +
                                       (reason.empty() ? std::string() : ": " + reason));
    return;
  }
  // Relative to the patch folder and with the file's own subfolders kept. The readme prints this
  // path and the clean-up in MakePatch deletes by it.
  entry.delta = std::string(kDeltaFolder) + "/" + relative + kDeltaSuffix;
  const std::string deltaPath = InFolder(request.patchDir, entry.delta);
  // The size is passed on as 32 bits, so a larger delta is refused before the cast could cut it
  // short.
  if (delta.size() > 0xFFFFFFFFu ||
      WriteWholeFile(deltaPath.c_str(), delta.data(), static_cast<uint32_t>(delta.size()),
                     ReplacementFile::Flush::kNever) < 0) {
    report.CannotWrite(deltaPath, plat::LastErrorText());
    return;
  }
  job->deltaBytes = delta.size();
  // Set last, once the delta is written, so done without identical means there is a delta to list
  // or to remove.
  job->done = true;
}

// Reports its own failure, so callers only need to pass the false on.
bool WriteText(const std::string& path, const std::string& text, Reporter& report) {
  if (WriteWholeFile(path.c_str(), text.data(), static_cast<uint32_t>(text.size())) < 0) {
    report.CannotWrite(path, plat::LastErrorText());
    return false;
  }
  return true;
}

// The patcher and its scripts in the patch folder.
bool CopyTool(const MakePatchRequest& request, Reporter& report) {
  FileImage tool;
  if (!LoadFileImage(request.tool.c_str(), &tool, report)) return false;
  const std::string name = LastName(request.tool);
  // The kind of scripts follows the tool's file name, not the system this runs on, so an .exe gets
  // .bat files anywhere. The length must exceed 4: ".exe" alone does not count.
  const bool windows = name.size() > 4 && (name.compare(name.size() - 4, 4, ".exe") == 0 ||
                                           name.compare(name.size() - 4, 4, ".EXE") == 0);
  const std::string copy = InFolder(request.patchDir, name);
  if (WriteWholeFile(copy.c_str(), tool.data(), tool.size) < 0) {
    report.CannotWrite(copy, plat::LastErrorText());
    return false;
  }
  for (const bool undo : {false, true}) {
    // Both scripts first change to their own folder, so the "." after this command is the patch
    // folder and the ".." the game folder, wherever they are started from.
    const std::string command = undo ? "apply-patch --undo" : "apply-patch";
    if (windows) {
      // ASCII only, CR LF: cmd reads a script in the console's code page. The folder names come
      // from %~dp0, whatever their characters; the messages reach the console as characters.
      const std::string script =
          "@echo off\r\n"
          "rem " +
          std::string(undo ? "Puts back the game's files this patch changed"
                           : "Applies this patch") +
          " to the game folder this folder was put in (the one above it).\r\n"
          "cd /d \"%~dp0\"\r\n" +
          name + " " + command +
          " . ..\r\n"
          "pause\r\n";
      if (!WriteText(InFolder(request.patchDir, undo ? "undo.bat" : "apply.bat"), script, report)) {
        return false;
      }
    } else {
      // The && keeps the tool from running in the wrong folder when cd fails; exec makes the
      // tool's exit status the script's.
      const std::string script =
          "#!/bin/sh\n"
          "# " +
          std::string(undo ? "Puts back the game's files this patch changed"
                           : "Applies this patch") +
          " to the game folder this folder was put in (the one above it).\n"
          "cd \"$(dirname \"$0\")\" && exec ./" +
          name + " " + command + " . ..\n";
      const std::string path = InFolder(request.patchDir, undo ? "undo.sh" : "apply.sh");
      if (!WriteText(path, script, report)) return false;
    }
  }
  if (!windows) {
    // Executable by whoever may read them.
    for (const std::string& path :
         {copy, InFolder(request.patchDir, "apply.sh"), InFolder(request.patchDir, "undo.sh")}) {
      // The mode is set through a handle, so each file is opened again for writing after it was
      // written and closed.
      const plat::FileHandle file = plat::OpenFile(path.c_str(), plat::kGenericWrite,
                                                   plat::kShareRead, plat::kOpenExisting, 0);
      if (file == plat::kInvalidHandle || !plat::SetFileAttributesByHandle(file, 0755)) {
        // The error text is taken before CloseHandle, which could replace the last error.
        report.CannotWrite(path, plat::LastErrorText());
        if (file != plat::kInvalidHandle) plat::CloseHandle(file);
        return false;
      }
      plat::CloseHandle(file);
    }
  }
  return true;
}

}  // namespace

// Builds the text with bare line feeds and converts it once at the end. withWindowsTool matters
// only when withTool is set.
std::string PatchReadmeText(const PatchManifest& manifest, bool withWindowsTool, bool withTool) {
  std::string text = manifest.name + "\n";
  if (!manifest.note.empty()) text += "\n" + manifest.note + "\n";
  uint32_t added = 0;
  for (const PatchFileEntry& file : manifest.files) added += file.added ? 1 : 0;
  // With five entries, two of them added, this reads "changes 3 files of the game and adds 2
  // files". Added files are part of manifest.files, so the subtraction cannot go below zero.
  text += "\nThis patch changes " + std::to_string(manifest.files.size() - added) +
          (manifest.files.size() - added == 1 ? " file" : " files") + " of the game";
  if (added != 0) {
    text += " and adds " + std::to_string(added) + (added == 1 ? " file" : " files");
  }
  text +=
      ". It works only on the version of the game it was made for: the list at the end gives "
      "the size and SHA-256 checksum each of your game's files must have.\n\n";
  if (withTool) {
    text += "THE EASY WAY\n";
    if (withWindowsTool) {
      text +=
          "  Put this folder into the game's folder and double-click apply.bat in it. It checks\n"
          "  every file first and changes nothing unless all of them are right. To go back to\n"
          "  the original files, double-click undo.bat.\n\n";
    } else {
      text +=
          "  Put this folder into the game's folder and run apply.sh in it. It checks every\n"
          "  file first and changes nothing unless all of them are right. To go back to the\n"
          "  original files, run undo.sh.\n\n";
    }
  }
  text +=
      "WITH HMRTEXT\n"
      "  hmrtext apply-patch PATCH_FOLDER GAME_FOLDER\n"
      "  checks every file first and changes nothing unless all of them are right; the\n"
      "  original files are kept in GAME_FOLDER/.hmrtext-backup. To put them back:\n"
      "  hmrtext apply-patch --undo PATCH_FOLDER GAME_FOLDER\n\n"
      "WITH A VCDIFF (XDELTA) TOOL\n"
      "  Each changed file has a delta in this folder's files folder. For each file below,\n"
      "  check that your file has the size and SHA-256 given, then, for example:\n"
      "    xdelta3 -d -s GAME_FOLDER/data/a.bin files/data/a.bin.vcdiff a.bin.new\n"
      "  check that the new file has the size and SHA-256 given for after the patch, and put\n"
      "  it in the place of the old file (keep the old one somewhere safe). A file marked new\n"
      "  is not in the game yet; its delta needs no source file:\n"
      "    xdelta3 -d files/data/new.bin.vcdiff GAME_FOLDER/data/new.bin\n\n"
      "FILES\n";
  for (const PatchFileEntry& file : manifest.files) {
    text += "  " + file.path + (file.added ? "  (new)\n" : "\n");
    // An added file has no source to check, so it gets no "your game's file" line.
    if (!file.added) {
      text += "    your game's file: " + GroupedNumber(file.sourceSize) + " bytes, SHA-256 " +
              file.sourceSha.Hex() + "\n";
    }
    text += "    after the patch:  " + GroupedNumber(file.resultSize) + " bytes, SHA-256 " +
            file.resultSha.Hex() + "\n";
    text += "    delta:            " + file.delta + "\n";
  }
  // Notepad on older Windows shows only CR LF as line ends.
  std::string crlf;
  // Room for one carriage return per 32 characters; a guess that saves reallocations, the string
  // still grows if there are more lines.
  crlf.reserve(text.size() + text.size() / 32);
  for (const char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
}

// result.written is false until the very end, so every early return tells the caller that no patch
// was made.
MakePatchResult MakePatch(const MakePatchRequest& request, Reporter& report) {
  MakePatchResult result;
  for (const std::string* folder : {&request.originalDir, &request.patchedDir}) {
    if (!plat::IsDirectory(folder->c_str())) {
      report.CannotRead(*folder, "not a folder");
      return result;
    }
  }
  // inject-all holds this file while it writes the folder and leaves it when killed: files may
  // be missing then, and the patch would pass for the whole translation. It is made of what is
  // there all the same (the run's own files are never taken), and the run counts as not done.
  if (plat::FileStamp stamp;
      plat::GetFileStamp(InFolder(request.patchedDir, kOutputLockName).c_str(), &stamp)) {
    // Neither returns nor sets failed, so the patch can still be written; the problem is carried
    // by the report alone.
    report.Invalid(request.patchedDir,
                   std::string("holds ") + kOutputLockName +
                       ": an inject-all run is writing into it, or one was stopped part way, so "
                       "files may be missing from the patch; let the run end, or run inject-all "
                       "into it again, and make the patch anew");
  }
  if (plat::IsDirectory(request.patchDir.c_str())) {
    if (!ListFolderFiles(request.patchDir.c_str()).empty()) {
      report.Invalid(request.patchDir, "not empty: a patch is written into a new or empty folder");
      return result;
    }
  } else if (plat::FileStamp stamp; plat::GetFileStamp(request.patchDir.c_str(), &stamp)) {
    report.Invalid(request.patchDir, "a file, not a folder");
    return result;
  }
  const std::string manifestPath = InFolder(request.patchDir, kManifestName);
  // Given the manifest's path because the call makes the folders leading to a file. Its result
  // only tells whether something was created; success is judged by IsDirectory below, and the
  // error text is saved before that call can change it.
  const bool madeFolder = EnsureDirectoryForFile(manifestPath.c_str()) != 0;
  const std::string why = plat::LastErrorText();
  if (!plat::IsDirectory(request.patchDir.c_str())) {
    report.CannotWrite(request.patchDir, why);
    return result;
  }
  // Comes after the folder is made, since identities can be read only from folders that exist, and
  // before the patched folder is listed, so a refused patch has written no files.
  for (const std::string* folder : {&request.originalDir, &request.patchedDir}) {
    if (FolderIsAtOrBelow(request.patchDir, *folder)) {
      report.Invalid(request.patchDir,
                     "inside '" + *folder + "': a patch goes into a folder of its own");
      // Only a folder this run made is removed; an empty one the user supplied stays.
      if (madeFolder) plat::RemoveEmptyFolder(request.patchDir.c_str());
      return result;
    }
  }

  std::vector<FolderFile> listed = ListFolderFiles(request.patchedDir.c_str());
  // The order of the jobs, and which of two clashing names counts as the first, then no longer
  // depend on how the system lists folders.
  std::sort(listed.begin(), listed.end(),
            [](const FolderFile& a, const FolderFile& b) { return a.relative < b.relative; });
  std::vector<FileJob> jobs;
  jobs.reserve(listed.size());
  bool failed = false;
  // Two names a Windows player's game folder takes for one file cannot both be carried.
  std::map<std::string, std::string> keys;
  for (FolderFile& file : listed) {
    // For a file at the top there is no '/', find gives npos and substr returns the whole name.
    const std::string first = file.relative.substr(0, file.relative.find('/'));
    if (first == kBackupFolder) continue;  // apply-patch's own backups
    const auto leftOut = std::find_if(
        request.leaveOut.begin(), request.leaveOut.end(),
        [&file](const MakePatchRequest::LeftOut& out) { return out.relative == file.relative; });
    // Shown as the command line and the relative path spell it.
    const std::string shown = InFolder(request.patchedDir, file.relative);
    // Leaving a file out on request is a warning and does not fail the patch, unlike the two
    // refusals below.
    if (leftOut != request.leaveOut.end()) {
      report.Warning(shown, leftOut->reason);
      continue;
    }
    std::string fault = IsUtf8(file.relative)
                            ? PatchPathFault(file.relative)
                            : "is not UTF-8, the encoding a patch names its files in";
    if (!fault.empty()) {
      report.Invalid(shown, "a patch cannot carry this file: its path " + fault);
      // The loop goes on, and the workers still run afterwards, so one run reports the problems of
      // all files; the deltas made meanwhile are removed at the end.
      failed = true;
      continue;
    }
    // emplace keeps the existing entry when the key is taken, so other->second is the earlier
    // path, named in the message.
    const auto [other, fresh] = keys.emplace(PatchPathKey(file.relative), file.relative);
    if (!fresh) {
      report.Invalid(shown, "a patch cannot carry this file: Windows takes its path for that of '" +
                                other->second + "'");
      failed = true;
      continue;
    }
    jobs.emplace_back();
    // Moves the strings out of file, so shown had to be built before. The path is then replaced by
    // shown, which is what gets opened and reported.
    jobs.back().file = std::move(file);
    jobs.back().file.path = shown;
  }

  PatchManifest manifest;
  manifest.name = request.name.empty() ? LastName(request.patchDir) : request.name;
  manifest.note = request.note;
  // Workers hold pointers into jobs, so the vector must not grow from here on. The second callback
  // changes failed, result and manifest without a lock and so relies on its calls not overlapping;
  // the manifest lists files in the order of those calls.
  RunOnWorkers(
      jobs.size(), [&](size_t i) { WorkOnFile(request, &jobs[i]); },
      [&](size_t i) {
        FileJob& job = jobs[i];
        for (Problem& problem : job.problems.problems) report.Report(std::move(problem));
        if (!job.done) {
          failed = true;
        } else if (job.identical) {
          ++result.identical;
        } else {
          (job.entry.added ? result.added : result.changed) += 1;
          result.deltaBytes += job.deltaBytes;
          manifest.files.push_back(job.entry);
        }
      });

  if (!failed) {
    const bool withTool = !request.tool.empty();
    const std::string toolName = LastName(request.tool);
    // Must agree with the test in CopyTool, or the readme would name scripts that are not in the
    // folder.
    const bool windowsTool =
        toolName.size() > 4 && (toolName.compare(toolName.size() - 4, 4, ".exe") == 0 ||
                                toolName.compare(toolName.size() - 4, 4, ".EXE") == 0);
    // Each || stops at the first failure, so the manifest is written only after everything else
    // succeeded.
    failed = (withTool && !CopyTool(request, report)) ||
             !WriteText(InFolder(request.patchDir, kPatchReadmeName),
                        PatchReadmeText(manifest, windowsTool, withTool), report) ||
             !WriteText(manifestPath, ManifestText(manifest), report);
  }
  if (failed) {
    // No half a patch: without its manifest nothing would apply it, and the deltas go too.
    for (const FileJob& job : jobs) {
      // Just these jobs have a delta on disk; identical ones never set entry.delta.
      if (job.done && !job.identical) {
        plat::RemoveFile(InFolder(request.patchDir, job.entry.delta).c_str());
      }
    }
    plat::RemoveFile(manifestPath.c_str());
    return result;
  }
  // Also reached when all files were identical: the manifest then lists no files.
  result.written = true;
  return result;
}
