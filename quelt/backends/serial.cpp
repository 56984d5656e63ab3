// The "serial" backend: words over a serial line (termios). Reads assemble whole words from
// whatever pieces the line delivers and wait with poll() beside the domain's wake-up descriptor.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>

#include "backends/fd_wait.h"
#include "backends/link_helpers.h"
#include "backends/serial_line.h"
#include "backends/stream_backends.h"
#include "core/log_internal.h"
#include "quelt/backend.h"
#include "quelt/domain.h"
#include "quelt/status.h"

namespace {
constexpr const char* kDefaultDevice = "/dev/ttyUSB0";
constexpr int kDefaultBaud = 2000000;
// Serves both as the timeout of each poll and as the total budget after which a read stops
// gathering pieces and returns what it has.
constexpr int kReadPollMs = 250;
// A line that takes no byte for this long (flow control held, device gone) fails the write,
// so a writer never hangs while it holds the domain's write lock.
constexpr int kWriteStallMs = 5000;

// fd stays -1 until open succeeds, which lets close skip it; ahead holds bytes read past what a
// caller asked for, and the next read hands them out first.
struct SerialInternals {
    int fd = -1;
    quelt::ReadAhead ahead;
};

SerialInternals* internals(quelt_domain* d) {
    return quelt::get_internals<SerialInternals>(d);
}

struct Settings {
    const char* device = kDefaultDevice;
    int baud = kDefaultBaud;
    bool rtscts = true;
};

// Lookups that miss leave the defaults in place, so an absent configuration gives /dev/ttyUSB0 at
// 2,000,000 baud with RTS/CTS.
Settings read_settings(quelt_domain* d) {
    Settings s;
    const char* rtscts = nullptr;
    if (config_t* config = quelt_domain_config(d)) {
        config_lookup_string(config, "backends.serial.device", &s.device);
        config_lookup_int(config, "backends.serial.baud", &s.baud);
        config_lookup_string(config, "backends.serial.use_rtscts", &rtscts);
    }
    if (rtscts == nullptr && (quelt_get_debug_flags() & QUELT_DEBUG_BACKEND))
        QUELT_SAY(QUELT_LEVEL_WARNING,
                  "WARNING : %s(): assuming 'backends.serial.use_rtscts=\"%s\";' since option "
                  "'use_rtscts' is missing in the configuration file\n",
                  "quelt_backend_serial_open", "yes");
    // A missing value means on; any value other than exactly "yes", such as "Yes" or "no", turns
    // the handshake off.
    s.rtscts = rtscts == nullptr || std::strcmp(rtscts, "yes") == 0;
    return s;
}

// One non-blocking read: large remainders straight into the caller's buffer, small ones
// through the read-ahead buffer.
ssize_t read_some(SerialInternals* in, char* out, size_t want) {
    // The request is at least the read-ahead's size here, so reading straight into the caller's
    // buffer cannot take more than was asked.
    if (want >= quelt::ReadAhead::kSize) return ::read(in->fd, out, want);
    // A small request still reads a full read-ahead load: with 20 bytes on the line and 8 wanted,
    // 8 go out and 12 wait in ahead for the next call.
    ssize_t r = ::read(in->fd, in->ahead.bytes, quelt::ReadAhead::kSize);
    if (r <= 0) return r;
    in->ahead.fill(static_cast<size_t>(r));
    return static_cast<ssize_t>(in->ahead.take(out, want));
}

// A line whose other end went away never delivers again: a read failure, not empty reads.
quelt_status hung_up() {
    QUELT_SAY(QUELT_LEVEL_ERROR,
              "ERROR   : %s(): Read from serial device failed - the device hung up\n",
              "quelt_backend_serial_read");
    return E_QUELT_BACKEND_READ_FAILED;
}
}  // namespace

extern "C" {

quelt_status quelt_backend_serial_open(quelt_domain* d) {
    Settings s = read_settings(d);
    QLOG_INFO(QUELT_DEBUG_BACKEND, "called, using device %s at %ld baud\n", s.device,
              static_cast<long>(s.baud));
    SerialInternals* in = nullptr;
    // Internals come first so that every failure below can go through quelt_backend_serial_close,
    // which closes the descriptor if it was opened and destroys the internals.
    if (quelt_status st = quelt::create_internals(d, __func__, &in); st != E_QUELT_OK) return st;
    in->fd = ::open(s.device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    int err = in->fd < 0 ? errno : 0;
    // TIOCEXCL refuses further opens of the tty while this one holds it; if it fails, the
    // descriptor is still open, and the close below releases it.
    if (in->fd >= 0 && ioctl(in->fd, TIOCEXCL) != 0) err = errno;  // no second opener
    long actual = 0;
    if (err != 0) {
        QLOG_ERROR("FAILED to open COMM port %s: %d\n", s.device, err);
    } else if ((err = quelt::serial_configure_line(in->fd, s.baud, s.rtscts, &actual)) != 0) {
        QLOG_ERROR("%s: ERROR %d\n", s.device, err);
    }
    if (err != 0) {
        quelt_backend_serial_close(d);
        return E_QUELT_BACKEND_OPEN_FAILED;
    }
    // actual is the rate read back from the line; a configured 2,200,000 maps to the standard
    // 2,000,000 and so triggers this warning, as does a driver that settles on another rate.
    if (actual != s.baud)
        QLOG_WARNING_AT(
            QUELT_DEBUG_BACKEND,
            "%d.\n\tTry setting a lower baudrate in UART.device,\n\te.g. 3000000 is max for FTDI "
            "cables.",
            static_cast<int>(actual));
    // Reads return within one poll interval or as soon as the wake descriptor fires, so the read
    // thread can be stopped.
    quelt_domain_set_read_thread_stoppable(d, true);
    QLOG_INFO(QUELT_DEBUG_BACKEND, "... finished with E_QUELT_OK\n");
    return E_QUELT_OK;
}

quelt_status quelt_backend_serial_read(quelt_domain* d, quelt_msg* buffer, uint32_t* count) {
    SerialInternals* in = internals(d);
    QLOG_INFO(QUELT_DEBUG_BACKEND, "called, %d words of buffer size ...\n",
              static_cast<int>(*count));
    auto* out = reinterpret_cast<char*>(buffer);
    // *count comes in as the capacity in words and goes out as the number of whole words
    // delivered.
    size_t want = size_t{*count} * sizeof(quelt_msg);
    QLOG_INFO(QUELT_DEBUG_BACKEND, "read(uart) called to read a maximum of %lld bytes.\n",
              static_cast<long long>(want));
    // Bytes left over from the previous call are delivered before the line is read.
    size_t got = in->ahead.take(out, want);
    quelt::ReadBudget budget(kReadPollMs);
    while (got < want) {
        ssize_t r = read_some(in, out + got, want - got);
        if (r > 0) {
            got += static_cast<size_t>(r);
            QLOG_INFO(QUELT_DEBUG_BACKEND, "read(uart) delivered %lld bytes.\n",
                      static_cast<long long>(r));
            // Pieces keep being gathered until the buffer is full or the budget is spent; then,
            // with one and a half words gathered, one word returns and the half waits in the
            // read-ahead.
            if (got == want || !budget.spent()) continue;
            got = in->ahead.keep_partial_word(out, got);
            break;
        }
        // A zero-byte read with data wanted means end of file: the other end hung up.
        if (r == 0) return hung_up();
        if (errno == EINTR) continue;
        if (errno != EAGAIN) {
            QLOG_ERROR("Read from serial device failed - error code %d\n", errno);
            return E_QUELT_BACKEND_READ_FAILED;
        }
        // On EAGAIN, wait at most one poll interval for bytes, a hang-up or a stop request on the
        // wake descriptor.
        quelt::FdWait w = quelt::wait_fd_readable(in->fd, quelt_domain_wake_fd(d), kReadPollMs);
        if (w == quelt::FdWait::hangup) return hung_up();
        if (w == quelt::FdWait::error) {
            QLOG_ERROR("Read from serial device failed - error code %d\n", errno);
            return E_QUELT_BACKEND_READ_FAILED;
        }
        if (w == quelt::FdWait::ready) continue;
        // A quiet line or a stop request: the whole words go back now and a started word waits
        // for its rest, so that whoever reads looks at its deadline and at a close.
        got = in->ahead.keep_partial_word(out, got);
        break;
    }
    *count = static_cast<uint32_t>(got / sizeof(quelt_msg));
    quelt::dump_words(__func__, "reading", buffer, *count);
    QLOG_INFO(QUELT_DEBUG_BACKEND, "... finished with E_QUELT_OK\n");
    return E_QUELT_OK;
}

quelt_status quelt_backend_serial_write(quelt_domain* d, const quelt_msg* words, uint32_t count) {
    SerialInternals* in = internals(d);
    QLOG_INFO(QUELT_DEBUG_BACKEND, "called, %d words to write ...\n", static_cast<int>(count));
    quelt::dump_words(__func__, "writing", words, count);
    const auto* bytes = reinterpret_cast<const char*>(words);
    size_t want = size_t{count} * sizeof(quelt_msg), sent = 0;
    while (sent < want) {
        // Loops until every byte is out, since a non-blocking write may take only part of the
        // buffer.
        ssize_t r = ::write(in->fd, bytes + sent, want - sent);
        if (r > 0) {
            sent += static_cast<size_t>(r);
            continue;
        }
        // A write that returns zero or fails with EAGAIN falls through to the wait below.
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno != EAGAIN) {
            QLOG_ERROR("Write to serial device failed - error code %d\n", errno);
            return E_QUELT_BACKEND_WRITE_FAILED;
        }
        // Timeout, hang-up and error are all reported alike, as ETIMEDOUT.
        if (quelt::wait_fd_writable(in->fd, kWriteStallMs) != quelt::FdWait::ready) {
            QLOG_ERROR("Write to serial device failed - error code %d\n", ETIMEDOUT);
            return E_QUELT_BACKEND_WRITE_FAILED;
        }
    }
    QLOG_INFO(QUELT_DEBUG_BACKEND, "... finished with E_QUELT_OK\n");
    return E_QUELT_OK;
}

quelt_status quelt_backend_serial_close(quelt_domain* d) {
    QLOG_INFO(QUELT_DEBUG_BACKEND, "called ...\n");
    SerialInternals* in = internals(d);
    // Without internals (never opened, or already closed) there is nothing to do, and the call
    // still succeeds.
    if (in == nullptr) return E_QUELT_OK;
    if (in->fd >= 0) ::close(in->fd);
    quelt::destroy_internals<SerialInternals>(d, __func__);
    QLOG_INFO(QUELT_DEBUG_BACKEND, "... finished with E_QUELT_OK\n");
    return E_QUELT_OK;
}

quelt_status quelt_backend_serial_register(quelt_domain* d) {
    quelt_backend backend{};
    // quelt_backend_register stores a duplicate of the name, so this literal is never written or
    // freed.
    backend.name = const_cast<char*>("serial");
    backend.open = quelt_backend_serial_open;
    backend.read = quelt_backend_serial_read;
    backend.write = quelt_backend_serial_write;
    backend.close = quelt_backend_serial_close;
    backend.timestamp = quelt_backend_generic_timestamp;
    backend.usleep = quelt_backend_generic_usleep;
    return quelt_backend_register(d, &backend);
}
}
