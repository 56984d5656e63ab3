// Upstream interface client: settings, start and stop, and the host ring the receive thread fills
// with the module's data messages.
#include "quelt/upstreamif.h"

#include <new>

#include "core/fifo_internal.h"
#include "modules/client_log.h"
#include "modules/module_checks.h"
#include "modules/module_io.h"
#include "quelt/domain.h"
#include "quelt/msg.h"
#include "quelt/status.h"

// The handle one init call creates and destroy frees. It owns the host ring that the domain fills
// once it is registered.
struct quelt_upstreamif {
    quelt_module* module = nullptr;
    // Set from the module's settings at the end of init and 0 before. It decides whether credits
    // are sent.
    uint32_t version = 0;
    // The ring's size in words, 2^exp. It is 0 for exp of 32 or more, where the shift would go
    // past 32 bits.
    uint32_t fifo_size = 0;
    uint16_t max_message_size = 0;
    uint16_t min_message_size = 0;
    bool blocking = false;
    // Words read since the last credit. Start resets it, and so does every credit sent.
    uint32_t consumed = 0;
    quelt_fifo fifo;
};

namespace {
const char* where(const quelt_upstreamif* h) {
    return quelt_addr_to_string(h->module->address);
}

// `answered`: the module answers the message, and the caller reads that answer next.
quelt_status send(quelt_module* m, uint8_t cmd, const uint64_t* word, bool answered = false) {
    // The payload length is 1 when a word is given and 0 otherwise; the second word is then 0 and
    // not counted.
    const quelt_msg msg[2] = {quelt_header_create(cmd, 0, word ? 1 : 0, 0), word ? *word : 0};
    // Only answered messages go through quelt::write_request, the counterpart of
    // quelt::read_answer in get_settings. Other messages are plain writes.
    return answered ? quelt::write_request(m, msg) : quelt_write(m->domain, m->address, msg);
}

// Bit 0 enables, bits 8–23 hold max, bits 24–39 hold min, and bit 40 holds blocking. Example: max
// 256, min 1, blocking gives 0x10001010001.
uint64_t control_word(const quelt_upstreamif* h) {
    return 1u | (uint64_t{h->max_message_size} << 8) | (uint64_t{h->min_message_size} << 24) |
           (uint64_t{h->blocking} << 40);
}

bool credits_used(const quelt_upstreamif* h) {
    // Credits are used only by versions 3 and 4; init accepts versions 1 to 4.
    return h->version > 2;
}

quelt_status send_credit(quelt_upstreamif* h, uint32_t words, const char* caller) {
    // The credit tells the module how many more words it may send. No answer is awaited.
    const uint64_t credit = words;
    quelt_status s = send(h->module, QUELT_UPSTREAMIF_CMD_CREDIT, &credit);
    if (s != E_QUELT_OK) QLOG_ERROR_AS(caller, "quelt_write failed with code %d\n", s);
    return s;
}

quelt_status check_sizes(uint16_t max, uint16_t min, const char* caller) {
    // Min is checked before max, and both must lie in 1..QUELT_UPSTREAMIF_MAX_MESSAGE_SIZE. An
    // equal max and min is allowed.
    if (min < 1 || min > QUELT_UPSTREAMIF_MAX_MESSAGE_SIZE) {
        QLOG_ERROR_AS(caller, "parameter quelt_min_message_size has invalid value: %d\n", min);
        return E_QUELT_WRONG_PARAMETER;
    }
    if (max < 1 || max > QUELT_UPSTREAMIF_MAX_MESSAGE_SIZE) {
        QLOG_ERROR_AS(caller, "parameter quelt_max_message_size has invalid value: %d\n", max);
        return E_QUELT_WRONG_PARAMETER;
    }
    if (max < min) {
        QLOG_ERROR_AS(caller,
                      "parameter quelt_max_message_size cannot be smaller than "
                      "quelt_min_message_size\n");
        return E_QUELT_WRONG_PARAMETER;
    }
    return E_QUELT_OK;
}

// Decodes the settings word: enable in bit 0, version in bits 1–4, max in bits 8–23, min in bits
// 24–39 and the hardware fifo exponent from bit 40 up.
void log_settings(const quelt_module* m, uint64_t w) {
    const char* at = quelt_addr_to_string(m->address);
    const char* fn = "quelt_upstreamif_get_settings";
    QLOG_INFO_AS(QUELT_DEBUG_UPSTREAM, fn,
                 "@ %s:    answer received with the current module settings:\n", at);
    QLOG_INFO_AS(QUELT_DEBUG_UPSTREAM, fn, "@ %s:    data transfer is %s\n", at,
                 (w & 1) ? "enabled" : "disabled");
    QLOG_INFO_AS(QUELT_DEBUG_UPSTREAM, fn, "@ %s:    module version is %d\n", at,
                 static_cast<int>((w >> 1) & 0xF));
    QLOG_INFO_AS(QUELT_DEBUG_UPSTREAM, fn, "@ %s:    max. message size is %d\n", at,
                 static_cast<int>((w >> 8) & 0xFFFF));
    QLOG_INFO_AS(QUELT_DEBUG_UPSTREAM, fn, "@ %s:    min. message size is %d\n", at,
                 static_cast<int>((w >> 24) & 0xFFFF));
    QLOG_INFO_AS(QUELT_DEBUG_UPSTREAM, fn, "@ %s:    hardware fifo size is 2^%d words\n", at,
                 static_cast<int>(w >> 40));
}

// Releases what a failed init or a destroy set up, in the reverse order of the init.
void tear_down(quelt_upstreamif* h, bool registered) {
    // Unregistering first means the domain no longer points at the ring when it is destroyed.
    // `registered` is false when registration itself failed.
    if (registered)
        quelt_unregister_upstream_fifo(h->module->domain, h->module->address,
                                       QUELT_UPSTREAMIF_CMD_DATA);
    quelt_fifo_destroy(&h->fifo);
    delete h;
}

quelt_status make_handle(quelt_module* m, uint16_t max, uint16_t min, uint32_t exp, bool blocking,
                         quelt_upstreamif** out) {
    const char* at = quelt_addr_to_string(m->address);
    // With nothrow new, a failed allocation returns an error code instead of throwing through the
    // C interface.
    auto* h = new (std::nothrow) quelt_upstreamif();
    if (h == nullptr) return E_QUELT_OUT_OF_MEM;
    h->module = m;
    h->max_message_size = max;
    h->min_message_size = min;
    h->blocking = blocking;
    h->fifo_size = exp < 32 ? 1u << exp : 0;
    QLOG_INFO_AS(QUELT_DEBUG_UPSTREAM, "quelt_upstreamif_init_ex",
                 "@ %s: handle created and initializes\n", at);
    QLOG_INFO_AS(QUELT_DEBUG_UPSTREAM, "quelt_upstreamif_init_ex", "@ %s: FIFO created\n", at);
    // On a failed ring init the handle is deleted without quelt_fifo_destroy, since the ring was
    // never set up.
    if (quelt_status s = quelt_fifo_init(&h->fifo, exp); s != E_QUELT_OK) {
        QLOG_ERROR_AS("quelt_upstreamif_init_ex", "quelt_fifo_init() failed with %s\n",
                      quelt_status_name(s));
        delete h;
        return s;
    }
    *out = h;
    return E_QUELT_OK;
}
}  // namespace

extern "C" {

quelt_status quelt_upstreamif_get_settings(quelt_module* m, uint8_t* version, uint16_t* max,
                                           uint16_t* min, uint32_t* fifo_exp, uint8_t* enabled) {
    // Every output pointer is optional, and null ones are skipped. Init asks only for the version,
    // and stop only for the enable bit.
    if (quelt_status s = quelt::check_handle(m, __func__); s != E_QUELT_OK) return s;
    const char* at = quelt_addr_to_string(m->address);
    QLOG_INFO(QUELT_DEBUG_UPSTREAM, "@ %s: sending message to receive actual settings\n", at);
    quelt_status s = send(m, QUELT_UPSTREAMIF_CMD_SETTINGS, nullptr, true);
    if (s != E_QUELT_OK) {
        QLOG_ERROR("quelt_write (read cmd) failed with code %d\n", s);
        return s;
    }
    QLOG_INFO(QUELT_DEBUG_UPSTREAM, "@ %s: receiving answer\n", at);
    quelt_msg answer[2] = {};
    s = quelt::read_answer(m, answer, 2, QUELT_MODULE_ANSWER_TIMEOUT_MS);
    if (s != E_QUELT_OK) {
        QLOG_ERROR("quelt_read (data) failed with code %d\n", s);
        return s;
    }
    // An answer without payload leaves the word cleared: version 0, which init refuses.
    const uint64_t w = quelt_header_get_length(answer) >= 1 ? answer[1] : 0;
    if (version) *version = static_cast<uint8_t>((w >> 1) & 0xF);
    // The 16-bit casts drop the fields above, so max keeps bits 8–23 and min bits 24–39.
    if (max) *max = static_cast<uint16_t>(w >> 8);
    if (min) *min = static_cast<uint16_t>(w >> 24);
    if (fifo_exp) *fifo_exp = static_cast<uint32_t>(w >> 40);
    if (enabled) *enabled = w & 1;
    log_settings(m, w);
    return E_QUELT_OK;
}

quelt_status quelt_upstreamif_init_ex(quelt_module* m, uint16_t max, uint16_t min, uint32_t exp,
                                      quelt_upstreamif** handle, bool blocking) {
    // Clearing `*handle` first means the caller sees null after any failure, once the handle
    // pointer itself is known to be non-null.
    if (handle) *handle = nullptr;
    if (quelt_status s = quelt::check_handle(m, __func__); s != E_QUELT_OK) return s;
    const char* at = quelt_addr_to_string(m->address);
    QLOG_INFO(QUELT_DEBUG_UPSTREAM, "@ %s\n", at);
    if (handle == nullptr) return E_QUELT_WRONG_PARAMETER;
    if (quelt_status s = check_sizes(max, min, __func__); s != E_QUELT_OK) return s;
    QLOG_INFO(QUELT_DEBUG_UPSTREAM, "@ %s: quelt_max_message_size=0x%04x\n", at, max);
    QLOG_INFO(QUELT_DEBUG_UPSTREAM, "@ %s: quelt_min_message_size=0x%04x\n", at, min);
    QLOG_INFO(QUELT_DEBUG_UPSTREAM, "@ %s: buffer_size_exp=%d\n", at, exp);
    QLOG_INFO(QUELT_DEBUG_UPSTREAM, "@ %s: blocking=%s\n", at, blocking ? "true" : "false");
    quelt_upstreamif* h = nullptr;
    if (quelt_status s = make_handle(m, max, min, exp, blocking, &h); s != E_QUELT_OK) return s;
    QLOG_INFO(QUELT_DEBUG_UPSTREAM, "@ %s: FIFO registered\n", at);
    // The ring is registered before the settings are asked for, so any failure from here on must
    // unregister it in tear_down.
    quelt_status s =
        quelt_register_upstream_fifo_with_flush(m->domain, m->address, QUELT_UPSTREAMIF_CMD_DATA,
                                                QUELT_UPSTREAMIF_CMD_FLUSH, &h->fifo, blocking);
    if (s != E_QUELT_OK) {
        QLOG_ERROR("quelt_register_upstream_fifo_with_flush() failed with %s\n",
                   quelt_status_name(s));
        tear_down(h, false);
        return s;
    }
    uint8_t version = 0;
    s = quelt_upstreamif_get_settings(m, &version, nullptr, nullptr, nullptr, nullptr);
    // Versions 1 to 4 are accepted. A failed settings query also tears the handle down, with its
    // own status.
    if (s == E_QUELT_OK && (version == 0 || version > 4)) {
        QLOG_ERROR("The upstreamif module has a version of %d which is not supported\n", version);
        s = E_QUELT_MODULE_INVALID;
    }
    if (s != E_QUELT_OK) {
        tear_down(h, true);
        return s;
    }
    // The version and the handle reach the caller only when every step succeeded.
    h->version = version;
    *handle = h;
    return E_QUELT_OK;
}

quelt_status quelt_upstreamif_init(quelt_module* m, uint16_t max, uint16_t min, uint32_t exp,
                                   quelt_upstreamif** handle) {
    // The plain init always uses blocking mode.
    return quelt_upstreamif_init_ex(m, max, min, exp, handle, true);
}

quelt_status quelt_upstreamif_start(quelt_upstreamif* h) {
    if (h == nullptr) return E_QUELT_MODULE_INVALID;
    if (quelt_status s = quelt::check_handle(h->module, __func__); s != E_QUELT_OK) return s;
    QLOG_INFO(QUELT_DEBUG_UPSTREAM, "@ %s\n", where(h));
    // The ring is emptied and the consumed count reset before the module is enabled, so no data
    // from an earlier run is mixed in.
    quelt_fifo_reset(&h->fifo);
    h->consumed = 0;
    const uint64_t control = control_word(h);
    QLOG_INFO(QUELT_DEBUG_UPSTREAM, "@ %s: sending message 0x%08lx to module\n", where(h),
              static_cast<unsigned long>(control & 0xFFFFFFFFu));
    quelt_status s = send(h->module, QUELT_UPSTREAMIF_CMD_CONTROL, &control);
    if (s != E_QUELT_OK) {
        QLOG_ERROR("quelt_write failed with code %d\n", s);
        return s;
    }
    QLOG_INFO(QUELT_DEBUG_UPSTREAM,
              "@ %s: data transfer enabled with message size of max=%d, min=%d\n", where(h),
              h->max_message_size, h->min_message_size);
    // The ring holds one word less than its size: a credit of the full size would let the
    // module send a word the ring cannot take, and the receive thread would wait on it.
    if (credits_used(h)) return send_credit(h, h->fifo_size - 1, __func__);
    return E_QUELT_OK;
}

// Sends control word 0, which clears the enable bit. It skips the module check because the error
// path of get_data_ex calls it and ignores its result.
quelt_status quelt_upstreamif_stop_ex(quelt_upstreamif* h) {
    if (h == nullptr) return E_QUELT_MODULE_INVALID;
    const uint64_t stop = 0;
    QLOG_INFO(QUELT_DEBUG_UPSTREAM, "@ %s: sending message 0x%08lx to stop data transfer\n",
              where(h), 0ul);
    quelt_status s = send(h->module, QUELT_UPSTREAMIF_CMD_CONTROL, &stop);
    if (s != E_QUELT_OK) QLOG_ERROR("quelt_write (read cmd) failed with code %d\n", s);
    return s;
}

quelt_status quelt_upstreamif_stop(quelt_upstreamif* h) {
    if (h == nullptr) return E_QUELT_MODULE_INVALID;
    if (quelt_status s = quelt::check_handle(h->module, __func__); s != E_QUELT_OK) return s;
    // Stop succeeds only when the settings read back afterwards show the enable bit clear. The
    // ring is reset only then.
    if (quelt_status s = quelt_upstreamif_stop_ex(h); s != E_QUELT_OK) {
        QLOG_ERROR("quelt_upstreamif_stop_ex failed with code %d\n", s);
        return s;
    }
    uint8_t enabled = 0;
    quelt_status s =
        quelt_upstreamif_get_settings(h->module, nullptr, nullptr, nullptr, nullptr, &enabled);
    if (s != E_QUELT_OK) return s;
    if (enabled) {
        QLOG_ERROR("failed to stop upstream data interface: interface is still enabled\n");
        return E_QUELT_INTERNAL_ERROR;
    }
    quelt_fifo_reset(&h->fifo);
    return E_QUELT_OK;
}

quelt_status quelt_upstreamif_get_data_ex(quelt_upstreamif* h, quelt_msg* buffer, uint32_t* count,
                                          bool ignore_overflow, bool honour_flush,
                                          uint32_t timeout_ms) {
    if (h == nullptr) return E_QUELT_MODULE_INVALID;
    // The buffer may be null only when the requested count is 0.
    if (count == nullptr || (buffer == nullptr && *count > 0)) return E_QUELT_WRONG_PARAMETER;
    QLOG_INFO(QUELT_DEBUG_UPSTREAM, "@ %s: reading data from fifo (%d words)\n", where(h), *count);
    // The flush-aware read is the only one that can return E_QUELT_FIFO_FLUSH.
    quelt_status s = honour_flush ? quelt_fifo_read_flush(&h->fifo, buffer, count, timeout_ms)
                                  : quelt_fifo_read(&h->fifo, buffer, count, timeout_ms);
    // The ring reports an overflow before reading anything and leaves the count as asked.
    if (s == E_QUELT_FIFO_OVERFLOW) *count = 0;
    // A timeout, a flush and an ignored overflow count as normal outcomes. Any other status stops
    // the module and is returned unchanged.
    const bool normal = s == E_QUELT_OK || s == E_QUELT_TIMEOUT || s == E_QUELT_FIFO_FLUSH ||
                        (s == E_QUELT_FIFO_OVERFLOW && ignore_overflow);
    if (!normal) {
        QLOG_ERROR("quelt_fifo_read() failed with %s\n", quelt_status_name(s));
        QLOG_INFO(QUELT_DEBUG_UPSTREAM, "@ %s: trying to stop upstream interface\n", where(h));
        quelt_upstreamif_stop_ex(h);
        return s;
    }
    QLOG_INFO(QUELT_DEBUG_UPSTREAM, "@ %s: reading data from fifo done\n", where(h));
    // Credits are returned only by a credit-using version in blocking mode. Otherwise the read's
    // status comes back directly.
    if (!credits_used(h) || !h->blocking) return s;
    h->consumed += *count;
    QLOG_INFO(QUELT_DEBUG_UPSTREAM, "bytes read: %d \t fifo count: %d \t min_message_size: %d\n",
              *count, h->consumed, h->min_message_size);
    // Example: with min 16, a read of 10 words leaves consumed at 10 and sends nothing. A next
    // read of 8 brings it to 18, so a credit of 18 is sent and consumed goes back to 0.
    if (h->consumed < h->min_message_size) return s;
    QLOG_INFO(QUELT_DEBUG_UPSTREAM, "Send the number of received messages to the HDL module.\n");
    // On a failed credit, consumed is kept, so the next read adds to it and a larger credit is
    // tried. The credit's status replaces the read's.
    if (quelt_status c = send_credit(h, h->consumed, __func__); c != E_QUELT_OK) return c;
    h->consumed = 0;
    return s;
}

quelt_status quelt_upstreamif_get_data(quelt_upstreamif* h, quelt_msg* buffer, uint32_t* count) {
    // Reads without ignoring overflow, honouring flushes, with a timeout of 0.
    return quelt_upstreamif_get_data_ex(h, buffer, count, false, true, 0);
}

quelt_status quelt_upstreamif_destroy(quelt_upstreamif** handle) {
    // A null pointer or a null handle is accepted and nothing is done. Destroy does not stop the
    // module's transfer.
    if (handle == nullptr || *handle == nullptr) return E_QUELT_OK;
    quelt_upstreamif* h = *handle;
    QLOG_INFO(QUELT_DEBUG_UPSTREAM, "@ %s\n", where(h));
    QLOG_INFO(QUELT_DEBUG_UPSTREAM, "@ %s: FIFO unregistered\n", where(h));
    QLOG_INFO(QUELT_DEBUG_UPSTREAM, "@ %s: FIFO destroyed\n", where(h));
    tear_down(h, true);
    *handle = nullptr;
    return E_QUELT_OK;
}

uint32_t quelt_upstreamif_version(const quelt_upstreamif* h) {
    // A null handle gives 0, which no initialized handle holds, since init rejects version 0.
    return h ? h->version : 0;
}
}
