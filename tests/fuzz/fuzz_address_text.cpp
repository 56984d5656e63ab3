// Address text: any text parses to an address of at most 127 levels whose printed form parses
// back to the same address.
#include <cstdlib>
#include <string>

#include "quelt/msg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    quelt_addr_t parsed[QUELT_ADDR_SIZE];
    quelt_addr_copy(parsed, quelt_addr_from_string(text.c_str()));
    if (quelt_addr_depth(parsed) > QUELT_ADDR_MAX_LEVELS) std::abort();
    std::string printed = quelt_addr_to_string(parsed);
    if (quelt_addr_depth(parsed) == 0) return 0;
    if (quelt_addr_compare(quelt_addr_from_string(printed.c_str()), parsed) != 0) std::abort();
    return 0;
}
