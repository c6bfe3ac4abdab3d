// Looks for an STCM script (stcm_text.h) in bytes nobody has described: its magic, then text
// entries whose texts are text of the game's encoding.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/layout.h"

void ScanStcm(const uint8_t* image, uint32_t size, const TextJudge& judge,
              std::vector<ScanProposal>* proposals);
