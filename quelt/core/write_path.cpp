// The write path: routed framing into the write buffer, and one backend write per commit.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "core/domain_internal.h"
#include "core/hub_hooks.h"
#include "core/log_internal.h"
#include "core/trace.h"
#include "core/write_internal.h"
#include "quelt/msg.h"
#include "quelt/status.h"

namespace {
// The name string decides. On "pcie", payload enqueues do not commit, so several messages can
// gather into one backend write.
bool backend_is_pcie(const quelt_domain* d) {
    const quelt_backend* active = d->backend_manager ? d->backend_manager->active_backend : nullptr;
    return active && active->name && std::strcmp(active->name, "pcie") == 0;
}

// Commits what is buffered when adding `words` would pass QUELT_WRITE_BUFFER_WORDS, so the new
// words can then be placed at write_fill.
quelt_status make_room(quelt_domain* d, uint32_t words) {
    if (d->write_fill + words > QUELT_WRITE_BUFFER_WORDS) return quelt_write_commit(d);
    return E_QUELT_OK;
}
}  // namespace

extern "C" {

// Exposes the write mutex so a caller can enqueue header, payload and commit as one unit.
// std::mutex is not recursive, so quelt_write and write_message must not be called while it is
// held.
void quelt_write_lock(quelt_domain* domain) {
    domain->write_lock.lock();
}

void quelt_write_unlock(quelt_domain* domain) {
    domain->write_lock.unlock();
}

quelt_status quelt_write_enqueue_header(quelt_domain* d, const quelt_addr_t* addr,
                                        quelt_msg header) {
    if (!quelt_header_is_valid(header)) {
        QLOG_ERROR("invalid message header!\n");
        return E_QUELT_MSG_INVALID;
    }
    QLOG_INFO(QUELT_DEBUG_CORE, "called for writing message header to quelt instance %s)...\n",
              quelt_addr_to_string(addr));
    quelt::trace::tx_header(addr, header);
    // Remembered per domain until the next header, so later payload enqueues for this message know
    // whether to withhold their words from the trace.
    d->trace_withhold_payload = quelt::trace::withholds_payload(header);
    uint32_t n = quelt_addr_depth(addr);
    uint16_t length = quelt_header_get_length(&header);
    uint16_t tag = quelt_header_get_tag(&header);
    // The outermost routing header counts every word behind it in 16 bits; a message that does
    // not fit would go out with a wrapped length and derail the receiver's framing.
    if (length + n > 0xFFFFu) {
        QLOG_ERROR("message of %u payload words cannot be routed %u levels deep\n", length, n);
        return E_QUELT_MSG_TOO_LONG;
    }
    // Routing headers and the message header are reserved together, so a commit forced here never
    // splits them.
    if (quelt_status s = make_room(d, n + 1); s != E_QUELT_OK) return s;
    for (uint32_t i = 0; i < n; ++i) {
        // Level i counts everything behind it. For payload length 4 and depth 2, level 0 gets 6
        // (one routing header, the message header and 4 words) and level 1 gets 5.
        uint16_t routed = static_cast<uint16_t>(length + n - i);
        QLOG_INFO(QUELT_DEBUG_CORE, "creating header for address level %d with payload length %d\n",
                  i, routed);
        d->write_buffer[d->write_fill++] =
            quelt_header_create(QUELT_CMD_ROUTE, addr[i + 1], routed, tag);
    }
    d->write_buffer[d->write_fill++] = header;
    return E_QUELT_OK;
}

quelt_status quelt_write_enqueue_payload(quelt_domain* d, const quelt_msg* words, uint16_t count) {
    // Nothing is traced or committed for an empty run, even on backends that commit per payload.
    if (words == nullptr || count == 0) return E_QUELT_OK;
    quelt::trace::words(words, count, d->trace_withhold_payload);
    if (quelt_status s = make_room(d, count); s != E_QUELT_OK) return s;
    std::memcpy(&d->write_buffer[d->write_fill], words, count * sizeof(quelt_msg));
    d->write_fill += count;
    // On backends other than pcie every payload run is committed at once, together with whatever
    // header words are still buffered.
    if (backend_is_pcie(d)) return E_QUELT_OK;
    return quelt_write_commit(d);
}

quelt_status quelt_write_commit(quelt_domain* d) {
    // An empty buffer makes no trace line and no backend call.
    if (d->write_fill == 0) return E_QUELT_OK;
    quelt::trace::commit(d->write_fill);
    quelt_backend* active = d->backend_manager ? d->backend_manager->active_backend : nullptr;
    if (active == nullptr || active->write == nullptr) return E_QUELT_BACKEND_WRITE_FAILED;
    quelt_status s = active->write(d, d->write_buffer.data(), d->write_fill);
    // On failure write_fill is kept: the same words go out again with the next commit, and new
    // enqueues append behind them.
    if (s != E_QUELT_OK) return s;
    d->write_fill = 0;
    QLOG_INFO(QUELT_DEBUG_CORE, "... write data committed\n");
    return E_QUELT_OK;
}

quelt_status quelt_write(quelt_domain* d, const quelt_addr_t* addr, const quelt_msg* msg) {
    // `msg` is the header followed by `length` payload words. A zero-length message goes out as
    // header plus commit.
    uint16_t length = quelt_header_get_length(msg);
    std::lock_guard<std::mutex> lock(d->write_lock);
    quelt_status s = quelt_write_enqueue_header(d, addr, msg[0]);
    if (s != E_QUELT_OK) return s;
    if (length > 0 && (s = quelt_write_enqueue_payload(d, msg + 1, length)) != E_QUELT_OK) return s;
    return quelt_write_commit(d);
}
}

namespace quelt {
// The pieces are copied as bytes into the words the header's length announces. Bytes past that
// size are cut off, and any shortfall is zero-filled.
quelt_status write_pieces(quelt_domain* d, const quelt_addr_t* addr, quelt_msg header,
                          const Piece* pieces, size_t count, bool commit) {
    quelt_status s = quelt_write_enqueue_header(d, addr, header);
    if (s != E_QUELT_OK) return s;
    const uint32_t words = quelt_header_get_length(&header);
    // This may commit the header and routing words alone before the payload is placed.
    if ((s = make_room(d, words)) != E_QUELT_OK) return s;
    quelt_msg* start = &d->write_buffer[d->write_fill];
    auto* out = reinterpret_cast<unsigned char*>(start);
    size_t at = 0;
    for (size_t i = 0; i < count && at < words * sizeof(quelt_msg); ++i) {
        const size_t n = std::min(pieces[i].size, words * sizeof(quelt_msg) - at);
        if (pieces[i].bytes)
            std::memcpy(out + at, pieces[i].bytes, n);
        else
            std::memset(out + at, 0, n);
        at += n;
    }
    std::memset(out + at, 0, words * sizeof(quelt_msg) - at);
    // The trace is written after padding, so it shows the words exactly as they will be sent.
    if (words > 0) quelt::trace::words(start, words, d->trace_withhold_payload);
    d->write_fill += words;
    return commit ? quelt_write_commit(d) : E_QUELT_OK;
}

quelt_status write_message(quelt_domain* d, const quelt_addr_t* addr, quelt_msg header,
                           const Piece* pieces, size_t count) {
    std::lock_guard<std::mutex> lock(d->write_lock);
    return write_pieces(d, addr, header, pieces, count, true);
}
}  // namespace quelt

namespace quelt::hub {
// Words already routed by the hub bypass the write buffer and go straight to the backend. The
// write lock keeps them from interleaving with a buffered commit, but words still buffered are not
// sent first.
quelt_status write_routed(quelt_domain* d, const quelt_msg* words, uint32_t count) {
    std::lock_guard<std::mutex> lock(d->write_lock);
    quelt_backend* active = d->backend_manager ? d->backend_manager->active_backend : nullptr;
    if (active == nullptr || active->write == nullptr) return E_QUELT_BACKEND_WRITE_FAILED;
    quelt::trace::commit(count);
    return active->write(d, words, count);
}

void set_tap(quelt_domain* d, const Tap* tap) {
    // The release store pairs with the acquire load in the receive path's dispatch; from then on
    // every parsed message goes to the tap instead of normal routing.
    d->tap.store(tap, std::memory_order_release);
}
}  // namespace quelt::hub
