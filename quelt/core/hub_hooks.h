// The two places where a domain meets a hub. A program whose link is a hub tells the hub which
// answers it announces and which streams it takes, so the hub can route the shared link's
// traffic; the hub itself takes every message its own link delivers, whole and unrouted.
#ifndef QUELT_CORE_HUB_HOOKS_H
#define QUELT_CORE_HUB_HOOKS_H

#include <cstdint>

#include "quelt/types.h"

namespace quelt::hub {
// Client side, implemented by the "hub" backend; each is a no-op unless the domain's link is a
// hub. Called by the thread that announces or registers, before it writes the requests.
void announce(quelt_domain* d, const quelt_addr_t* addr, uint32_t count);
void register_stream(quelt_domain* d, const quelt_addr_t* addr, uint8_t data_cmd,
                     uint8_t flush_cmd);
void unregister_stream(quelt_domain* d, const quelt_addr_t* addr, uint8_t data_cmd);

// Hub side. A tap takes every complete message the receive thread reads, in place of the
// answer and stream routing; `routed` holds its `total` words as they came (routing headers
// first), `src` the sender. `stopped` is called once when the receive thread ends on a failure.
// Both run on the receive thread and must not block for long.
struct Tap {
    void* ctx = nullptr;
    void (*message)(void* ctx, const quelt_addr_t* src, const quelt_msg* routed,
                    uint32_t total) = nullptr;
    void (*stopped)(void* ctx, quelt_status status) = nullptr;
};
// Sets the tap of a domain that has just been opened, before anything is written; the record
// must outlive the domain.
void set_tap(quelt_domain* d, const Tap* tap);
// Writes whole routed messages (routing headers included) to the link, under the write lock.
quelt_status write_routed(quelt_domain* d, const quelt_msg* words, uint32_t count);
}  // namespace quelt::hub

#endif
