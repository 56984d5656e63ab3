// The hub's one link to the hardware: a domain opened from the hub's configuration exactly as a
// program would open it (any backend, encryption included), whose received messages all go to
// the hub's tap instead of the domain's own readers. Opened, written and closed by the server's
// loop thread; the tap runs on the domain's receive thread.
#ifndef HUB_LINK_H
#define HUB_LINK_H

#include <libconfig.h>

#include "core/hub_hooks.h"
#include "quelt/types.h"

namespace hub {
class Link {
  public:
    Link(config_t* config, const quelt::hub::Tap& tap) : config_(config), tap_(tap) {}
    ~Link() { close(); }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    quelt_status open();
    void close();
    bool is_open() const { return domain_ != nullptr; }
    // Whole routed messages to the link.
    quelt_status write(const uint64_t* words, uint32_t count);

  private:
    config_t* config_;  // owned by the caller, outlives the link
    quelt::hub::Tap tap_;
    quelt_domain* domain_ = nullptr;
};
}  // namespace hub

#endif
