// Registrations that route streaming messages into word FIFOs.
#include "core/domain_internal.h"
#include "core/fifo_internal.h"
#include "core/hub_hooks.h"
#include "core/log_internal.h"
#include "quelt/msg.h"
#include "quelt/status.h"

namespace {
using Registrations = std::vector<UpstreamRegistration>;

// A linear search keyed on address and data command only. One address can hold several
// registrations, each with a different data command.
Registrations::iterator find(Registrations& regs, const quelt_addr_t* addr, uint8_t data_cmd) {
    for (auto it = regs.begin(); it != regs.end(); ++it)
        if (it->data_cmd == data_cmd && quelt_addr_compare(it->address, addr) == 0) return it;
    return regs.end();
}
}  // namespace

extern "C" {

quelt_status quelt_register_upstream_fifo_ex(quelt_domain* d, const quelt_addr_t* addr,
                                             uint8_t data_cmd, uint8_t flush_cmd, quelt_fifo* fifo,
                                             bool blocking) {
    if (d == nullptr || addr == nullptr || fifo == nullptr) return E_QUELT_WRONG_PARAMETER;
    std::lock_guard<std::mutex> lock(d->state_lock);
    // The flush command is not part of the key. When two registrations share one, the receive path
    // flushes the one registered first.
    if (find(d->upstream_fifos, addr, data_cmd) != d->upstream_fifos.end()) {
        QLOG_ERROR("A upstream fifo is already registered at QUELT address %s\n",
                   quelt_addr_to_string(addr));
        return E_QUELT_WRONG_PARAMETER;
    }
    try {
        // Each registration gets its own cancel token, which stays false until unregistration sets
        // it.
        d->upstream_fifos.push_back({addr, data_cmd, flush_cmd, fifo, blocking,
                                     std::make_shared<std::atomic<bool>>(false)});
        // upstream_count mirrors the vector size. The receive path can then see "none registered"
        // without taking state_lock.
        d->upstream_count.store(d->upstream_fifos.size(), std::memory_order_release);
    } catch (const std::bad_alloc&) {
        return E_QUELT_OUT_OF_MEM;
    }
    // The hub is told while state_lock is still held, after the registration is visible.
    quelt::hub::register_stream(d, addr, data_cmd, flush_cmd);
    return E_QUELT_OK;
}

quelt_status quelt_register_upstream_fifo_with_flush(quelt_domain* d, const quelt_addr_t* addr,
                                                     uint8_t data_cmd, uint8_t flush_cmd,
                                                     quelt_fifo* fifo, bool blocking) {
    return quelt_register_upstream_fifo_ex(d, addr, data_cmd, flush_cmd, fifo, blocking);
}

quelt_status quelt_unregister_upstream_fifo(quelt_domain* d, const quelt_addr_t* addr,
                                            uint8_t data_cmd) {
    std::unique_lock<std::mutex> lock(d->state_lock);
    auto it = find(d->upstream_fifos, addr, data_cmd);
    if (it == d->upstream_fifos.end()) {
        QLOG_ERROR("The upstream fifo at QUELT address %s is not registered\n",
                   quelt_addr_to_string(addr));
        return E_QUELT_WRONG_PARAMETER;
    }
    // The receive thread may be waiting for room in this ring with state_lock released: end
    // that wait and let it finish with the ring before the registration disappears.
    auto token = it->cancel;
    // Once the token is set, a write_blocking cut short by it reports E_QUELT_OK rather than the
    // write's own status.
    token->store(true);
    if (d->upstream_in_use == token) {
        quelt::fifo_wake_producer(it->fifo);
        // state_lock is released during the wait and the vector may change. The iterator is looked
        // up again afterwards rather than reused.
        d->upstream_idle.wait(lock, [&] { return d->upstream_in_use != token; });
        it = find(d->upstream_fifos, addr, data_cmd);
    }
    d->upstream_fifos.erase(it);
    d->upstream_count.store(d->upstream_fifos.size(), std::memory_order_release);
    quelt::hub::unregister_stream(d, addr, data_cmd);
    return E_QUELT_OK;
}
}
