// Reading of numeric command-line arguments.
#pragma once

#include <cstdint>

// The command number, read like atol: leading white space, an optional sign, decimal digits up to
// the first non-digit; no digits read as 0. Saturates instead of overflowing.
int64_t ParseCommandNumber(const char* text);

// A hexadecimal argument, read like strtol with base 16 (optional sign and 0x prefix), clamped to
// the signed 32-bit range on overflow, then taken as an unsigned 32-bit quantity: "-1" gives
// FFFFFFFF while "FFFFFFFF" clamps to 7FFFFFFF. A null text reads as 0.
uint32_t ParseHexArgument(const char* text);

// True when ParseHexArgument reads the whole text as a number: at least one hexadecimal digit,
// and nothing left over behind the digits.
bool IsHexArgument(const char* text);
