// VCDIFF (RFC 3284) binary deltas: the patches players apply to their copy of a game file, with
// this program or any VCDIFF (xdelta) tool.
//
// Integers are unsigned, base 128, most significant group first; every byte but the last has
// its high bit set: 0x81 0x00 is 128. Nothing else in the file has a byte order but Adler-32
// (big-endian).
//
// File: a header, then windows one after another to the end of the file.
//   D6 C3 C4 00 | Hdr_Indicator (1) | [0x01: compressor id (1)] | [0x02: code table length,
//   code table] | [0x04: application header length, application header]
// Written here: D6 C3 C4 00 00. Read: 0x04 (file names some encoders write) is skipped; 0x01
// (secondary compression) and 0x02 (a code table of the delta's own) are refused.
//
// Window:
//   Win_Indicator (1): 0x01 VCD_SOURCE or 0x02 VCD_TARGET (not both), 0x04 an Adler-32 follows
//   | [segment length | segment position] (0x01: a range of the source; 0x02: of the target
//   decoded by the windows before) | delta length (the bytes from the next field to the end of
//   the window) | target window size | Delta_Indicator (1, 0: no section is compressed)
//   | data length | instructions length | addresses length | [Adler-32 (4) of the target
//   window] | data section | instructions section | addresses section
// U, the string a COPY reads from, is the segment followed by the target window as far as it is
// decoded; `here` is the segment length plus the bytes of this window decoded so far.
//
// Instructions: each byte of the instructions section is a code of the default code table,
// which stands for one instruction or two; a size the table gives as 0 is an integer that
// follows the code (for two: the first's, then the second's).
//   ADD n: the next n bytes of the data section. RUN n: one byte of the data section, n times.
//   COPY n from address a (of U): may overlap the bytes it is producing (read one by one).
// Default code table, by code:
//   0 RUN size 0 | 1..18 ADD size 0, 1..17 | 19..162 COPY mode 0..8, 16 each: size 0, 4..18
//   | 163..234 ADD 1..4 + COPY 4..6, modes 0..5 (mode outermost, COPY size innermost)
//   | 235..246 ADD 1..4 + COPY 4, modes 6..8 | 247..255 COPY 4 + ADD 1, modes 0..8
// Addresses (a cache reset at every window: near[4] and same[768] all 0, next slot 0):
//   mode 0 an integer | 1 here - an integer | 2..5 near[mode - 2] + an integer
//   | 6..8 same[(mode - 6) * 256 + one byte]
//   after every COPY: near[next] = a, next = (next + 1) mod 4, same[a mod 768] = a.
//
// The encoder writes one window for each 8 MiB of the target (encoded on several threads), each
// with the source range its COPYs read as its segment, an Adler-32 of the window (xdelta tools
// check it, so a patch applied to another version of the file fails there instead of writing
// wrong bytes) and the table's compact codes and address modes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vcdiff {

// A whole VCDIFF file (header "D6 C3 C4 00 00", no secondary compression, no custom code table)
// that decodes source into target. False only when memory cannot be had.
bool Encode(std::span<const uint8_t> source, std::span<const uint8_t> target,
            std::vector<uint8_t>* delta);

// Decodes a whole VCDIFF file against source. False with a plain-English reason for anything
// hostile or unsupported (secondary compression, custom code table, a COPY outside its segment,
// sizes that do not add up, a truncated file, an Adler-32 that does not match). A target is at
// most 4 GiB - 1 bytes, as the files it patches are.
bool Decode(std::span<const uint8_t> source, std::span<const uint8_t> delta,
            std::vector<uint8_t>* target, std::string* reason);
// The same with a bound of one's own on the target's size (the size the patch's manifest names,
// say), refused before memory is taken for more.
bool Decode(std::span<const uint8_t> source, std::span<const uint8_t> delta,
            std::vector<uint8_t>* target, std::string* reason, uint64_t maxTargetSize);

}  // namespace vcdiff
