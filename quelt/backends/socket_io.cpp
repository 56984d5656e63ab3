// Word I/O over stream sockets with a wake-up descriptor, so reads never block a stop.
#include "backends/socket_io.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "backends/fd_wait.h"
#include "backends/services.h"
#include "core/log_internal.h"
#include "core/receive_internal.h"
#include "quelt/backend.h"
#include "quelt/status.h"

namespace {
constexpr int kReadTimeoutMs = 250;
// A send that the peer does not drain for this long fails, like a stalled serial or PCIe write:
// the writer holds the domain's write lock meanwhile.
constexpr int kWriteStallMs = 5000;

bool set_int_option(int fd, int level, int name, int value) {
    return setsockopt(fd, level, name, &value, sizeof(value)) == 0;
}

// The WARNING of a socket option that could not be set, at debug bit 0x2; always false.
bool option_failed(const char* caller, const char* what) {
    const int err = errno;
    if (quelt_get_debug_flags() & QUELT_DEBUG_BACKEND)
        QUELT_SAY(QUELT_LEVEL_WARNING,
                  "WARNING : %s(): failed to %s on TCP socket - setsockopt(): %s.\n", caller, what,
                  quelt::system_error_text(err));
    return false;
}

// `spent`: no wait at all, the read's budget ran out while the peer kept sending pieces.
enum class Wait { data, timeout, wake, error, spent };

// Waits for bytes on `fd` or a stop request on `wake_fd`.
Wait wait_readable(int fd, int wake_fd) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    for (;;) {
        int r = poll(fds, wake_fd >= 0 ? 2 : 1, kReadTimeoutMs);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return Wait::error;
        if (r == 0) return Wait::timeout;
        // Bytes that are there are delivered first: the caller checks for a stop between reads.
        if (fds[0].revents != 0) return Wait::data;
        return Wait::wake;
    }
}

// One non-blocking receive: large remainders go straight to the caller's buffer, small ones
// through the read-ahead buffer. Returns what recv() returned for the caller's bytes, and notes
// whether the receive took all it asked for (then more bytes may be waiting).
ssize_t receive_some(quelt::SocketReader* rd, char* out, size_t want, bool block) {
    const bool direct = want >= quelt::ReadAhead::kSize;
    const size_t ask = direct ? want : quelt::ReadAhead::kSize;
    ssize_t r = recv(rd->fd, direct ? out : rd->ahead.bytes, ask, block ? 0 : MSG_DONTWAIT);
    rd->more_waiting = r == static_cast<ssize_t>(ask);
    if (r <= 0 || direct) return r;
    rd->ahead.fill(static_cast<size_t>(r));
    return static_cast<ssize_t>(rd->ahead.take(out, want));
}

quelt_status peer_closed(const char* caller) {
    // No more words will ever come.
    QUELT_SAY(QUELT_LEVEL_WARNING,
              "WARNING : %s(): read from tcp failed - connection closed by peer.\n", caller);
    return E_QUELT_BACKEND_READ_FAILED;
}

quelt_status receive_failed(const char* caller) {
    const int err = errno;
    QUELT_SAY(QUELT_LEVEL_WARNING, "WARNING : %s(): read from tcp failed - error was: %s (%d).\n",
              caller, quelt::system_error_text(err), err);
    return E_QUELT_BACKEND_READ_FAILED;
}

quelt_status poll_failed(const char* caller, quelt_status status) {
    QUELT_SAY(QUELT_LEVEL_ERROR, "ERROR   : %s(): our socket_is_unhappy(): Code %d\n", caller,
              errno);
    return status;
}
}  // namespace

namespace quelt {

bool socket_set_link_options(int fd, const char* caller) {
    if (!set_int_option(fd, SOL_SOCKET, SO_KEEPALIVE, 1))
        return option_failed(caller, "set keepalive");
    if (!set_int_option(fd, IPPROTO_TCP, TCP_NODELAY, 1))
        return option_failed(caller, "disable naggle algorithm");
    timeval tv{0, kReadTimeoutMs * 1000};
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)) != 0)
        return option_failed(caller, "set timeout");
    return true;
}

void socket_dump_words(quelt_domain* d, const char* caller, const char* verb,
                       const quelt_msg* words, uint32_t count) {
    if (!(quelt_get_debug_flags() & QUELT_DEBUG_TCP_WORDS) || count == 0) return;
    // With link encryption the raw words include the modules' key exchange: never print them.
    if (quelt_backend_get_encryption(d) != nullptr) {
        QUELT_SAY(QUELT_LEVEL_INFO, "INFO    : %s(): %s %u words (withheld: link is encrypted)\n",
                  caller, verb, count);
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
        QUELT_SAY(QUELT_LEVEL_INFO, "INFO    : %s(): %s word 0x%016llx ...\n", caller, verb,
                  static_cast<unsigned long long>(words[i]));
}

int socket_is_unhappy(int fd) {
    pollfd p{fd, POLLPRI, 0};
    for (;;) {
        if (poll(&p, 1, 0) >= 0) return 0;
        if (errno != EINTR) return errno;
    }
}

quelt_status socket_read_words(quelt_domain* d, SocketReader* rd, quelt_msg* buffer,
                               uint32_t* count, const char* caller) {
    auto* out = reinterpret_cast<char*>(buffer);
    size_t want = size_t{*count} * sizeof(quelt_msg);
    size_t got = rd->ahead.take(out, want);
    // A reader that reads for its own answer sleeps in the receive itself: one system call per
    // answer. A stop request does not wake it; the socket's receive time-out does.
    const bool block = rd->may_block && receive::reading_for_answer();
    // After a receive that came up short the socket is most likely empty: waiting first saves
    // the receive that would only say so (an answer is rarely there the moment it is asked for).
    bool wait_first = !block && !rd->more_waiting;
    ReadBudget budget(kReadTimeoutMs);
    while (got < want) {
        Wait w = Wait::timeout;
        if (wait_first) {
            w = wait_readable(rd->fd, quelt_domain_wake_fd(d));
        } else {
            ssize_t r = receive_some(rd, out + got, want - got, block);
            if (r > 0) {
                got += static_cast<size_t>(r);
                wait_first = !block && !rd->more_waiting;
                QLOG_BACKEND_INFO_AS(caller, "received %d bytes.\n", static_cast<int>(r));
                if (got == want || !budget.spent()) continue;
                w = Wait::spent;
            } else if (r == 0) {
                return peer_closed(caller);
            } else if (errno == EINTR) {
                continue;
            } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
                return receive_failed(caller);
            } else if (!block) {
                wait_first = true;
                continue;
            }
        }
        // The wait is the socket's check for an exceptional condition: only a failing poll
        // reports one.
        if (w == Wait::error) return poll_failed(caller, E_QUELT_BACKEND_READ_FAILED);
        if (w == Wait::data) {
            wait_first = false;
            continue;
        }
        // A quiet link (the wait's or the blocking receive's time-out), a stop request or a spent
        // budget: the whole words go back now and a started word waits here for its rest, so
        // that whoever reads looks at its deadline and at a close, however many bytes it holds.
        if (w == Wait::timeout && got == 0)
            QLOG_BACKEND_INFO_AS(caller, "read from tcp timed out -- no bytes read\n");
        got = rd->ahead.keep_partial_word(out, got);
        break;
    }
    *count = static_cast<uint32_t>(got / sizeof(quelt_msg));
    socket_dump_words(d, caller, "reading", buffer, *count);
    return E_QUELT_OK;
}

quelt_status socket_write_words(quelt_domain* d, int fd, const quelt_msg* words, uint32_t count,
                                const char* caller) {
    QLOG_BACKEND_INFO_AS(caller, "sending %d bytes.\n", int(count * sizeof(quelt_msg)));
    if (d != nullptr) socket_dump_words(d, caller, "writing", words, count);
    const auto* bytes = reinterpret_cast<const char*>(words);
    size_t want = size_t{count} * sizeof(quelt_msg), sent = 0;
    while (sent < want) {
        ssize_t r = send(fd, bytes + sent, want - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r > 0) {
            sent += static_cast<size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return E_QUELT_BACKEND_WRITE_FAILED;
        const FdWait w = wait_fd_writable(fd, kWriteStallMs);
        if (w == FdWait::error) return poll_failed(caller, E_QUELT_BACKEND_WRITE_FAILED);
        if (w != FdWait::ready) {
            QUELT_SAY(QUELT_LEVEL_ERROR, "ERROR   : %s(): send to tcp stalled for %d ms\n", caller,
                      kWriteStallMs);
            return E_QUELT_BACKEND_WRITE_FAILED;
        }
    }
    return E_QUELT_OK;
}
}  // namespace quelt
