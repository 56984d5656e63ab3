// The hub's Unix-domain socket: created mode 0660, so access follows the file's owner and group.
#ifndef HUB_LISTENER_H
#define HUB_LISTENER_H

#include <string>

namespace hub {
// Listens on `path`; a socket file left by a hub that has died is replaced, one that a live hub
// answers on is refused, and so is any other file. -1 after printing why.
int listen_on(const std::string& path);
// Connects to a hub's socket; -1 with errno set.
int connect_to(const std::string& path);
}  // namespace hub

#endif
