#include "formats/package/package_unpack.h"

#include <zlib.h>

#include <span>
#include <string>
#include <unordered_map>
#include <utility>

#include "fileio/platform.h"
#include "formats/package/package_format.h"
#include "formats/package/unpack_pipeline.h"
#include "formats/package/unpack_writer.h"

bool InflateMember(const uint8_t* payload, uint32_t payloadSize, uint8_t* out,
                   uint32_t unpackedSize) {
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(payload);
  stream.avail_in = payloadSize;
  stream.next_out = out;
  stream.avail_out = unpackedSize;
  // The amount of output alone decides: a stream that fills the block counts even when inflate
  // reports more pending output or bad data behind it.
  inflate(&stream, Z_FINISH);
  const uLong produced = stream.total_out;
  inflateEnd(&stream);
  return produced == unpackedSize;
}

namespace {

// The files the members of one run wrote, by the key of their paths (plat::FileKeyOf), so that a
// member that lands on the file of an earlier one is told apart. A key a member: the memory stays
// within a small multiple of the member table's.
class WrittenFiles {
 public:
  explicit WrittenFiles(std::span<const TableMember> members) : members_(members) {}

  // Notes that member index wrote its file. True when an earlier member wrote that file;
  // *earlier is then that member's index and *earlierName its name as a line shows it.
  bool Note(uint32_t index, uint32_t* earlier, std::string* earlierName) {
    path_.clear();
    plat::AppendGameTextAsPath(members_[index].entry.NameText(), &path_);
    const auto [found, added] = files_.try_emplace(plat::FileKeyOf(path_), index);
    if (added) return false;
    *earlier = found->second;
    earlierName->clear();
    plat::AppendGameTextAsPath(members_[*earlier].entry.NameText(), earlierName);
    *earlierName = plat::ShownPath(*earlierName);
    found->second = index;
    return true;
  }

 private:
  std::span<const TableMember> members_;
  std::unordered_map<std::string, uint32_t> files_;  // key -> the index of its last writer
  std::string path_;
};

void ReportWrittenOver(const char* packagePath, const MemberEntry& entry, uint32_t index,
                       uint32_t earlier, const std::string& earlierName, Reporter& report) {
  Problem problem;
  problem.kind = Problem::Kind::kInvalid;
  problem.path = packagePath;
  problem.member = std::string(entry.NameText());
  // Entries counted from 1, as a reader counts them.
  problem.reason = "entry " + std::to_string(uint64_t{index} + 1) + " replaced the file of entry " +
                   std::to_string(uint64_t{earlier} + 1) + " ('" + earlierName +
                   "'), written earlier in this run";
  report.Report(std::move(problem));
}

}  // namespace

UnpackResult UnpackPackage(const char* packagePath, const char* outputFolder, Reporter& report,
                           UnpackListener& listener, const UnpackOptions& options) {
  UnpackResult result;
  PackageTable package;
  result.fault = LoadPackageTable(packagePath, &package);
  if (result.fault != PackageFault::kNone) {
    ReportPackageFault(packagePath, result.fault, report);
    return result;
  }
  const std::span<const TableMember> members = package.Members();
  unpack::UnpackPipeline pipeline(members, packagePath, options.piecewiseMemberSize);
  if (members.size() > 1) pipeline.StartPreparer();
  unpack::MemberWriter writer(packagePath, outputFolder, pipeline.Reader(), report);
  WrittenFiles files(members);
  UnpackedMember told;
  std::string earlierName;
  for (uint32_t i = 0; i < members.size(); ++i) {
    const TableMember& member = members[i];
    told.index = i;
    writer.Write(pipeline.Take(i), member, &told);
    pipeline.Release(i);
    uint32_t earlier = 0;
    if (!told.written) {
      ++result.failed;
    } else if (files.Note(i, &earlier, &earlierName)) {
      ++result.writtenOver;
      ReportWrittenOver(packagePath, member.entry, i, earlier, earlierName, report);
    } else {
      ++result.written;
    }
    listener.Member(told);
  }
  return result;
}
