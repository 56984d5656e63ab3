// Creating the hub's socket safely.
#include "listener.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "log.h"

namespace hub {
namespace {
// sun_path must hold the path and its terminating NUL, so the path must be shorter than the field;
// an empty path is refused.
bool make_address(const std::string& path, sockaddr_un* addr) {
    *addr = {};
    addr->sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(addr->sun_path)) return false;
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// True when nothing is in the way of a new socket at `path` (any stale one removed).
bool clear_path(const std::string& path) {
    // lstat examines a symbolic link itself, not its target, and a link is not a socket, so it is
    // refused.
    struct stat st {};
    // A missing path is clear; any other lstat error is not.
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISSOCK(st.st_mode)) {
        log_error("%s exists and is not a socket: not replaced", path.c_str());
        return false;
    }
    // A successful connect means a live hub is listening on this socket.
    int fd = connect_to(path);
    if (fd >= 0) {
        ::close(fd);
        log_error("another hub serves %s", path.c_str());
        return false;
    }
    // ECONNREFUSED means the socket file has no listener and is left over; any other error gives
    // no clear answer, so the path is kept.
    if (errno != ECONNREFUSED) {
        log_error("cannot tell whether a hub serves %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    log_info("replacing the socket %s of a hub that has ended", path.c_str());
    // ENOENT is tolerated in case the file vanished in the meantime.
    return unlink(path.c_str()) == 0 || errno == ENOENT;
}
}  // namespace

// Returns a connected blocking descriptor, or -1 with errno set; an empty or overlong path reports
// ENAMETOOLONG.
int connect_to(const std::string& path) {
    sockaddr_un addr;
    if (!make_address(path, &addr)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        // errno is saved across close so the caller sees connect's error.
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

int listen_on(const std::string& path) {
    sockaddr_un addr;
    if (!make_address(path, &addr)) {
        log_error("socket path '%s' is empty or too long", path.c_str());
        return -1;
    }
    if (!clear_path(path)) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        log_error("socket(): %s", std::strerror(errno));
        return -1;
    }
    // The file is born 0660: no moment in which others could connect.
    const mode_t old = umask(0117);
    const int bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    const int err = errno;
    // The old mask is restored at once so later files of the process get it again; errno was saved
    // first so bind's error survives.
    umask(old);
    if (bound != 0 || listen(fd, 64) != 0) {
        // Reports bind's error when bind failed, otherwise listen's.
        log_error("cannot listen on %s: %s", path.c_str(), std::strerror(bound != 0 ? err : errno));
        ::close(fd);
        return -1;
    }
    return fd;
}
}  // namespace hub
