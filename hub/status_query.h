// `vextrel_hub --status SOCKET`: asks a running hub for its clients and counters.
#ifndef HUB_STATUS_QUERY_H
#define HUB_STATUS_QUERY_H

#include <string>

namespace hub {
// Prints the hub's status text to standard output; the exit code (0, or 1 after an error line).
int print_status(const std::string& path);
}  // namespace hub

#endif
