// The libraries' messages during a soak: counted, shown only when asked for, and kept per thread
// while a thread asks for them (an up/down cycle checks the lines its own calls printed).
#pragma once

#include <cstdint>
#include <string>

namespace soak {

// Installs the handler; `verbose` passes every line through to stderr.
void tap_messages(bool verbose);
uint64_t message_count();
// Starts (or restarts) keeping the calling thread's lines.
void keep_thread_messages();
// The lines the calling thread printed since keep_thread_messages().
const std::string& thread_messages();

}  // namespace soak
