// Operand parsing and progress arithmetic of the tool.
#include "operands.h"

#include <cerrno>
#include <cstdlib>

bool parse_hex(const char* text, uint64_t max, uint64_t* value) {
    errno = 0;
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text, &end, 16);
    if (errno == ERANGE || parsed > max) return false;
    // strtoull accepts a leading minus and negates: "-1" is no small number.
    for (const char* p = text; p != end; ++p)
        if (*p == '-' && parsed != 0) return false;
    *value = parsed;
    return true;
}

int32_t fill_percent(int32_t level) {
    return static_cast<int32_t>(int64_t{level} * 100 / 32768);
}
