// SHA-256 of buffers and files, for the checksums a patch names its sources and results by.
// libgcrypt computes it on both builds (the Windows build links it statically), so one code path
// is tested on both systems and no platform code is needed here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

struct Sha256Digest {
  std::array<uint8_t, 32> bytes{};
  std::string Hex() const;  // lower-case, 64 characters
  bool operator==(const Sha256Digest&) const = default;
};

// An incremental digest: Update any number of times, then Finish once (a second Finish, or an
// Update after it, starts over from no bytes). RAII over the library's handle; not copyable.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(const void* data, size_t size);
  Sha256Digest Finish();

 private:
  void* handle_ = nullptr;  // the library's gcry_md_hd_t
};

Sha256Digest Sha256Of(const void* data, size_t size);

// The digest of a whole file, read in pieces; false with the system's reason.
bool Sha256OfFile(const char* path, Sha256Digest* digest, uint64_t* size, std::string* reason);
