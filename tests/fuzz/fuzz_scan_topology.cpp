// Topology answers of the system scan: the parser takes exactly the entries a plain walk over
// the answer finds, refuses the same answers and says why, and its entries and the device tests
// on them stay inside the answer.
#include <cstdlib>
#include <vector>

#include "boardio/scan_topology.h"
#include "vextrel/log.h"

namespace {
int g_messages = 0;
int count_messages(int, const char*, ...) {
    ++g_messages;
    return 0;
}

// Every entry is a length byte n >= 2 and n address bytes, all of them inside the answer.
bool reference(const uint8_t* data, size_t size, std::vector<uint32_t>& entries) {
    entries.clear();
    if (size < 2) return false;
    size_t pos = 2;
    for (unsigned left = data[0] + 256u * data[1]; left > 0; --left) {
        if (pos + 1 > size) return false;
        const size_t n = data[pos];
        if (n < 2 || pos + 1 + n > size) return false;
        entries.push_back(static_cast<uint32_t>(pos));
        pos += 1 + n;
    }
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int installed = vextrel_set_message_handler(count_messages);
    (void)installed;
    if (size > UINT32_MAX) return 0;
    g_messages = 0;
    std::vector<uint32_t> entries;
    std::vector<uint32_t> expected;
    const bool ok = scan::parse_topology(data, static_cast<uint32_t>(size), entries);
    if (ok != reference(data, size, expected)) std::abort();
    if (!ok) {
        if (g_messages == 0) std::abort();  // a refusal nobody hears of
        return 0;
    }
    if (entries != expected) std::abort();
    // The device tests read the entry only: the sanitizer sees any read beyond the answer.
    static volatile unsigned sink = 0;
    for (uint32_t at : entries)
        sink = sink + scan::is_prom(data + at) + scan::is_v2_marker(data + at);
    return 0;
}
