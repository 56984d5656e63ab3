// Line settings of the serial link on termios.
#include "backends/serial_line.h"

#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <iterator>

#define QLOG_FUNCTION "quelt_backend_serial_open"
#include "backends/services.h"
#include "core/log_internal.h"

namespace {
struct Rate {
    long baud;
    speed_t code;
};
constexpr Rate kRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// The fastest standard rate that does not exceed `baud` (the slowest one below that).
speed_t speed_code(long baud) {
    speed_t code = kRates[0].code;
    for (const Rate& r : kRates)
        if (r.baud <= baud) code = r.code;
    return code;
}

long speed_baud(speed_t code) {
    for (const Rate& r : kRates)
        if (r.code == code) return r.baud;
    return 0;
}

// Modem-control lines: a pseudo-terminal or a cable without them refuses, which only matters
// for the wiring, not for the words.
void clear_modem_line(int fd, int line, const char* name) {
    if (ioctl(fd, TIOCMBIC, &line) != 0)
        QLOG_WARNING_AT(QUELT_DEBUG_BACKEND, "could not hold %s off: %s\n", name,
                        quelt::system_error_text(errno));
}
}  // namespace

namespace quelt {

int serial_configure_line(int fd, long baud, bool rtscts, long* actual_baud) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return errno;
    cfmakeraw(&t);  // binary: no echo, no line editing, no translation, no null stripping
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CRTSCTS);
    t.c_cflag |= CS8 | CSTOPB | CREAD | CLOCAL;
    if (rtscts) t.c_cflag |= CRTSCTS;
    if (cfsetispeed(&t, speed_code(baud)) != 0 || cfsetospeed(&t, speed_code(baud)) != 0)
        return errno;
    if (rtscts)
        QLOG_INFO(QUELT_DEBUG_BACKEND, "RTS/CTS is enabled\n");
    else
        QLOG_INFO(QUELT_DEBUG_BACKEND, "RTS/CTS is disabled\n");
    if (tcsetattr(fd, TCSANOW, &t) != 0) return errno;
    clear_modem_line(fd, TIOCM_DTR, "DTR");
    if (!rtscts) clear_modem_line(fd, TIOCM_RTS, "RTS");
    termios back{};
    if (tcgetattr(fd, &back) != 0) return errno;
    *actual_baud = speed_baud(cfgetospeed(&back));
    return 0;
}
}  // namespace quelt
