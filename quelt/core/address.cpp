// Module addresses and their printable forms.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quelt/msg.h"

namespace {
// Each thread has 40 print buffers, and quelt_addr_to_string hands them out in turn, so one printf
// can show many addresses. A returned string stays valid until 40 more calls on the same thread
// reuse its buffer.
constexpr int kRingSize = 40;
constexpr int kTextSize = 384;

// Per thread, so a receive thread's log lines cannot garble a caller's printed addresses.
thread_local char t_ring[kRingSize][kTextSize];
thread_local int t_ring_index = 0;
// Result of quelt_addr_from_string on this thread; each call overwrites it.
thread_local quelt_addr_t t_parsed[QUELT_ADDR_SIZE];

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One "-"-separated piece of at most two hex digits; -1 when it is not one.
int parse_piece(const char* begin, size_t len) {
    // One port byte takes at most two hex digits: "1f" gives 31, "1g" or "100" gives -1.
    if (len > 2) return -1;
    int value = 0;
    for (size_t i = 0; i < len; ++i) {
        int digit = hex_digit(begin[i]);
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

// Empty pieces are skipped, so "01--0a-" parses to depth 2 with ports 1 and 10. Returns false on a
// bad piece or on more than QUELT_ADDR_MAX_LEVELS pieces.
bool parse_into(const char* text, quelt_addr_t* out) {
    out[0] = 0;
    const char* p = text;
    while (*p) {
        const char* end = std::strchr(p, '-');
        size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (len > 0) {
            int port = parse_piece(p, len);
            // The depth is checked before it is incremented, so out[0] never exceeds
            // QUELT_ADDR_MAX_LEVELS.
            if (port < 0 || out[0] >= QUELT_ADDR_MAX_LEVELS) return false;
            out[++out[0]] = static_cast<quelt_addr_t>(port);
        }
        p += len;
        if (*p == '-') ++p;
    }
    return true;
}
}  // namespace

extern "C" {

uint8_t quelt_addr_depth(const quelt_addr_t* addr) {
    return addr ? addr[0] : 0;
}

quelt_addr_t* quelt_addr_copy(quelt_addr_t* dst, const quelt_addr_t* src) {
    // memmove allows dst and src to overlap; it copies the depth byte plus that many ports.
    std::memmove(dst, src, static_cast<size_t>(src[0]) + 1);
    return dst;
}

quelt_addr_t* quelt_addr_append(quelt_addr_t* addr, const quelt_addr_t* tail) {
    unsigned room = QUELT_ADDR_MAX_LEVELS - addr[0];
    // The tail is cut to the room left: with room 2, a tail of depth 3 adds only its first two
    // ports.
    unsigned n = tail[0] < room ? tail[0] : room;
    std::memmove(addr + 1 + addr[0], tail + 1, n);
    addr[0] = static_cast<quelt_addr_t>(addr[0] + n);
    return addr;
}

int quelt_addr_compare(const quelt_addr_t* a, const quelt_addr_t* b) {
    // A shorter address sorts first whatever its ports; at equal depth the ports decide bytewise.
    if (a[0] != b[0]) return a[0] < b[0] ? -1 : 1;
    int c = std::memcmp(a + 1, b + 1, a[0]);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

quelt_addr_t* quelt_addr_dup(const quelt_addr_t* addr) {
    size_t n = static_cast<size_t>(addr[0]) + 1;
    auto* copy = static_cast<quelt_addr_t*>(std::malloc(n));
    // The caller owns the copy and releases it with free(); the result is null when malloc fails.
    if (copy) std::memcpy(copy, addr, n);
    return copy;
}

const char* quelt_addr_to_string(const quelt_addr_t* addr) {
    t_ring_index = (t_ring_index + 1) % kRingSize;
    char* text = t_ring[t_ring_index];
    unsigned n = addr ? addr[0] : 0;
    if (n > QUELT_ADDR_MAX_LEVELS) n = QUELT_ADDR_MAX_LEVELS;
    if (n == 0) {
        std::snprintf(text, kTextSize, "<root>");
        return text;
    }
    char* p = text;
    // Each piece is at most three characters plus the terminator, hence the size 4: ports 1 and 10
    // print as "01-0a".
    for (unsigned i = 1; i <= n; ++i) p += std::snprintf(p, 4, i == 1 ? "%02x" : "-%02x", addr[i]);
    return text;
}

const quelt_addr_t* quelt_addr_from_string(const char* text) {
    t_parsed[0] = 0;
    // Null text or text of 384 characters or more yields depth 0, the same result as root or a
    // failed parse.
    if (text == nullptr || std::strlen(text) >= kTextSize) return t_parsed;
    if (!parse_into(text, t_parsed)) t_parsed[0] = 0;
    return t_parsed;
}
}
