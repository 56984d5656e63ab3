/* The wide keystream path of the Trivium core (private to trivium.cpp and its tests).
 *
 * On processors with 256-bit vector funnel shifts the three registers step side by side in the
 * lanes of one vector: the fifteen taps become five instructions, and a step's critical path
 * (a tap, the AND-XOR of the feedback, the XOR with the next register) is about half that of the
 * scalar step. Elsewhere nothing changes: trivium_wide_blocks() returns 0 and the scalar step
 * does all the work. Both paths give the same keystream bit for bit.
 */
#ifndef QUELT_ENCRYPTION_TRIVIUM_WIDE_H
#define QUELT_ENCRYPTION_TRIVIUM_WIDE_H

#include <cstddef>
#include <cstdint>

#include "trivium.h"

namespace quelt::crypto::detail {

/* How many of `blocks` steps the wide path takes (a multiple of its unrolling, the scalar step
 * does the rest); 0 when the processor lacks it, when it is switched off, or for short runs,
 * where loading the vectors costs more than it saves. Any thread. */
std::size_t trivium_wide_blocks(std::size_t blocks);

/* dst = src ^ the keystream of `blocks` steps (a count trivium_wide_blocks() returned), 8 bytes
 * a step (any alignment; src == dst or no overlap); advances r by as many steps. */
void trivium_wide_xor(TriviumRegs& r, const std::uint8_t* src, std::uint8_t* dst,
                      std::size_t blocks);

/* For tests and benchmarks: switches the wide path off (false) or back on where the processor
 * has it. Returns whether the wide path is in use afterwards. Not meant to be flipped while
 * another thread enciphers (either path is correct, so doing so is only a figure's noise). */
bool trivium_use_wide(bool on);

}  // namespace quelt::crypto::detail

#endif
