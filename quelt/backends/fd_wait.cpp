// poll() on a link descriptor plus the wake-up descriptor, so no read outlives a stop request.
#include "backends/fd_wait.h"

#include <poll.h>

#include <cerrno>

namespace quelt {

FdWait wait_fd_readable(int fd, int wake_fd, int timeout_ms) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    for (;;) {
        // With no wake descriptor only the first entry is polled, so the -1 never reaches poll.
        int r = poll(fds, wake_fd >= 0 ? 2 : 1, timeout_ms);
        // An interrupted wait restarts with the full timeout, so signals can stretch the total
        // wait.
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return FdWait::error;
        if (r == 0) return FdWait::timeout;
        // The wake descriptor is checked first, so a stop request wins even when data is also
        // waiting.
        if (wake_fd >= 0 && (fds[1].revents & POLLIN)) return FdWait::wake;
        if (fds[0].revents & POLLIN) return FdWait::ready;
        // POLLIN is tested before POLLHUP, so bytes still buffered are read before a hang-up ends
        // the reads.
        if (fds[0].revents & POLLHUP) return FdWait::hangup;
        return FdWait::error;
    }
}

FdWait wait_fd_writable(int fd, int timeout_ms) {
    pollfd p{fd, POLLOUT, 0};
    for (;;) {
        int r = poll(&p, 1, timeout_ms);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return FdWait::error;
        if (r == 0) return FdWait::timeout;
        if (p.revents & POLLOUT) return FdWait::ready;
        return (p.revents & POLLHUP) ? FdWait::hangup : FdWait::error;
    }
}
}  // namespace quelt
