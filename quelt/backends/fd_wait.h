// Waiting on a link descriptor beside the domain's wake-up descriptor, shared by the backends
// that read from descriptors other than stream sockets.
#ifndef QUELT_BACKENDS_FD_WAIT_H
#define QUELT_BACKENDS_FD_WAIT_H

namespace quelt {
enum class FdWait { ready, timeout, wake, hangup, error };

// Waits up to `timeout_ms` for `fd` to become readable or `wake_fd` (may be -1) to fire.
// `hangup` means the other end went away and nothing is left to read. Retries on EINTR.
FdWait wait_fd_readable(int fd, int wake_fd, int timeout_ms);

// Waits up to `timeout_ms` for room to write on `fd`.
FdWait wait_fd_writable(int fd, int timeout_ms);
}  // namespace quelt

#endif
