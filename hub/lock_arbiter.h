// The system lock among the programs of one hub. A lock module grants its lock to a link, and
// every program of a hub shares the hub's one link: left alone, the module would grant a second
// program's request while the first still holds the lock, and both would drive the management
// channels at once. So the hub keeps the count: it learns the lock modules from identify answers,
// notes which program a grant went to, and denies the others' requests itself until that
// program releases the lock, its hold runs out or it leaves. Every call is made with the hub's
// lock held; nothing here blocks or touches a socket.
#ifndef HUB_LOCK_ARBITER_H
#define HUB_LOCK_ARBITER_H

#include <map>
#include <span>
#include <string>
#include <vector>

#include "routing.h"

namespace hub {
class LockArbiter {
  public:
    // An answer `msg` (header and payload, `words` long) from `addr` reached program `to`.
    void answered(ClientId to, const quelt_addr_t* addr, const quelt_msg* msg, uint32_t words,
                  Clock::time_point now);
    // Program `c` sends `routed` (a whole routed message) to `addr`. True when the hub denies
    // it the lock itself: `answer` then holds the denial, as the module would have sent it.
    bool refuses(ClientId c, const quelt_addr_t* addr, std::span<const uint64_t> routed,
                 Clock::time_point now, std::vector<uint64_t>* answer);
    // `c` is gone: whatever it held is free for the others.
    void client_gone(ClientId c);
    // The link was reopened: its lock modules hold nothing for it.
    void reset() { locks_.clear(); }

  private:
    struct Hold {
        ClientId holder = 0;
        Clock::time_point until{};
        uint64_t asked_ms = 0;  // the time-out of the request now on its way
    };
    std::map<std::string, Hold> locks_;
};
}  // namespace hub

#endif
