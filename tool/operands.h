// Operand parsing and the arithmetic of the tool's progress lines, kept apart from the modes so
// they can be checked without a system.
#ifndef TOOL_OPERANDS_H
#define TOOL_OPERANDS_H

#include <cstdint>

// Registers are addressed with 16 bits; register values are 32 bits wide.
inline constexpr uint64_t kMaxRegister = 0xFFFF;
inline constexpr uint64_t kMaxValue = 0xFFFFFFFF;

// Unsigned hexadecimal with an optional "0x"; text that is not a number gives 0. False when the
// number is above `max` (or beyond 64 bits, or negative): such an operand would otherwise be cut
// to another register or value than the one asked for.
bool parse_hex(const char* text, uint64_t max, uint64_t* value);

// The share of the full buffer (32,768 samples) that `level` samples are, in whole percent. The
// product is taken in 64 bits: any 32-bit level gives a result that fits 32 bits.
int32_t fill_percent(int32_t level);

#endif
