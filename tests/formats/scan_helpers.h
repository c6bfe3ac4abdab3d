// Runs one layout's scan over bytes as an image (the bytes and 4 zero bytes), judged as code
// page 936 text.
#pragma once

#include <vector>

#include "formats/layout.h"
#include "game/text_judge.h"
#include "support/test_support.h"

namespace scan_test {

inline const TextJudge& Judge936() {
  static const auto judge = EncodingJudge::Open("936");
  return *judge;
}

inline std::vector<ScanProposal> Scan(void (*scan)(const uint8_t*, uint32_t, const TextJudge&,
                                                   std::vector<ScanProposal>*),
                                      const testing_support::Bytes& bytes) {
  const testing_support::Bytes image = bytes + std::string(4, '\0');
  std::vector<ScanProposal> proposals;
  scan(reinterpret_cast<const uint8_t*>(image.data()), static_cast<uint32_t>(bytes.size()),
       Judge936(), &proposals);
  return proposals;
}

// Bytes of no text: a table of numbers, small and large.
inline testing_support::Bytes Numbers(uint32_t count) {
  testing_support::Bytes out;
  for (uint32_t i = 0; i < count; ++i) out += testing_support::Le32(i * 2654435761u % 5000);
  return out;
}

}  // namespace scan_test
