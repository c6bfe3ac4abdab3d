// Command 9's members one at a time: why one is refused, reading it from the package, and
// inflating it whole in memory or piece by piece into its file. The pipeline (unpack_pipeline.h)
// moves members through these steps; the writer (unpack_writer.h) puts them into files.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>

#include "fileio/memory_block.h"
#include "fileio/platform.h"
#include "fileio/replacement_file.h"
#include "formats/package/fast_inflate.h"
#include "formats/package/package_format.h"
#include "formats/package/package_unpack.h"

namespace unpack {

// A block kept from member to member: fresh blocks for each of thousands of members would cost
// a page fault per page each time.
struct ReusedBlock {
  ByteBlock block;
  size_t capacity = 0;

  // Room for size bytes, the old bytes not kept; null when it cannot be had.
  uint8_t* Room(size_t size) {
    if (size > capacity || !block) {
      block.reset();  // freed first, so a large member never needs both blocks at once
      capacity = 0;
      block = AllocBytes(size);
      if (!block) return nullptr;
      capacity = size;
    }
    return block.get();
  }
  // Large blocks go back after their member, so a rare large member does not pin its memory.
  void Trim(size_t keep) {
    if (capacity > keep) {
      block.reset();
      capacity = 0;
    }
  }
};

// One member on its way: read, then (compressed) inflated, then written.
struct PreparedMember {
  MemberKind kind = MemberKind::kStored;
  bool piecewise = false;  // only the member head was read: the rest goes piece by piece
  bool readOk = false;     // the member is not refused and its bytes were read
  bool ok = false;         // content holds what is to be written
  const uint8_t* content = nullptr;
  uint32_t size = 0;
  ReusedBlock member;  // member head and payload
  ReusedBlock inflated;
};

// Reads members through one handle of the package.
class MemberReader {
 public:
  // Members of more than piecewiseSize bytes, packed or unpacked, go piece by piece from the
  // package into their files.
  explicit MemberReader(const char* packagePath, uint32_t piecewiseSize = kPiecewiseMemberSize)
      : package_(plat::OpenFile(packagePath, plat::kGenericRead, plat::kShareRead,
                                plat::kOpenExisting, plat::kAttributeNormal)),
        piecewiseSize_(piecewiseSize) {}
  ~MemberReader() {
    if (package_ != plat::kInvalidHandle) plat::CloseHandle(package_);
  }
  MemberReader(const MemberReader&) = delete;
  MemberReader& operator=(const MemberReader&) = delete;

  bool IsPiecewise(const MemberEntry& entry) const;

  // Bytes a member's blocks take while it is prepared and written.
  uint64_t BytesNeeded(const TableMember& member) const;

  // The first step for every member; a stored one is ready for writing after it.
  void Read(const TableMember& member, PreparedMember* out);

  // Reads exactly length bytes at offset.
  bool ReadExact(uint64_t offset, uint32_t length, uint8_t* buffer);

  plat::FileHandle Handle() const { return package_; }

 private:
  static constexpr uint64_t kUnknownPosition = ~uint64_t{0};
  plat::FileHandle package_;
  uint32_t piecewiseSize_;
  uint64_t position_ = 0;
};

// Inflates members with one inflate state, reset for each member instead of made anew; a whole
// member goes to the faster inflater first (see fast_inflate.h).
class MemberInflater {
 public:
  MemberInflater() = default;
  ~MemberInflater() {
    if (ready_) inflateEnd(&stream_);
  }
  MemberInflater(const MemberInflater&) = delete;
  MemberInflater& operator=(const MemberInflater&) = delete;

  // The second step, for a compressed member that was read whole.
  void Inflate(const MemberEntry& entry, PreparedMember* out);

  // A fresh stream for the caller; null when none can be had.
  z_stream* Fresh() { return Ready() ? &stream_ : nullptr; }

 private:
  bool Ready();

  FastInflater fast_;  // first, for the streams it answers; zlib for the rest
  z_stream stream_{};
  bool ready_ = false;
};

// Output pieces of a member inflated piece by piece, and the input read for each.
inline constexpr uint32_t kPieceSize = uint32_t{1} << 20;

enum class PieceOutcome : uint8_t { kInflated, kNotInflated, kReadFailed, kNoMemory };

// Inflates a member from the package into file (or into nothing, when file is null or fails), a
// piece at a time, under the rules of one whole inflate call: the member is inflated when exactly
// UnpackedSize bytes come out, the bytes of a longer stream beyond them dropped; a stream that
// ends or breaks off earlier is not. The file's first failure is kept in writeError.
PieceOutcome InflatePiecewise(MemberReader& reader, const MemberEntry& entry, z_stream* stream,
                              ReplacementFile* file, std::string* writeError);

}  // namespace unpack
