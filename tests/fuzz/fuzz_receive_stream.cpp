// The receive path fed an arbitrary byte stream: headers, routing, error reports, upstream
// routing, flushes and the decoded-message queue, through a backend that replays the input.
#include <libconfig.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "quelt/quelt.h"

namespace {
struct Feed {
    std::mutex lock;
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t offset = 0;
};
Feed g_feed;

quelt_status feed_open(quelt_domain*) {
    return E_QUELT_OK;
}
quelt_status feed_close(quelt_domain*) {
    return E_QUELT_OK;
}
quelt_status feed_write(quelt_domain*, const quelt_msg*, uint32_t) {
    return E_QUELT_OK;
}

// Hands out the input's whole words; the end of the input is the end of the link.
quelt_status feed_read(quelt_domain*, quelt_msg* buffer, uint32_t* count) {
    std::lock_guard<std::mutex> lock(g_feed.lock);
    size_t words = (g_feed.size - g_feed.offset) / 8;
    if (words == 0) return E_QUELT_BACKEND_READ_FAILED;
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(words, *count));
    std::memcpy(buffer, g_feed.data + g_feed.offset, n * 8);
    g_feed.offset += n * 8;
    *count = n;
    return E_QUELT_OK;
}

int quiet(int, const char*, ...) {
    return 0;
}

bool register_feed() {
    quelt_backend b{};
    b.name = const_cast<char*>("fuzz_feed");
    b.open = feed_open;
    b.read = feed_read;
    b.write = feed_write;
    b.close = feed_close;
    quelt_set_message_handler(quiet);
    return quelt_backend_register_global(&b) == E_QUELT_OK;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool registered = register_feed();
    if (!registered) return 0;
    {
        std::lock_guard<std::mutex> lock(g_feed.lock);
        g_feed.data = data;
        g_feed.size = size;
        g_feed.offset = 0;
    }
    config_t config;
    config_init(&config);
    config_read_string(&config, "backend = \"fuzz_feed\";");
    quelt_domain* d = nullptr;
    if (quelt_open_by_config_handle(&d, &config) == E_QUELT_OK) {
        quelt_fifo* ring = quelt_fifo_create();
        quelt_fifo_init(ring, 6);
        const quelt_addr_t source[QUELT_ADDR_SIZE] = {1, 1};
        quelt_register_upstream_fifo_ex(d, source, 0x22, 0x23, ring, false);
        // Take messages from a few addresses until the thread stops at the end of the input. A
        // message from elsewhere stays at the head of the queue; the close still ends the thread
        // that waits behind it, which is part of what this exercises.
        const quelt_addr_t addrs[3][QUELT_ADDR_SIZE] = {{0}, {1, 1}, {2, 1, 0}};
        quelt_msg buffer[64];
        for (int i = 0; i < 64; ++i)
            if (quelt_read_timeout(d, addrs[i % 3], buffer, 64, 20) != E_QUELT_OK &&
                quelt_domain_thread_status(d) != E_QUELT_OK)
                break;
        quelt_close(&d);
        quelt_fifo_destroy(ring);
        quelt_fifo_free(ring);
    }
    config_destroy(&config);
    return 0;
}
