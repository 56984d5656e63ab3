// Basic types of the hardware emulator: module addresses, messages, and what the emulator
// records of its input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vemu {

// A module address: the router ports from the root downwards (empty = the root).
using Addr = std::vector<uint8_t>;

// "01-00" style text; the root prints as "<root>".
std::string addr_to_string(const Addr& addr);
// Parses "01-00", "1-0", "" or "<root>" (the root). Throws std::invalid_argument on ill-formed
// text (unlike quelt_addr_from_string, which silently gives the root).
Addr addr_from_string(const std::string& text);

// One message without its routing headers: the module address it went to (or came from), the
// message header word and the payload words.
struct Message {
    Addr addr;
    uint64_t header = 0;
    std::vector<uint64_t> payload;
};

// What became of a message the emulator received.
enum class Outcome {
    handled,          // a model took it (and answered if its protocol says so)
    no_module,        // nothing at that address (or a leaf where a router was needed): dropped
    unknown_command,  // the model does not know the command: ignored
    malformed,        // the model knows the command but the message was ill-formed: ignored
    invalid_routing,  // the routing headers did not parse (inner length mismatch): dropped
};
const char* outcome_name(Outcome o);

// One routed message received from the host.
struct Received {
    Addr addr;
    uint64_t header = 0;
    std::vector<uint64_t> payload;
    Outcome outcome = Outcome::handled;
    unsigned connection = 0;  // 1 for the first connection accepted, 2 for the next, ...
};

}  // namespace vemu
