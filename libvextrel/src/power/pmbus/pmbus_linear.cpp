// PMBus number formats: LINEAR16 with the exponent the modules use, and LINEAR11.
#include <cmath>

#include "vextrel/pmbus.h"

namespace {

constexpr double kLinear16Scale = 4096.0;  // 2^12

// Sign-extends the low `bits` bits of `raw`.
int sign_extend(unsigned raw, unsigned bits) {
    const unsigned sign = 1u << (bits - 1);
    raw &= (1u << bits) - 1;
    return static_cast<int>(raw ^ sign) - static_cast<int>(sign);
}

}  // namespace

extern "C" {

double pmbus_linear16_to_value(uint16_t raw) {
    return raw / kLinear16Scale;
}

uint16_t pmbus_value_to_linear16(double value) {
    const double scaled = value * kLinear16Scale;
    if (!(scaled > 0)) return 0;  // negative or NaN
    if (scaled >= 65535.0) return 0xFFFF;
    return static_cast<uint16_t>(scaled);
}

double pmbus_linear11_to_value(uint16_t raw) {
    return std::ldexp(sign_extend(raw, 11), sign_extend(raw >> 11, 5));
}

}  // extern "C"
