// Packages: list, unpack, then rebuild with the unpacked members as replacements, in a sandbox
// folder. Member names come from the package; whatever they say, nothing may be written outside
// the output folder (unpack) or besides the output file (rebuild). The listing and the unpacker
// agree on every member's kind, a listed path holds no control byte, and a member is written
// exactly when it is counted so.
//
// Input: options (1 byte), then the package file.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/replacement_file.h"
#include "formats/package/package_format.h"
#include "formats/package/package_list.h"
#include "formats/package/package_rebuild.h"
#include "formats/package/package_unpack.h"
#include "fuzz_support.h"

using namespace fuzz_support;

namespace {

// Folder arguments as a user may give them; the current folder is the output folder.
constexpr const char* kOutputFolders[] = {"", ".", "sub\\deeper", nullptr};  // null: absolute
constexpr const char* kReplacementFolders[] = {"", "missing", "sub\\deeper", nullptr};
constexpr uint8_t kRebuildOntoSource = 0x10;
constexpr uint8_t kPackageInOutput = 0x20;  // so that a member may name the package itself

// The sandbox lies a few folders deep, so that a name climbing out through ".." lands in a
// folder that is listed.
std::string SandboxRoot() {
  return ScratchDir() + "/pkg";
}
constexpr std::string_view kBox = "a/b/c/box";

std::string ReadAll(const std::string& path) {
  std::string bytes;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
      bytes.append(buffer, got);
    }
    std::fclose(file);
  }
  return bytes;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Whole-file outputs are written to ".hmrtext-PID-N.tmp" beside their target first; none may
// outlive the call that made it. A member may be named so as well (the fuzzer learns the name
// from the comparison below): inputs that hold the name are not checked for it.
const std::string& TempPrefix() {
  static const std::string prefix = [] {
    char text[32];
    std::snprintf(text, sizeof text, ".hmrtext-%x-", static_cast<unsigned>(::getpid()));
    return std::string(text);
  }();
  return prefix;
}

// Every file and folder under the sandbox root must be on the way to the box, the package, the
// rebuilt package, or inside the output folder.
void CheckNothingEscaped(const std::vector<std::string>& allowedFiles, bool tempNamesAllowed) {
  const std::string box(kBox);
  for (const std::string& name : ListTree(SandboxRoot())) {
    if (StartsWith(box, name) && (name.size() == box.size() || box[name.size()] == '/')) continue;
    // A temporary file of this process left behind by a failed or finished write.
    const std::string_view base = std::string_view(name).substr(name.rfind('/') + 1);
    if (!tempNamesAllowed && StartsWith(base, TempPrefix()) && base.size() >= 4 &&
        base.substr(base.size() - 4) == ".tmp") {
      std::fprintf(stderr, "temporary file left: %s\n", name.c_str());
      Fail("a temporary file left behind");
    }
    if (StartsWith(name, box + "/out/") || name == box + "/out") continue;
    bool allowed = false;
    for (const std::string& file : allowedFiles) allowed = allowed || name == file;
    if (!allowed) {
      std::fprintf(stderr, "written outside the sandbox: %s\n", name.c_str());
      Fail("a file outside the output folder");
    }
  }
}

// A rebuilt package must read back as a package whose members all lie in it, with the source's
// members in the same order, their names and the fields a rebuild keeps unchanged.
void CheckRebuilt(const std::string& path, std::string_view sourceBytes) {
  PackageTable rebuilt;
  Check(LoadPackageTable(path.c_str(), &rebuilt) == PackageFault::kNone,
        "rebuilt package is damaged");
  Check(std::memcmp(rebuilt.headBytes, sourceBytes.data(), 8) == 0, "head's opaque words");
  const auto* source = reinterpret_cast<const uint8_t*>(sourceBytes.data());
  const auto sourceSize = static_cast<uint32_t>(sourceBytes.size());
  const PackageHead sourceHead = ParsePackageHead(source);
  MemberList original;
  Check(ReadMemberList(sourceHead, sourceSize, source + sourceHead.tableOffset,
                       sourceSize - sourceHead.tableOffset, &original) == PackageFault::kNone,
        "a package rebuilt from a damaged one");
  const std::span<const TableMember> members = rebuilt.Members();
  Check(members.size() == original.count, "member count");
  for (uint32_t i = 0; i < members.size(); ++i) {
    const MemberEntry& entry = members[i].entry;
    const MemberEntry& was = original.members[i].entry;
    Check(MemberFitsFile(entry, rebuilt.fileSize), "rebuilt member outside the package");
    Check(entry.opaqueA == was.opaqueA && entry.opaqueC == was.opaqueC &&
              entry.nameLength == was.nameLength &&
              std::memcmp(entry.name, was.name, entry.nameLength) == 0,
          "a kept field of a member changed");
  }
}

// Each member's kind as the listing and as the unpacker tell it, by table position.
class Kinds final : public ListListener, public UnpackListener {
 public:
  std::vector<MemberKind> listed;
  std::vector<MemberKind> unpacked;  // of members whose content was had
  std::vector<uint32_t> unpackedIndex;
  uint32_t written = 0;
  void Member(const ListedMember& member) override {
    listed.push_back(member.kind);
    // One line of five fields, whatever the name holds.
    for (const char c : member.path) {
      Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "a control byte in a listed path");
    }
  }
  void Member(const UnpackedMember& member) override {
    if (member.content) {
      unpacked.push_back(member.kind);
      unpackedIndex.push_back(member.index);
    }
    written += member.written ? 1 : 0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Params params(data, size);
  const uint8_t options = params.Byte();
  const std::string_view source = params.Rest();

  const std::string root = SandboxRoot();
  const std::string box = root + "/" + std::string(kBox);
  const std::string out = box + "/out";
  RemoveTree(root);
  std::vector<std::string> made = {root, root + "/a", root + "/a/b", root + "/a/b/c", box, out};
  for (const std::string& folder : made) {
    if (::mkdir(folder.c_str(), 0777) != 0) Fail("cannot make the sandbox");
  }
  const bool packageInOutput = (options & kPackageInOutput) != 0;
  const std::string packageName = packageInOutput ? "out/pkg.bin" : "pkg.bin";
  const std::string packagePath = box + "/" + packageName;
  if (!WriteWholeFileRaw(packagePath, source)) Fail("cannot write the package");
  // libFuzzer reads and writes its files relative to the folder it was started in.
  static const std::string startFolder = std::filesystem::current_path().string();
  if (::chdir(out.c_str()) != 0) Fail("cannot enter the sandbox");

  ConsoleCapture console;
  const char* outputFolder = kOutputFolders[options & 3];
  const std::string absoluteOut = out + "\\";
  CollectingReporter report;
  Kinds kinds;
  const ListResult listed = ListPackage(packagePath.c_str(), report, kinds);
  const UnpackResult unpacked =
      UnpackPackage(packagePath.c_str(),
                    outputFolder != nullptr ? outputFolder : absoluteOut.c_str(), report, kinds);
  Check(listed.fault == unpacked.fault, "the listing and the unpacker refuse differently");
  Check(unpacked.written + unpacked.writtenOver == kinds.written, "written members miscounted");
  Check(report.Failures() ==
            (listed.fault != PackageFault::kNone ? 2 : unpacked.failed + unpacked.writtenOver),
        "a failed member or one written over an earlier one not reported");
  for (size_t i = 0; i < kinds.unpacked.size(); ++i) {
    Check(kinds.unpackedIndex[i] < kinds.listed.size() &&
              kinds.listed[kinds.unpackedIndex[i]] == kinds.unpacked[i],
          "the listing and the unpacker disagree on a member's kind");
  }
  const std::string boxName(kBox);
  const bool tempNamesAllowed = source.find(TempPrefix()) != std::string_view::npos;
  CheckNothingEscaped({boxName + "/" + packageName}, tempNamesAllowed);
  Check(ReadAll(packagePath) == source, "unpacking changed the package");

  const bool ontoSource = (options & kRebuildOntoSource) != 0;
  const std::string rebuiltPath = ontoSource ? packagePath : box + "/rebuilt.bin";
  const char* replacementFolder = kReplacementFolders[(options >> 2) & 3];
  RebuildPackage(packagePath.c_str(),
                 replacementFolder != nullptr ? replacementFolder : out.c_str(),
                 rebuiltPath.c_str(), report);
  CheckNothingEscaped({boxName + "/" + packageName, boxName + "/rebuilt.bin"}, tempNamesAllowed);
  if (ontoSource) {
    // Refused (the package stays as it was) or rebuilt in place.
    if (ReadAll(packagePath) != source) CheckRebuilt(packagePath, source);
  } else {
    Check(ReadAll(packagePath) == source, "rebuilding changed the source package");
    if (::access(rebuiltPath.c_str(), F_OK) == 0) CheckRebuilt(rebuiltPath, source);
  }

  if (::chdir(startFolder.c_str()) != 0) Fail("cannot leave the sandbox");
  RemoveTree(root);
  return 0;
}
