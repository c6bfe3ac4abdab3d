// Command 9: every member of a package into a folder.
#pragma once

#include <cstdint>
#include <string_view>

#include "fileio/outcome.h"
#include "formats/package/package_format.h"

// What became of one member, told in table order once its file is written or given up.
struct UnpackedMember {
  uint32_t index = 0;
  std::string_view name;  // as in the table, up to a zero byte
  MemberKind kind = MemberKind::kStored;
  // The member's content was had: read, and for a compressed member inflated to exactly its size.
  // A member without it was refused (outside the file, an unsafe name, an impossible size, the
  // package itself as its output) or did not inflate.
  bool content = false;
  bool written = false;  // its file holds the content
};

class UnpackListener {
 public:
  virtual ~UnpackListener() = default;
  virtual void Member(const UnpackedMember& member) = 0;
};

struct UnpackResult {
  PackageFault fault = PackageFault::kNone;  // the package was refused as a whole (reported)
  uint32_t written = 0;                      // into a file no earlier member of the run wrote
  uint32_t writtenOver = 0;  // into the file of an earlier member, the last one winning (reported)
  uint32_t failed = 0;       // each reported
};

// Every member that is not written is reported as a problem naming it, and told to the listener
// like every other member. So is every member written into a file an earlier member of the same
// run wrote (the same name; on Windows also one that differs only in case): the file keeps the
// last one, as the members come in table order.
// Members of more than this many bytes, packed or unpacked, are inflated or copied piece by piece
// into their files instead of whole in memory.
inline constexpr uint32_t kPiecewiseMemberSize = uint32_t{32} << 20;

struct UnpackOptions {
  // A lower bound lets a test show the piece-by-piece path on small members.
  uint32_t piecewiseMemberSize = kPiecewiseMemberSize;
};

UnpackResult UnpackPackage(const char* packagePath, const char* outputFolder, Reporter& report,
                           UnpackListener& listener, const UnpackOptions& options = {});

// Inflates a raw deflate payload with one inflate call into out, which has room for
// unpackedSize bytes. True when exactly unpackedSize bytes came out: a stream that would yield
// more counts (its surplus is dropped), one that ends or breaks off earlier does not.
bool InflateMember(const uint8_t* payload, uint32_t payloadSize, uint8_t* out,
                   uint32_t unpackedSize);
