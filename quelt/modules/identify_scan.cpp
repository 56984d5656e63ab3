// Scanning the router tree: identify each module, descend into the occupied ports of routers.
#include "modules/client_log.h"
#include "modules/identify_state.h"
#include "quelt/domain.h"
#include "quelt/msg.h"
#include "quelt/status.h"

namespace {
// Name under which this file's helper logs report their errors, so they read as coming from the
// public scan entry point.
constexpr const char* caller = "quelt_identify_scan_subtree";

// Payload words a router's identify answer must announce: the id/type word, the port count and
// four presence words covering 256 ports.
constexpr uint32_t router_identify_len = 6;
constexpr uint32_t router_max_ports = 256;

// Presence bits start at payload[2], 64 ports per word; port 70, for example, is bit 6 of
// payload[3].
bool port_present(const quelt_msg* payload, uint32_t port) {
    return (payload[2 + port / 64] >> (port % 64)) & 1u;
}

// Identify request and answer for one address; the answer lands in `response`.
quelt_status identify_one(quelt_domain* d, const quelt_addr_t* address, uint32_t timeout_ms,
                          quelt_msg* response) {
    // The identify request carries no payload; each failing step below is logged with its own
    // status and returned as E_QUELT_IDENTIFY_FAILED.
    const quelt_msg request = quelt_header_create(QUELT_CMD_IDENTIFY, 0, 0, 0);
    quelt_status s = quelt_write(d, address, &request);
    if (s != E_QUELT_OK) {
        QLOG_ERROR_AS(caller, "quelt_write failed with quelt_status %d\n", s);
        return E_QUELT_IDENTIFY_FAILED;
    }
    s = quelt_read_timeout(d, address, response, QUELT_IDENTIFY_MAX_WORDS, timeout_ms);
    // A time-out is worded as no module at the address, since nothing answered there.
    if (s == E_QUELT_TIMEOUT) {
        QUELT_SAY(QUELT_LEVEL_ERROR,
                  "ERROR   : IDENTIFY: no quelt module found at address '%s' - skipping!\n",
                  quelt_addr_to_string(address));
        return E_QUELT_IDENTIFY_FAILED;
    }
    if (s != E_QUELT_OK) {
        QLOG_ERROR_AS(caller, "quelt_read failed with quelt_status %d\n", s);
        return E_QUELT_IDENTIFY_FAILED;
    }
    return E_QUELT_OK;
}

quelt_status scan_ports(quelt_domain* d, quelt_addr_t* address, const quelt_msg* payload,
                        uint32_t timeout_ms) {
    const uint32_t ports = static_cast<uint32_t>(payload[1]);
    // address[0] holds the current depth and address[1..depth] the port taken at each level.
    const uint8_t depth = address[0];
    // The loop stops at the announced port count or at 256, whichever is less, since the presence
    // words cover no more ports.
    for (uint32_t p = 0; p < ports && p < router_max_ports; ++p) {
        if (!port_present(payload, p)) continue;
        // An address record holds 127 levels; deeper routers are not followed.
        if (depth >= QUELT_ADDR_MAX_LEVELS) break;
        // The child address is built in place in the caller's buffer, and the depth is restored
        // after the recursive call so the next sibling is written at the same level.
        address[0] = depth + 1;
        address[depth + 1] = static_cast<uint8_t>(p);
        quelt_status s = quelt_identify_scan_subtree(d, address, timeout_ms);
        address[0] = depth;
        // The first child that fails ends the scan of this router, and its status propagates up
        // through every level.
        if (s != E_QUELT_OK) {
            QLOG_ERROR_AS(caller, "identify of sub module failed - error was '%s'!\n",
                          quelt_status_name(s));
            return s;
        }
    }
    return E_QUELT_OK;
}
}  // namespace

extern "C" {

quelt_status quelt_identify_scan_subtree(quelt_domain* d, quelt_addr_t* address,
                                         uint32_t timeout_ms) {
    QLOG_INFO(QUELT_DEBUG_IDENTIFY, "trying to identify module at address '%s'!\n",
              quelt_addr_to_string(address));
    quelt_msg response[QUELT_IDENTIFY_MAX_WORDS] = {};
    quelt_status s = identify_one(d, address, timeout_ms, response);
    if (s != E_QUELT_OK) return s;
    // Registration works on the raw answer and happens before the length and type checks below.
    if ((s = quelt_identify_module_register(d, address, response)) != E_QUELT_OK) return s;
    const uint32_t len = quelt_header_get_length(response);
    if (len == 0) {
        QLOG_ERROR("identify response from module at '%s' is too short!\n",
                   quelt_addr_to_string(address));
        return E_QUELT_IDENTIFY_FAILED;
    }
    const quelt_msg* payload = response + 1;
    // The first payload word holds the type in its upper 32 bits and the id in its lower 32.
    const auto type = static_cast<uint32_t>(payload[0] >> 32);
    QLOG_INFO(QUELT_DEBUG_IDENTIFY,
              "detected module at %s, id is %08x, type is %08x, identify info length is %d\n",
              quelt_addr_to_string(address), static_cast<uint32_t>(payload[0]), type, len);
    // A module that isn't a router is a leaf: the walk ends here for it.
    if (type != QUELT_MODULE_ROUTER) return E_QUELT_OK;
    QLOG_INFO(QUELT_DEBUG_IDENTIFY, "identified ROUTER at address '%s'!\n",
              quelt_addr_to_string(address));
    // A router answer must be exactly router_identify_len words long, so that scan_ports can read
    // all four presence words.
    if (len != router_identify_len) {
        QLOG_ERROR("identify response from router at '%s' is invalid!\n",
                   quelt_addr_to_string(address));
        return E_QUELT_IDENTIFY_FAILED;
    }
    QLOG_INFO(QUELT_DEBUG_IDENTIFY, "router has %d port(s)!\n", static_cast<int>(payload[1]));
    return scan_ports(d, address, payload, timeout_ms);
}

quelt_status quelt_identify_scan(quelt_domain* d) {
    IdentifyState* state = identify_state(d);
    // Every known record is marked not valid and the list of identified modules emptied before the
    // walk, which starts at the root address of depth 0 with the default answer time-out.
    for (quelt_module* m : state->modules) m->valid = 0;
    state->identified.clear();
    quelt_addr_t root[QUELT_ADDR_SIZE] = {};
    quelt_status s = quelt_identify_scan_subtree(d, root, QUELT_MODULE_ANSWER_TIMEOUT_MS);
    QLOG_INFO(QUELT_DEBUG_IDENTIFY, "... finished\n");
    return s;
}
}
