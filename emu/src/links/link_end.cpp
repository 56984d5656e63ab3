// Reading and writing one link end of the emulator.
#include "links/link_end.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vemu {

namespace {
constexpr int kStopCheckMs = 100;

ssize_t write_once(const LinkEnd& end, const uint8_t* p, size_t n) {
    if (end.kind == LinkKind::pty) return ::write(end.fd, p, n);
    return ::send(end.fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
}
}  // namespace

ssize_t LinkEnd::read_some(void* buf, size_t n) const {
    if (kind == LinkKind::pty) {
        ssize_t k = ::read(fd, buf, n);
        // The master reports a line without any open slave as EIO: nothing to read yet.
        if (k < 0 && errno == EIO) errno = EAGAIN;
        return k;
    }
    return ::recv(fd, buf, n, 0);
}

bool LinkEnd::receive_blocking() const {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

ssize_t LinkEnd::write_some(const uint8_t* p, size_t n) const {
    for (;;) {
        ssize_t k =
            write_once(*this, p, kind == LinkKind::pcie ? std::min(n, kPcieRecordBytes) : n);
        if (k >= 0 || errno != EINTR) return k;
    }
}

bool LinkEnd::write_all(const uint8_t* p, size_t n, const std::atomic<bool>& stop) const {
    while (n > 0) {
        size_t chunk = kind == LinkKind::pcie ? std::min(n, kPcieRecordBytes) : n;
        ssize_t k = write_once(*this, p, chunk);
        if (k > 0) {
            p += k;
            n -= static_cast<size_t>(k);
            continue;
        }
        if (k < 0 && errno == EINTR) continue;
        if (k < 0 && errno != EAGAIN) return false;
        // No room: the host is not reading. Wait, but never past a stop request.
        pollfd w{fd, POLLOUT, 0};
        if (stop.load()) return false;
        if (::poll(&w, 1, kStopCheckMs) < 0 && errno != EINTR) return false;
    }
    return true;
}

void LinkEnd::hang_up() const {
    if (kind != LinkKind::pty) ::shutdown(fd, SHUT_RDWR);
}

}  // namespace vemu

namespace vemu {

int accept_link(int listen_fd, LinkKind kind) {
    int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0 && kind == LinkKind::tcp) {
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return fd;
}

}  // namespace vemu
