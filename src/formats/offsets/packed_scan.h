// Looks for runs of packed strings (offset_text.h, commands 7 and 8) in bytes nobody has
// described: the dense runs of texts, each as START and LENGTH, and whether every string of a
// run begins on a 4-byte boundary of the run (ALIGN).
#pragma once

#include <cstdint>
#include <vector>

#include "formats/layout.h"

// The proposals' values, in the order of the packed layout's keys.
inline constexpr size_t kPackedStartValue = 0;
inline constexpr size_t kPackedLengthValue = 1;
inline constexpr size_t kPackedAlignValue = 2;

// At most this many runs of a file are proposed, the best first.
inline constexpr size_t kPackedRunsProposed = 3;

void ScanPacked(const uint8_t* image, uint32_t size, const TextJudge& judge,
                std::vector<ScanProposal>* proposals);
