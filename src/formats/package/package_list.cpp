/*
 * Turns a package's loaded table into one listener call per member, in table order. A table that
 * fails to load is reported and ends the run before any call. Otherwise each name is made a
 * printable path, and the member's kind, taken from the table, may be corrected from its head
 * before the content size is worked out.
 */
#include "formats/package/package_list.h"

#include <string>

#include "fileio/file_access.h"
#include "fileio/platform.h"

namespace {

// Reads member heads through one handle of the package.
class HeadReader {
 public:
  explicit HeadReader(const char* path)
      : file_(plat::OpenFile(path, plat::kGenericRead, plat::kShareRead, plat::kOpenExisting,
                             plat::kAttributeNormal)) {}
  ~HeadReader() {
    if (file_ != plat::kInvalidHandle) plat::CloseHandle(file_);
  }
  HeadReader(const HeadReader&) = delete;
  HeadReader& operator=(const HeadReader&) = delete;

  bool Read(uint32_t offset, uint8_t* head) {
    uint32_t got = 0;
    // A failed open, a failed seek and a short read all give false, and the caller then keeps the
    // table's kind.
    return file_ != plat::kInvalidHandle && SeekFile(file_, offset) &&
           plat::ReadFile(file_, head, kMemberHeadSize, &got) && got == kMemberHeadSize;
  }

 private:
  plat::FileHandle file_;
};

}  // namespace

void MakeListedPath(std::string_view name, std::string* path) {
  path->clear();
  for (const char c : name) {
    // Where char is signed, bytes from 0x80 up would compare below 0x20 and be escaped.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      static constexpr char kDigits[] = "0123456789ABCDEF";
      path->append("\\x");
      // High half first: byte 0x1F gives digits 1 and F, so \x1F.
      path->push_back(kDigits[byte >> 4]);
      path->push_back(kDigits[byte & 0xF]);
    } else {
      path->push_back(c == '\\' ? '/' : c);
    }
  }
}

ListResult ListPackage(const char* packagePath, Reporter& report, ListListener& listener) {
  ListResult result;
  PackageTable package;
  result.fault = LoadPackageTable(packagePath, &package);
  if (result.fault != PackageFault::kNone) {
    ReportPackageFault(packagePath, result.fault, report);
    return result;
  }
  HeadReader heads(packagePath);
  std::string path;
  ListedMember listed;
  for (const TableMember& member : package.Members()) {
    const MemberEntry& entry = member.entry;
    MakeListedPath(entry.NameText(), &path);
    // A view into the reused string: it holds only until the next member, so it is set anew each
    // time.
    listed.path = path;
    listed.insideFile = member.InsideFile();
    listed.kind = member.kind;
    uint8_t head[kMemberHeadSize];
    if (listed.insideFile && entry.MayBeRebuilt() && heads.Read(entry.memberOffset, head)) {
      listed.kind = KindOfMember(entry, head);
    }
    listed.storedSize = entry.storedSize;
    // Depends on the kind, so it comes after the head has been looked at.
    listed.contentSize = ContentSize(entry, listed.kind);
    listed.offset = entry.memberOffset;
    listener.Member(listed);
    ++result.members;
  }
  return result;
}
