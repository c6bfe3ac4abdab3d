/*
 * Unpacks a package member by member in table order, and inflates single raw deflate payloads. The
 * table is loaded first, and a fault there is reported and ends the run before any member is
 * taken. After that each member is taken from the pipeline, written, released and told to the
 * listener, in that order.
 */
#include "package/package_unpack.h"

#include <zlib.h>

#include "package/package_format.h"
#include "package/unpack_pipeline.h"
#include "package/unpack_writer.h"

bool InflateMember(const uint8_t* payload, uint32_t payloadSize, uint8_t* out,
                   uint32_t unpackedSize) {
  z_stream stream{};
  // Negative window bits mean raw deflate, with no zlib header or checksum; 15 gives the full 32
  // KB window.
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

UnpackResult UnpackPackage(const char* packagePath, const char* outputFolder, Reporter& report,
                           UnpackListener& listener) {
  UnpackResult result;
  PackageTable package;
  result.fault = LoadPackageTable(packagePath, &package);
  if (result.fault != PackageFault::kNone) {
    ReportPackageFault(packagePath, result.fault, report);
    return result;
  }
  unpack::UnpackPipeline pipeline(package, packagePath);
  if (package.head.memberCount > 1) pipeline.StartInflater();
  unpack::MemberWriter writer(packagePath, outputFolder, pipeline.Reader(), report);
  UnpackedMember told;
  uint32_t at = 0;
  for (uint32_t i = 0; i < package.head.memberCount; ++i) {
    // The step comes from the entry itself, so an entry is reached only through those before it.
    const MemberEntry entry = ParseMemberEntry(package.table.get() + at);
    at += entry.EntrySize();
    told.index = i;
    writer.Write(pipeline.Take(i), entry, &told);
    pipeline.Release(i);
    ++(told.written ? result.written : result.failed);
    listener.Member(told);
  }
  return result;
}
