/*
 * Holds one-shot, incremental and file hashing to the same table of known digests, so the three
 * ways have to agree on each message. Two smaller tests cover the reason text for a file that is
 * missing and the comparison of digests by value.
 */
#include "patch/sha256.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

using namespace testing_support;

struct KnownDigest {
  std::string message;
  const char* hex;
};

// The FIPS 180-2 examples, and a message that ends across a 64-byte block boundary.
std::vector<KnownDigest> KnownDigests() {
  // The empty message must stay first: the reuse check in the test below takes entry 0 as the
  // digest of no input.
  return {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
}

TEST(Sha256, KnownDigestsWholeInPiecesAndFromAFile) {
  TempDir dir;
  for (const KnownDigest& known : KnownDigests()) {
    SCOPED_TRACE(known.message.substr(0, 20));
    EXPECT_EQ(Sha256Of(known.message.data(), known.message.size()).Hex(), known.hex);

    // Pieces of uneven sizes, so some straddle the library's block boundaries.
    Sha256 sha;
    size_t at = 0;
    // Pieces grow 1, 4, 13, 40, 121 and so on. The 56-byte message is fed as 1, 4, 13 and a last
    // 38; the empty one gets no Update at all.
    for (size_t piece = 1; at < known.message.size(); piece = piece * 3 + 1) {
      const size_t take = std::min(piece, known.message.size() - at);
      sha.Update(known.message.data() + at, take);
      at += take;
    }
    EXPECT_EQ(sha.Finish().Hex(), known.hex);
    // Finish starts the digest over, so the handle can be used again.
    EXPECT_EQ(sha.Finish().Hex(), KnownDigests()[0].hex);

    const std::string path = dir / "message.bin";
    WriteFile(path, Bytes(known.message.begin(), known.message.end()));
    Sha256Digest digest;
    // Starts at a value no message has as its length, so the empty file shows that a size of 0 is
    // really written.
    uint64_t size = 7;
    std::string reason;
    ASSERT_TRUE(Sha256OfFile(path.c_str(), &digest, &size, &reason)) << reason;
    EXPECT_EQ(digest.Hex(), known.hex);
    EXPECT_EQ(size, known.message.size());
  }
}

TEST(Sha256, FileThatCannotBeReadGivesTheSystemsReason) {
  TempDir dir;
  Sha256Digest digest;
  uint64_t size = 0;
  std::string reason;
  EXPECT_FALSE(Sha256OfFile((dir / "missing.bin").c_str(), &digest, &size, &reason));
  EXPECT_EQ(reason, SystemText(SystemError::kNoSuchFile));
}

TEST(Sha256, DigestsCompareByTheirBytes) {
  const Sha256Digest a = Sha256Of("a", 1);
  EXPECT_EQ(a, Sha256Of("a", 1));
  EXPECT_NE(a, Sha256Of("b", 1));
}

}  // namespace
