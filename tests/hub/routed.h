// Routed requests as a program's transport writes them.
#ifndef TESTS_HUB_ROUTED_H
#define TESTS_HUB_ROUTED_H

#include <cstdint>
#include <vector>

#include "quelt/msg.h"

namespace hub {
// `inner` (header and payload) routed to `to`, as a program's transport writes it.
inline std::vector<uint64_t> routed(const char* to, const std::vector<uint64_t>& inner) {
    std::vector<uint64_t> w;
    const quelt_addr_t* a = quelt_addr_from_string(to);
    const uint16_t levels = a[0];
    for (uint16_t i = 0; i < levels; ++i)
        w.push_back(quelt_header_create(4, a[1 + i], inner.size() + levels - i - 1, 0));
    w.insert(w.end(), inner.begin(), inner.end());
    return w;
}

// A read with one word of payload.
inline std::vector<uint64_t> routed_read(const char* to, uint64_t payload = 0x10006) {
    return routed(to, {quelt_header_create(0x20, 0, 1, 0), payload});
}
}  // namespace hub

#endif
