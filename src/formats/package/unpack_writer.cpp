#include "formats/package/unpack_writer.h"

#include <cstdio>
#include <string>
#include <utility>

#include "fileio/replacement_file.h"
#include "formats/package/span_copy.h"

namespace unpack {
namespace {

// Where EnsureDirectoryForFile cuts a path to make its folder.
constexpr char kFolderSeparators[] = {'/', plat::kSeparator, '\0'};

}  // namespace

MemberWriter::MemberWriter(const char* packagePath, const char* outputFolder, MemberReader& reader,
                           Reporter& report)
    : packagePath_(packagePath), outputFolder_(outputFolder), reader_(reader), report_(report) {
  havePackageId_ = plat::GetFileId(packagePath, &packageId_);
}

void MemberWriter::Write(const PreparedMember& prepared, const TableMember& member,
                         UnpackedMember* told) {
  const MemberEntry& entry = member.entry;
  told->name = entry.NameText();
  told->kind = prepared.kind;
  told->content = false;
  told->written = false;
  if (member.refusal != MemberRefusal::kNone) {
    Refuse(entry, MemberRefusalText(member.refusal));
    return;
  }
  if (!prepared.readOk) {
    Refuse(entry, "the package changed while it was read");
    return;
  }
  if (!prepared.piecewise && !prepared.ok) {
    NotInflated(entry);
    return;
  }
  JoinMemberPath(outputFolder_, told->name, &outputPath_);
  // A name too long for the system fails at once, not after a try at every folder on the way.
  const bool tooLong = plat::PathTooLong(outputPath_.c_str());
  const size_t cut = outputPath_.find_last_of(kFolderSeparators);
  folder_.assign(outputPath_, 0, cut == std::string::npos ? 0 : cut);
  if (!tooLong && cut != std::string::npos && madeFolders_.count(folder_) != 0) {
    // Nothing there but what this run wrote: no link, folder or package to look out for, and an
    // earlier member's file is replaced with the attributes it was made with anyway.
    target_.kind = plat::OutputTarget::Kind::kNothing;
    target_.path = outputPath_;
    target_.attributes = 0;
    target_.id = plat::FileId();
  } else if (!tooLong) {
    plat::InspectOutputTarget(outputPath_.c_str(), &target_);
  }
  if (!tooLong && havePackageId_ && target_.kind != plat::OutputTarget::Kind::kNothing &&
      target_.id == packageId_) {
    Refuse(entry, "its file would overwrite the package being unpacked");
    return;
  }
  // Members go out by the thousand and can be unpacked again from the package: a flush each
  // would multiply the run's time. A failed write still leaves an existing file as it was.
  std::string writeError;
  ReplacementFile file;
  if (tooLong) {
    writeError = "the path is longer than the system allows";
  } else if (!file.OpenInspected(target_, ReplacementFile::Folders::kMake,
                                 ReplacementFile::Flush::kNever)) {
    writeError = plat::LastErrorText();
  } else if (file.MadeFolder() && cut != std::string::npos) {
    madeFolders_.insert(folder_);
  }
  ReplacementFile* sink = writeError.empty() ? &file : nullptr;
  if (!prepared.piecewise) {
    told->content = true;
    if (sink != nullptr && !file.WriteAt(0, prepared.content, prepared.size)) {
      writeError = plat::LastErrorText();
    }
  } else if (prepared.kind == MemberKind::kCompressed) {
    switch (InflatePiecewise(reader_, entry, pieceInflater_.Fresh(), sink, &writeError)) {
      case PieceOutcome::kInflated:
        told->content = true;
        break;
      case PieceOutcome::kNotInflated:
        NotInflated(entry);
        return;
      case PieceOutcome::kReadFailed:
        Refuse(entry, "the package changed while it was read");
        return;
      case PieceOutcome::kNoMemory:
        Refuse(entry, "not enough memory to inflate it");
        return;
    }
  } else {
    told->content = true;
    if (sink != nullptr &&
        !CopySpan(reader_.Handle(), uint64_t{entry.memberOffset} + kMemberHeadSize,
                  entry.PayloadSize(), 0, &file)) {
      told->content = false;
      Refuse(entry, "the package changed while it was read");
      return;
    }
    if (sink != nullptr && !file.Writable()) writeError = plat::LastErrorText();
  }
  if (writeError.empty()) {
    if (file.Commit()) {
      told->written = true;
      return;
    }
    writeError = plat::LastErrorText();
  }
  file.Discard();
  Problem problem;
  problem.kind = Problem::Kind::kWrite;
  problem.path = outputPath_;
  problem.member = std::string(told->name);
  problem.reason = writeError;
  report_.Report(std::move(problem));
}

void MemberWriter::Refuse(const MemberEntry& entry, const char* reason) {
  Problem problem;
  problem.kind = Problem::Kind::kInvalid;
  problem.path = packagePath_;
  problem.member = std::string(entry.NameText());
  problem.reason = reason;
  report_.Report(std::move(problem));
}

void MemberWriter::NotInflated(const MemberEntry& entry) {
  char reason[96];
  std::snprintf(reason, sizeof reason, "its compressed data does not inflate to %u bytes",
                static_cast<unsigned>(entry.unpackedSize));
  Refuse(entry, reason);
}

}  // namespace unpack
