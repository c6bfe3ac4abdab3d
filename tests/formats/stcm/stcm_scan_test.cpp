// The scan for STCM scripts.

#include "formats/stcm/stcm_scan.h"

#include <gtest/gtest.h>

#include "formats/scan_helpers.h"

namespace {

using namespace testing_support;
using scan_test::Scan;

Bytes Entry(const Bytes& text) {
  const uint32_t area = (static_cast<uint32_t>(text.size()) & ~3u) + 4;
  return Be32(1) + Be32(area) + text + Bytes(area - text.size(), '\0');
}

TEST(StcmScan, AScriptByItsMagicAndTexts) {
  const Bytes body = Be32(7) + Be32(2) + Entry("New Game") + Be32(7) + Entry("Continue");
  const std::vector<ScanProposal> found = Scan(ScanStcm, "STCM" + body);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].strings, 2u);
  EXPECT_GT(found[0].score, 0);

  EXPECT_TRUE(Scan(ScanStcm, "MCTS" + body).empty());
  // The magic, but entries of bytes no text is made of.
  EXPECT_TRUE(Scan(ScanStcm, "STCM" + Entry(B("\x01\x02\x03")) + Entry(B("\x05\x06"))).empty());
}

}  // namespace
