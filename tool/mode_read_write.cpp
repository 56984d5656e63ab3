// RD and WR modes: one acknowledged register write, or a range of register reads.
#include "modes.h"
#include "operands.h"
#include "quelt/regif.h"
#include "tool_output.h"
#include "vextrel/errors.h"

namespace {
// Bit 63 is the sign, bits 0-62 the magnitude with 16 fractional bits.
void print_fixed_point(uint64_t value) {
    say("%s", (value >> 63) ? "-" : "+");
    say("%8.8f", static_cast<double>(value & 0x7FFFFFFFFFFFFFFFull) / 65536.0);
}
}  // namespace

quelt_status report_failure(quelt_status status) {
    say("ERROR: %s\n", vextrel_error_name(status));
    return status;
}

quelt_status run_write(quelt_module* user, const char* reg_text, const char* value_text) {
    uint64_t reg = 0, value = 0;
    if (!parse_hex(reg_text, kMaxRegister, &reg) || !parse_hex(value_text, kMaxValue, &value))
        return report_failure(E_QUELT_WRONG_PARAMETER);
    const uint32_t word = static_cast<uint32_t>(value);
    quelt_status s = quelt_regif_write_32(user, static_cast<uint16_t>(reg), 1, &word);
    return s == E_QUELT_OK ? s : report_failure(s);
}

quelt_status run_read(quelt_module* user, const char* first_text, const char* last_text) {
    uint64_t first = 0, last = 0;
    if (!parse_hex(first_text, kMaxRegister, &first) || !parse_hex(last_text, kMaxRegister, &last))
        return report_failure(E_QUELT_WRONG_PARAMETER);
    say("Reading regs\n");
    // Both ends lie in 0..0xFFFF, so the counter never wraps and every range ends.
    for (uint64_t reg = first; reg <= last; ++reg) {
        uint64_t value = 0;
        quelt_status s = quelt_regif_read_64(user, static_cast<uint16_t>(reg), 1, &value);
        if (s != E_QUELT_OK) return report_failure(s);
        if (reg == 6 || reg == 8 || reg == 10) print_fixed_point(value);
        say("\n");
    }
    return E_QUELT_OK;
}
