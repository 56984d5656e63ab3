// Process-wide message handler and debug flag word.
#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "core/log_internal.h"

namespace {
// The handler type carries a format attribute, which a template argument drops; the atomic holds
// the same pointer under its plain type.
using PlainHandler = int (*)(int, const char*, ...);
std::atomic<PlainHandler> g_handler{quelt_default_message_handler};
}  // namespace

namespace quelt {
std::atomic<uint32_t> g_debug_flags{0};

quelt_message_handler current_handler() {
    return g_handler.load(std::memory_order_acquire);
}
}  // namespace quelt

extern "C" {

int quelt_default_message_handler(int, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vfprintf(stderr, format, args);
    va_end(args);
    return n;
}

quelt_status quelt_set_message_handler(quelt_message_handler handler) {
    g_handler.store(handler ? handler : quelt_default_message_handler, std::memory_order_release);
    return 0;
}

uint32_t quelt_get_debug_flags(void) {
    return quelt::debug_flags();
}

void quelt_set_debug_flags(uint32_t flags) {
    quelt::g_debug_flags.store(flags, std::memory_order_relaxed);
}
}
