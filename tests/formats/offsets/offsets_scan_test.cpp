// The scans for slot tables and runs of packed strings: which STRIDE and START, which START,
// LENGTH and ALIGN they find.

#include <gtest/gtest.h>

#include "formats/offsets/packed_scan.h"
#include "formats/offsets/slots_scan.h"
#include "formats/scan_helpers.h"

namespace {

using namespace testing_support;
using scan_test::Numbers;
using scan_test::Scan;

// Slots of stride bytes behind a head: each text, its zero, zeros up to the next slot.
Bytes SlotTable(const Bytes& head, uint32_t stride, const std::vector<Bytes>& texts) {
  Bytes out = head;
  for (const Bytes& text : texts) out += text + Bytes(stride - text.size(), '\0');
  return out;
}

const std::vector<Bytes> kNames = {"Sword",      "Shield",     "Potion of life", "",
                                   "Ether",      "Old Key",    "Iron helmet",    "Map",
                                   "Gold coins", "Elixir vial"};

TEST(SlotsScan, FindsStrideAndStart) {
  const struct {
    const char* what;
    Bytes file;
    uint64_t stride;
    uint64_t start;
  } kCases[] = {
      // The README's slots.bin: EE filler up to the first slot, no zero before it.
      {"behind filler", SlotTable(Bytes(16, '\xEE'), 0x18, kNames), 0x18, 0x10},
      {"behind a head of numbers", SlotTable(Numbers(9), 0x20, kNames), 0x20, 36},
      {"empty first slots belong to the table",
       SlotTable("", 0x40, {"", "", "Sword", "Shield", "Potion", "Ether", "Map"}), 0x40, 0},
      // Every other slot of half the stride would be empty: the whole stride is the table's.
      {"short texts in wide slots", SlotTable("", 0x40, kNames), 0x40, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::vector<ScanProposal> found = Scan(ScanSlots, c.file);
    ASSERT_FALSE(found.empty());
    const auto best = std::max_element(
        found.begin(), found.end(),
        [](const ScanProposal& a, const ScanProposal& b) { return a.score < b.score; });
    EXPECT_EQ(best->values[kSlotsStrideValue], c.stride);
    EXPECT_EQ(best->values[kSlotsStartValue], c.start);
  }
}

TEST(SlotsScan, NothingInNumbersOrPackedStrings) {
  EXPECT_TRUE(Scan(ScanSlots, Numbers(4000)).empty());
  // Strings one after the other: no stride puts a text at every place.
  Bytes packed;
  for (size_t i = 0; i < 40; ++i) packed += kNames[i % kNames.size()] + B("\0");
  EXPECT_TRUE(Scan(ScanSlots, packed).empty());
}

TEST(PackedScan, FindsTheRunAndWhetherItIsAligned) {
  Bytes run;
  for (const Bytes& name : kNames) {
    if (!name.empty()) run += name + B("\0");
  }
  Bytes aligned;
  for (const Bytes& name : kNames) {
    if (name.empty()) continue;
    aligned += name + B("\0");
    aligned.resize((aligned.size() + 3) & ~size_t{3}, '\0');
  }
  const Bytes noise = B("\xFF\xFF") + Numbers(64) + B("\xFF\xFF");
  const struct {
    const char* what;
    Bytes file;
    uint64_t start, length;
    bool align;
  } kCases[] = {
      // The README's strings.bin: CC filler before the run and after its zeros.
      {"among filler",
       Bytes(32, '\xCC') +
           B("Hello, traveller.\0The bridge is out.\0\0Come back tomorrow.\0\0\0\0") +
           Bytes(8, '\xCC'),
       0x20, 0x3D, false},
      {"the whole file, aligned", aligned, 0, aligned.size(), true},
      {"between numbers: the zeros behind it are the run's",
       noise + B("\0") + run + B("\0\0\0") + noise, noise.size() + 1, run.size() + 3, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::vector<ScanProposal> found = Scan(ScanPacked, c.file);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].values[kPackedStartValue], c.start);
    EXPECT_EQ(found[0].values[kPackedLengthValue], c.length);
    EXPECT_EQ(found[0].values[kPackedAlignValue], c.align ? 1u : 0u);
    EXPECT_LE(found[0].values[kPackedStartValue] + found[0].values[kPackedLengthValue],
              c.file.size());
  }
}

TEST(PackedScan, EachRunApartBestFirstAndNoneInNoise) {
  Bytes small;
  Bytes large;
  for (size_t i = 0; i < 5; ++i) small += kNames[i + 4] + B("\0");
  for (size_t i = 0; i < 30; ++i) large += kNames[i % kNames.size()] + B("\0");
  const Bytes file = small + Numbers(200) + large;
  const std::vector<ScanProposal> found = Scan(ScanPacked, file);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].values[kPackedStartValue], small.size() + 800);
  EXPECT_GT(found[0].score, found[1].score);
  EXPECT_EQ(found[1].values[kPackedStartValue], 0u);

  EXPECT_TRUE(Scan(ScanPacked, Numbers(4000)).empty());
  // Bytes of an image: a grey gradient reads as characters, but not as text.
  Bytes image;
  for (uint32_t i = 0; i < 20000; ++i) image += static_cast<char>(0x80 + (i * 7 % 127));
  EXPECT_TRUE(Scan(ScanPacked, image).empty());
}

}  // namespace
