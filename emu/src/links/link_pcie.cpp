// The PCIe link end of the emulator: a Unix-domain socket standing in for the bridge driver.
// SOCK_SEQPACKET keeps each write as one record, so a record is one driver completion.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

#include "links/link_end.h"

namespace vemu {

int listen_pcie(const std::string& path) {
    sockaddr_un a{};
    if (path.size() >= sizeof(a.sun_path)) throw std::invalid_argument("socket path too long");
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 || ::listen(fd, 4) < 0) {
        int e = errno;
        ::close(fd);
        throw std::system_error(e, std::generic_category(), "bind/listen " + path);
    }
    return fd;
}

}  // namespace vemu
