// Commands 4, 5, 9 and 13: package rebuild, tail splice, package unpack, package listing.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "app/commands.h"
#include "app/console.h"
#include "formats/package/package_list.h"
#include "formats/package/package_rebuild.h"
#include "formats/package/package_splice.h"
#include "formats/package/package_unpack.h"

namespace {

// What the console has always shown for an input that cannot be opened.
void AskToCheckTheFile() {
  PrintLine(kMsgCheckFile);
  PauseConsole();
}

// Each member's console line, once it is written or given up: "解压成功" for a compressed member
// that inflated (written or not: a failed write has its own line on standard error), "解压失败"
// for a member whose content could not be had, none for a stored or rebuilt member.
class UnpackLines final : public UnpackListener {
 public:
  void Member(const UnpackedMember& member) override {
    if (!member.content) {
      PrintLine(kMsgUnpackFailed);
    } else if (member.kind == MemberKind::kCompressed) {
      PrintLine(kMsgUnpackOk);
    }
  }
};

const char* KindWord(const ListedMember& member) {
  if (!member.insideFile) return "outside";
  switch (member.kind) {
    case MemberKind::kStored:
      return "stored";
    case MemberKind::kRebuilt:
      return "replaced";
    case MemberKind::kCompressed:
      break;
  }
  return "compressed";
}

// "KIND<tab>STORED<tab>UNPACKED<tab>0xOFFSET<tab>PATH", the path's bytes as they are.
class ListLines final : public ListListener {
 public:
  void Member(const ListedMember& member) override {
    char fields[64];
    std::snprintf(fields, sizeof fields, "%s\t%" PRIu32 "\t%" PRIu32 "\t0x%08" PRIX32 "\t",
                  KindWord(member), member.storedSize, member.contentSize, member.offset);
    line_.assign(fields);
    line_.append(member.path);
    PrintLine(line_.c_str());
  }

 private:
  std::string line_;
};

int Rebuild(const CommandArgs& a) {
  ConsoleReporter report;
  const RebuildResult result = RebuildPackage(a[0], a[1], a[2], report);
  if (result.askToCheck) AskToCheckTheFile();
  if (result.written) {
    PrintErrorLine(Quoted(a[2]) + ": " + Counted(result.replaced, "member", "members") +
                   " replaced, " + std::to_string(result.carried) + " carried over from " +
                   Quoted(a[0]));
  }
  return ExitCodeOf(report);
}

int Splice(const CommandArgs& a) {
  ConsoleReporter report;
  const SpliceResult result = SpliceTail(a[0], a[1], a[2], report);
  if (result.inputFailed) AskToCheckTheFile();
  if (result.written) {
    std::string line = Quoted(a[2]);
    line += ": ";
    line += Counted(result.headBytes, "byte", "bytes");
    line += " of ";
    line += Quoted(a[1]);
    line += ", then ";
    line += Counted(result.tailBytes, "byte", "bytes");
    line += " of ";
    line += Quoted(a[0]);
    PrintErrorLine(line);
  }
  return ExitCodeOf(report);
}

int Unpack(const CommandArgs& a) {
  ConsoleReporter report;
  UnpackLines lines;
  const UnpackResult result = UnpackPackage(a[0], a[1], report, lines);
  if (result.fault != PackageFault::kNone) {
    AskToCheckTheFile();
    return kExitFailed;
  }
  PrintErrorLine(Quoted(a[0]) + ": " + Counted(result.written, "member", "members") + " written, " +
                 std::to_string(result.writtenOver) + " written over an earlier member, " +
                 std::to_string(result.failed) + " failed");
  return ExitCodeOf(report);
}

int List(const CommandArgs& a) {
  ConsoleReporter report;
  ListLines lines;
  if (ListPackage(a[0], report, lines).fault != PackageFault::kNone) {
    AskToCheckTheFile();
    return kExitFailed;
  }
  return ExitCodeOf(report);
}

const CommandEntry kCommands[] = {
    {4, 3, "PACKAGE FOLDER OUT", "rebuild PACKAGE with the replacement files in FOLDER", 0,
     Rebuild},
    {5, 3, "LONGER SHORTER OUT", "SHORTER followed by the tail of LONGER, to OUT", 0, Splice},
    {9, 2, "PACKAGE FOLDER", "unpack every member of PACKAGE into FOLDER", 0, Unpack},
    {13, 1, "PACKAGE", "list the members of PACKAGE: kind, sizes, offset, path", 0, List},
};

}  // namespace

std::span<const CommandEntry> PackageCommands() {
  return kCommands;
}
