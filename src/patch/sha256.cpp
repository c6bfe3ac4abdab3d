#include "patch/sha256.h"

#include <gcrypt.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "fileio/platform.h"

namespace {

// libgcrypt wants its version check before the first use, once per process; secure memory is
// for keys, and digests of game files need none.
void InitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
      gcry_check_version(nullptr);
      gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
      gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    }
  });
}

gcry_md_hd_t Handle(void* handle) {
  return static_cast<gcry_md_hd_t>(handle);
}

}  // namespace

std::string Sha256Digest::Hex() const {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(bytes.size() * 2, '0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  return text;
}

Sha256::Sha256() {
  InitLibrary();
  gcry_md_hd_t handle = nullptr;
  // Opening a built-in digest fails only when memory cannot be had, which the library itself
  // treats as fatal elsewhere; a digest that silently hashes nothing would be worse.
  if (gcry_md_open(&handle, GCRY_MD_SHA256, 0) != 0) std::abort();
  handle_ = handle;
}

Sha256::~Sha256() {
  gcry_md_close(Handle(handle_));
}

void Sha256::Update(const void* data, size_t size) {
  if (size != 0) gcry_md_write(Handle(handle_), data, size);
}

Sha256Digest Sha256::Finish() {
  Sha256Digest digest;
  const unsigned char* value = gcry_md_read(Handle(handle_), GCRY_MD_SHA256);
  for (size_t i = 0; i < digest.bytes.size(); ++i) digest.bytes[i] = value[i];
  gcry_md_reset(Handle(handle_));
  return digest;
}

Sha256Digest Sha256Of(const void* data, size_t size) {
  Sha256 sha;
  sha.Update(data, size);
  return sha.Finish();
}

bool Sha256OfFile(const char* path, Sha256Digest* digest, uint64_t* size, std::string* reason) {
  plat::FileHandle file = plat::OpenFile(path, plat::kGenericRead, plat::kShareRead,
                                         plat::kOpenExisting, plat::kAttributeNormal);
  if (file == plat::kInvalidHandle) {
    *reason = plat::LastErrorText();
    return false;
  }
  struct Closer {
    plat::FileHandle file;
    ~Closer() { plat::CloseHandle(file); }
  } closer{file};
  constexpr uint32_t kPiece = 1u << 20;
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kPiece]);
  if (!buffer) {
    *reason = "not enough memory";
    return false;
  }
  Sha256 sha;
  uint64_t total = 0;
  for (;;) {
    uint32_t got = 0;
    if (!plat::ReadFile(file, buffer.get(), kPiece, &got)) {
      *reason = plat::LastErrorText();
      return false;
    }
    if (got == 0) break;
    sha.Update(buffer.get(), got);
    total += got;
  }
  *digest = sha.Finish();
  if (size) *size = total;
  return true;
}
