// Looks for a slot table (offset_text.h, commands 2 and 6) in bytes nobody has described: the
// stride and start at which the most texts begin, one a slot, up to the end of the file.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/layout.h"

// The proposals' values, in the order of the slot layout's keys.
inline constexpr size_t kSlotsStrideValue = 0;
inline constexpr size_t kSlotsStartValue = 1;

// Strides looked at: a slot holds a text and its zero, and is rarely larger than a sector.
inline constexpr uint32_t kSlotsSmallestStride = 4;
inline constexpr uint32_t kSlotsLargestStride = 0x4000;

void ScanSlots(const uint8_t* image, uint32_t size, const TextJudge& judge,
               std::vector<ScanProposal>* proposals);
