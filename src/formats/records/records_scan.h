// Looks for a record table (record_layout.h) in bytes nobody has described: a head of 780 bytes,
// then records whose eleven fields begin with texts, or are empty.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/layout.h"

void ScanRecords(const uint8_t* image, uint32_t size, const TextJudge& judge,
                 std::vector<ScanProposal>* proposals);
