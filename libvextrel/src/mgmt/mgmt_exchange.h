// One request to a management controller and its response, as every board service runs it:
// send, expect, log a failure in the caller's words, one part budget for all of them.
#ifndef VEXTREL_SRC_MGMT_EXCHANGE_H
#define VEXTREL_SRC_MGMT_EXCHANGE_H

#include <cstdint>

#include "vextrel/handle.h"

namespace mgmt {

// Packets of one response every exchange accepts (only the topology ever comes in parts).
inline constexpr int32_t kPartBudget = 1000;

// How a failure is worded. Both formats take two texts: `subject`, then the status name.
struct ExchangeLog {
    const char* send_failed;
    const char* expect_failed;
    const char* subject;
    // An absent I2C device is the caller's to judge: it goes unlogged.
    bool quiet_no_device = false;
};

// The usual wording, "mbox_send() failed: %s" and "mbox_expect_response() failed: %s".
inline constexpr ExchangeLog kPlainLog{"mbox_send()%s failed: %s\n",
                                       "mbox_expect_response()%s failed: %s\n", ""};
// Wording that names what was asked for: "mbox_send(<subject>): failed %s".
inline ExchangeLog named_log(const char* subject) {
    return {"mbox_send(%s): failed %s\n", "mbox_expect_response(%s) failed: %s\n", subject};
}

// mbox_send of `length` payload bytes, then mbox_expect_response of the same type into `buffer`
// (*size its capacity on entry, the payload length on return; buffer may be null). The caller
// holds the system resource lock.
int32_t exchange(vextrel_motherboard* mb, uint16_t type, const void* payload, uint16_t length,
                 void* buffer, uint32_t* size, const ExchangeLog& log = kPlainLog);

}  // namespace mgmt

#endif
