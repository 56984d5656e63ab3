// Taking apart a routed message received from a link.
#include "core/log_internal.h"
#include "quelt/msg.h"
#include "quelt/status.h"

// Walks the leading route headers, each adding its parameter as one address level, until the first
// other header, which becomes the message. `addr` needs room for the count in addr[0] plus up to
// QUELT_ADDR_MAX_LEVELS levels.
extern "C" quelt_status quelt_message_parse(const quelt_msg* w, uint32_t count, quelt_addr_t* addr,
                                            const quelt_msg** msg, uint32_t* msg_words) {
    QLOG_INFO(QUELT_DEBUG_CORE, "called (%d words of message to parse) ...\n", count);
    addr[0] = 0;
    uint32_t k = 0;
    uint32_t remaining = count;
    for (;;) {
        if (k >= count || !quelt_header_is_valid(w[k])) {
            QLOG_ERROR("invalid header detected!\n");
            return E_QUELT_MSG_INVALID;
        }
        *msg_words = quelt_header_get_length(&w[k]) + 1u;
        // Each header, route ones included, must claim every word left: with 3 words, a route
        // header needs length 2 and the next header length 1.
        if (remaining != *msg_words) {
            QLOG_ERROR("payload length mismatch!\n");
            return E_QUELT_MSG_INVALID;
        }
        if (quelt_header_get_cmd(&w[k]) != QUELT_CMD_ROUTE) {
            *msg = &w[k];
            return E_QUELT_OK;
        }
        uint8_t port = quelt_header_get_param(&w[k]);
        QLOG_INFO(QUELT_DEBUG_CORE, "node address is 0x%02x\n", port);
        // An address holds at most 127 levels; a deeper path cannot name a real module.
        if (addr[0] >= QUELT_ADDR_MAX_LEVELS) {
            QLOG_ERROR("more than %d routing levels!\n", QUELT_ADDR_MAX_LEVELS);
            return E_QUELT_MSG_INVALID;
        }
        // addr[0] counts the levels, so the port goes just after the last one.
        addr[++addr[0]] = port;
        ++k;
        --remaining;
    }
}
