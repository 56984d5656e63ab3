// Who is owed the answers of the shared link. Pure bookkeeping: the server asks it before a
// program's request or announcement goes out and when an answer comes in; it never blocks and
// never touches a socket. Every call is made with the hub's lock held.
#ifndef HUB_ROUTING_H
#define HUB_ROUTING_H

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "quelt/types.h"

namespace hub {
using Clock = std::chrono::steady_clock;
using ClientId = uint64_t;  // 0 is nobody

// How long a module keeps its turn for requests nobody announced an answer to, after its last
// request or answer: long enough for a mailbox or lock answer, short for a write that has none.
constexpr auto kQuietHold = std::chrono::milliseconds(200);
// How long announced answers are awaited before the module's turn passes on regardless.
constexpr auto kOwedLife = std::chrono::milliseconds(10000);

enum class Send { all, one, drop };
struct Delivery {
    Send kind = Send::drop;
    ClientId to = 0;
    const char* why = "";  // for a drop: the reason, for the log and the counters
};
// An answer the hub made itself for a program, sent once the answers it was owed before from
// the same module have reached it.
struct MadeAnswer {
    ClientId to = 0;
    uint64_t after = 0;  // the module's count of answers at which it is due
    std::vector<uint64_t> words;
};

class Routing {
  public:
    // True when `c` may now send to (or announce answers from) `addr`; otherwise `c` waits its
    // turn and asks again later.
    bool may_use(ClientId c, const quelt_addr_t* addr, Clock::time_point now);
    // `c` announced `count` answers from `addr` (may_use was true).
    void announced(ClientId c, const quelt_addr_t* addr, uint32_t count, Clock::time_point now);
    // A request of `c` to `addr` went to the link (may_use was true).
    void sent(ClientId c, const quelt_addr_t* addr, Clock::time_point now);
    // Where an answer with command `cmd` from `addr` goes.
    Delivery answer(const quelt_addr_t* addr, uint8_t cmd, Clock::time_point now);
    // The hub answers a request of `c` to `addr` itself with `words`. It must not overtake the
    // answers still owed to `c` from that module, so it waits for them (or for the module's turn
    // to pass on, when they never come); take_due() hands it out.
    void hold_back(ClientId c, const quelt_addr_t* addr, std::vector<uint64_t> words);
    // The answers made by the hub that are due now, in the order they were held back per module.
    std::vector<MadeAnswer> take_due(Clock::time_point now);
    bool holds_back() const { return held_back_ > 0; }
    void stream_on(ClientId c, const quelt_addr_t* addr, uint8_t data_cmd, uint8_t flush_cmd);
    void stream_off(ClientId c, const quelt_addr_t* addr, uint8_t data_cmd);
    // `c` is gone: its streams end, it waits for nothing; answers it is owed are dropped as
    // they come, and the modules stay its until they have come (or their time is up).
    void client_gone(ClientId c);
    bool connected(ClientId c) const;
    void client_came(ClientId c);
    // The link was reopened: nobody is owed anything any more.
    void reset();
    // The earliest time at which a turn that is held now may pass on; max() when none.
    Clock::time_point next_change() const;
    // The map key of a module's address.
    static std::string key(const quelt_addr_t* addr);

  private:
    struct Turn {
        ClientId owner = 0;
        uint32_t owed = 0;         // announced answers still to come
        uint32_t unannounced = 0;  // requests sent without an announcement
        Clock::time_point last{};
        uint64_t answers = 0;  // answers from the module so far, the hub's own included
        std::deque<ClientId> waiting;
        std::deque<MadeAnswer> made;
    };
    struct Stream {
        ClientId owner;
        std::string addr;
        uint8_t data_cmd;
        uint8_t flush_cmd;
    };
    bool held(Turn& t, Clock::time_point now) const;

    std::map<std::string, Turn> turns_;
    std::vector<Stream> streams_;
    std::vector<ClientId> clients_;
    size_t held_back_ = 0;  // made answers in all turns, so answers skip the look when none
};
}  // namespace hub

#endif
