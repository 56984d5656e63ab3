#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log_macros.h"
#include "quelt/log.h"
#include "vextrel/errors.h"

namespace {

// Process-wide; atomics because the transport's receive threads read them while the
// application may install another handler or change the mask.
// The handler type carries a format attribute, which a template argument drops; the atomic holds
// the same pointer under its plain type.
using PlainHandler = int (*)(int, const char*, ...);
std::atomic<PlainHandler> g_handler{vextrel_default_message_handler};
std::atomic<uint32_t> g_debug_mask{0};

}  // namespace

extern "C" {

int vextrel_default_message_handler(int /*level*/, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = std::vprintf(format, args);
    va_end(args);
    return n;
}

int32_t vextrel_set_message_handler(vextrel_message_handler handler) {
    g_handler.store(handler);
    return E_VEXTREL_OK;
}

vextrel_message_handler vextrel_get_message_handler(void) {
    return g_handler.load();
}

uint32_t vextrel_get_debug_mask(void) {
    return g_debug_mask.load(std::memory_order_relaxed);
}

void vextrel_set_debug_mask(uint32_t mask) {
    g_debug_mask.store(mask, std::memory_order_relaxed);
}

int vextrel_transport_message_shim(int level, const char* format, ...) {
    vextrel_message_handler handler = g_handler.load();
    if (!handler) return 0;
    if (level < VEXTREL_LEVEL_INFO || level > VEXTREL_LEVEL_DEBUG) level = VEXTREL_LEVEL_INFO;
    char* text = nullptr;
    va_list args;
    va_start(args, format);
    int n = vextrel_vformat(&text, format, args);
    va_end(args);
    if (n < 0) return 0;  // the message is lost; there is nobody to tell
    handler(level, "%s", text);
    std::free(text);
    return n;
}

int32_t vextrel_route_transport_messages(void) {
    return quelt_set_message_handler(vextrel_transport_message_shim);
}

const char* vextrel_source_base_name(const char* path) {
    const char* base = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/' || *p == '\\') base = p + 1;
    }
    return base;
}

}  // extern "C"
