// What a program may send to the hub: arbitrary bytes, cut at arbitrary points, taken apart by
// the hub's framing and applied to its routing as the server applies them. Every message that
// comes out must be one whole routed message; garbage must end the input; the routing must
// never hand an answer to a program that is not connected.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "client_input.h"
#include "quelt/msg.h"
#include "quelt/status.h"
#include "routing.h"

namespace {
void check(bool ok) {
    if (!ok) std::abort();
}

void apply(hub::Routing& r, const hub::Parsed& p, hub::ClientId c, hub::Clock::time_point now) {
    switch (p.kind) {
        case hub::Item::message: {
            const auto words = p.routed();
            check(!words.empty() && words.size() == quelt_header_get_length(&words[0]) + 1u);
            quelt_addr_t addr[QUELT_ADDR_SIZE];
            const quelt_msg* msg = nullptr;
            uint32_t n = 0;
            check(quelt_message_parse(words.data(), static_cast<uint32_t>(words.size()), addr, &msg,
                                      &n) == E_QUELT_OK);
            check(quelt_addr_compare(addr, p.addr) == 0);
            if (r.may_use(c, p.addr, now)) r.sent(c, p.addr, now);
            // The module answers: the answer goes to the program that asked, or nowhere.
            const hub::Delivery d = r.answer(p.addr, quelt_header_get_cmd(msg), now);
            check(d.kind != hub::Send::one || r.connected(d.to));
            break;
        }
        case hub::Item::announce:
            check(p.count > 0 && p.addr[0] < QUELT_ADDR_SIZE);
            if (r.may_use(c, p.addr, now)) r.announced(c, p.addr, p.count, now);
            break;
        case hub::Item::stream_on:
            r.stream_on(c, p.addr, p.data_cmd, p.flush_cmd);
            break;
        case hub::Item::stream_off:
            r.stream_off(c, p.addr, p.data_cmd);
            break;
        default:
            break;
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte chooses where the stream is cut, as the socket might deliver it.
    const size_t piece = 1 + data[0] % 64;
    ++data;
    --size;
    hub::ClientInput in;
    hub::Routing routing;
    routing.client_came(1);
    routing.client_came(2);
    const auto now = hub::Clock::now();
    hub::ClientId who = 1;
    for (size_t at = 0; at < size; at += piece) {
        const size_t n = size - at < piece ? size - at : piece;
        in.feed(reinterpret_cast<const char*>(data + at), n);
        for (hub::Parsed p = in.next(); p.kind != hub::Item::none; p = in.next()) {
            if (p.kind == hub::Item::garbage) {
                check(!p.error.empty());
                check(in.next().kind == hub::Item::garbage);
                return 0;
            }
            apply(routing, p, who, now);
            who = 3 - who;  // two programs take turns sending
            if (p.kind == hub::Item::hello && p.count == 0) routing.client_gone(2);
        }
    }
    return 0;
}
