// The serial link end of the emulator: a pseudo-terminal pair whose slave the host opens.
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "links/link_end.h"

namespace vemu {

int open_pty(std::string* slave_path, int* slave_fd) {
    termios raw{};
    cfmakeraw(&raw);  // no echo or translation before the host has set its own line settings
    raw.c_cflag |= CREAD | CLOCAL;
    int master = -1, slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, &raw, nullptr) != 0)
        throw std::system_error(errno, std::generic_category(), "openpty");
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    *slave_path = name;
    *slave_fd = slave;
    return master;
}

}  // namespace vemu
