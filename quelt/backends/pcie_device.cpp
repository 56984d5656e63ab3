// The PCIe bridge's device node, or the socket of a driver stand-in.
#include "backends/pcie_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
constexpr const char* kNumberedPrefix = "/dev/queltpcie";
// Only names that start with kNumberedPrefix are held to this length; pcie_name_acceptable lets
// any other name through whatever its size.
constexpr size_t kMaxNameLength = 80;

int connect_stand_in(const char* path, quelt::PcieDevice* dev) {
    sockaddr_un a{};
    // The path plus its terminating NUL must fit in sun_path, or the strcpy below would overrun
    // it.
    if (std::strlen(path) >= sizeof(a.sun_path)) return ENAMETOOLONG;
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, path);
    // SOCK_SEQPACKET keeps each record's boundaries; dev is filled in only after connect succeeds,
    // and a failed connect closes the socket and returns its errno.
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return errno;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        int err = errno;
        ::close(fd);
        return err;
    }
    dev->fd = fd;
    dev->is_socket = true;
    return 0;
}
}  // namespace

namespace quelt {

bool pcie_name_acceptable(const char* configured) {
    return std::strncmp(configured, kNumberedPrefix, std::strlen(kNumberedPrefix)) != 0 ||
           std::strlen(configured) < kMaxNameLength;
}

int pcie_device_open(const char* path, PcieDevice* dev) {
    struct stat st {};
    // A failed stat falls through to open, so the errno reported is the one from open.
    if (stat(path, &st) == 0 && S_ISSOCK(st.st_mode)) return connect_stand_in(path, dev);
    int fd = ::open(path, O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    dev->fd = fd;
    dev->is_socket = false;
    return 0;
}

bool pcie_peer_gone(const PcieDevice& dev) {
    pollfd p{dev.fd, POLLIN | POLLRDHUP, 0};
    // A zero timeout keeps this from blocking; a readable socket with no hang-up or error flag
    // still counts as connected.
    return poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR));
}
}  // namespace quelt
