// The "hub" backend: the link is a hub's Unix-domain socket. Link words travel in data frames;
// announced answers and stream registrations go beside them, so the hub can route the shared
// link's answers to this program.
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "backends/fd_wait.h"
#include "backends/hub_protocol.h"
#include "backends/link_helpers.h"
#include "backends/services.h"
#include "backends/socket_io.h"
#include "core/domain_internal.h"
#include "core/hub_hooks.h"
#include "core/log_internal.h"
#include "quelt/status.h"

namespace quelt::hub {
struct ClientLink {
    int fd = -1;
    std::mutex send_lock;  // one frame at a time, whichever thread sends it
    // Announcements wait for the request they announce and go out in its system call (the
    // hub then wakes once per exchange); the words of the next send, under send_lock.
    std::vector<uint64_t> outgoing;
    SocketReader reader;
    uint32_t data_left = 0;  // words of the current data frame still to come
    std::atomic<quelt_status> down{E_QUELT_OK};
};
}  // namespace quelt::hub

namespace {
using quelt::hub::ClientLink;
using quelt::hub::Frame;
constexpr const char* kOpen = "quelt_backend_hub_open";
// The hub may have to reopen its link before it welcomes a program.
constexpr int kWelcomeMs = 10000;
constexpr int kReadTimeoutMs = 250;
constexpr int kSendBuffer = 2 << 20;

ClientLink* link_of(quelt_domain* d) {
    return quelt::get_internals<ClientLink>(d);
}

// A send that the hub does not drain for this long fails, as a stalled link write does.
constexpr int kWriteStallMs = 5000;

// Sends both parts in order, in one gathered system call where the socket takes them all: the
// words go from the caller's buffer, however large, without a copy.
quelt_status send_gathered(int fd, iovec parts[2]) {
    int first = 0;
    while (first < 2) {
        if (parts[first].iov_len == 0) {
            ++first;
            continue;
        }
        msghdr m{};
        m.msg_iov = parts + first;
        m.msg_iovlen = static_cast<size_t>(2 - first);
        ssize_t n = sendmsg(fd, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) {
            for (auto left = static_cast<size_t>(n); left > 0; ++first) {
                const size_t taken = std::min(left, parts[first].iov_len);
                parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + taken;
                parts[first].iov_len -= taken;
                left -= taken;
                if (parts[first].iov_len > 0) break;
            }
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return E_QUELT_BACKEND_WRITE_FAILED;
        if (quelt::wait_fd_writable(fd, kWriteStallMs) != quelt::FdWait::ready) {
            QUELT_SAY(QUELT_LEVEL_ERROR,
                      "ERROR   : quelt_backend_hub_write(): the hub took nothing for %d ms\n",
                      kWriteStallMs);
            return E_QUELT_BACKEND_WRITE_FAILED;
        }
    }
    return E_QUELT_OK;
}

// The frame, behind any announcements held for it.
quelt_status send_frame(ClientLink* c, Frame type, const uint64_t* words, uint32_t count) {
    std::lock_guard<std::mutex> lock(c->send_lock);
    std::vector<uint64_t>& out = c->outgoing;
    out.push_back(quelt::hub::frame_word(type, count));
    iovec parts[2] = {{out.data(), out.size() * sizeof(uint64_t)},
                      {const_cast<uint64_t*>(words), size_t{count} * sizeof(uint64_t)}};
    quelt_status s = send_gathered(c->fd, parts);
    out.clear();
    return s;
}

// Holds an announcement for the next send.
void hold_frame(ClientLink* c, Frame type, const uint64_t* words, uint32_t count) {
    std::lock_guard<std::mutex> lock(c->send_lock);
    c->outgoing.push_back(quelt::hub::frame_word(type, count));
    c->outgoing.insert(c->outgoing.end(), words, words + count);
}

void send_with_address(quelt_domain* d, Frame type, uint64_t first, const quelt_addr_t* addr) {
    ClientLink* c = d->hub_link.load(std::memory_order_acquire);
    if (c == nullptr) return;
    uint64_t words[1 + quelt::hub::kAddrWords];
    words[0] = first;
    quelt::hub::put_address(words + 1, addr);
    // A failed send shows in the next write or read: the hub has gone.
    if (type == Frame::announce)
        hold_frame(c, type, words, 1 + quelt::hub::kAddrWords);
    else
        send_frame(c, type, words, 1 + quelt::hub::kAddrWords);
}

// Reads exactly `count` words within `ms`, for the short frames of the hub.
quelt_status read_exact(quelt_domain* d, ClientLink* c, uint64_t* out, uint32_t count, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    uint32_t have = 0;
    while (have < count) {
        uint32_t n = count - have;
        quelt_status s =
            quelt::socket_read_words(d, &c->reader, out + have, &n, "quelt_backend_hub_read");
        if (s != E_QUELT_OK) return s;
        have += n;
        if (have < count && std::chrono::steady_clock::now() >= deadline) return E_QUELT_TIMEOUT;
    }
    return E_QUELT_OK;
}

int connect_socket(const char* path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof(addr.sun_path)) return -1;
    std::strcpy(addr.sun_path, path);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Best effort: room for a whole large request while the hub still reads the one before.
    const int send_buffer = kSendBuffer;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof(send_buffer));
    timeval tv{0, kReadTimeoutMs * 1000};
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// Hello, then the hub's welcome with the state of its link.
quelt_status greet(quelt_domain* d, ClientLink* c) {
    const uint64_t version = quelt::hub::kVersion;
    if (send_frame(c, Frame::hello, &version, 1) != E_QUELT_OK) return E_QUELT_BACKEND_OPEN_FAILED;
    uint64_t answer[2] = {};
    quelt_status s = read_exact(d, c, answer, 2, kWelcomeMs);
    if (s != E_QUELT_OK || !quelt::hub::frame_word_valid(answer[0]) ||
        quelt::hub::frame_type(answer[0]) != Frame::welcome ||
        quelt::hub::frame_count(answer[0]) != 1) {
        QUELT_SAY(QUELT_LEVEL_ERROR,
                  "ERROR   : %s(): "
                  "the hub did not welcome us\n",
                  kOpen);
        return E_QUELT_BACKEND_OPEN_FAILED;
    }
    if (answer[1] != 0) {
        QUELT_SAY(QUELT_LEVEL_ERROR,
                  "ERROR   : %s(): "
                  "the hub's link is down: %s\n",
                  kOpen, quelt_status_name(static_cast<quelt_status>(answer[1])));
        return static_cast<quelt_status>(answer[1]);
    }
    return E_QUELT_OK;
}

// A frame word other than data: the hub's link went down (its status ends our reads), or a
// peer that does not speak the protocol.
quelt_status control_frame(quelt_domain* d, ClientLink* c, uint64_t head) {
    if (quelt::hub::frame_word_valid(head) && quelt::hub::frame_type(head) == Frame::link_down &&
        quelt::hub::frame_count(head) == 1) {
        uint64_t status = 0;
        if (read_exact(d, c, &status, 1, kWelcomeMs) != E_QUELT_OK || status == 0)
            status = static_cast<uint64_t>(E_QUELT_BACKEND_READ_FAILED);
        c->down.store(static_cast<quelt_status>(status));
        QUELT_SAY(QUELT_LEVEL_WARNING,
                  "WARNING : quelt_backend_hub_read(): the hub's link failed: %s\n",
                  quelt_status_name(static_cast<quelt_status>(status)));
        return static_cast<quelt_status>(status);
    }
    QUELT_SAY(QUELT_LEVEL_ERROR,
              "ERROR   : quelt_backend_hub_read(): bad frame 0x%016llx from the hub\n",
              static_cast<unsigned long long>(head));
    c->down.store(E_QUELT_BACKEND_READ_FAILED);
    return E_QUELT_BACKEND_READ_FAILED;
}
}  // namespace

namespace quelt::hub {
void announce(quelt_domain* d, const quelt_addr_t* addr, uint32_t count) {
    send_with_address(d, Frame::announce, count, addr);
}
void register_stream(quelt_domain* d, const quelt_addr_t* addr, uint8_t data_cmd,
                     uint8_t flush_cmd) {
    send_with_address(d, Frame::stream_on, data_cmd | uint64_t{flush_cmd} << 8, addr);
}
void unregister_stream(quelt_domain* d, const quelt_addr_t* addr, uint8_t data_cmd) {
    send_with_address(d, Frame::stream_off, data_cmd, addr);
}
}  // namespace quelt::hub

extern "C" {

quelt_status quelt_backend_hub_open(quelt_domain* d) {
    const char* path = nullptr;
    config_t* config = quelt_domain_config(d);
    if (config == nullptr || !config_lookup_string(config, "backends.hub.socket", &path)) {
        QUELT_SAY(QUELT_LEVEL_ERROR,
                  "ERROR   : %s(): "
                  "no hub socket set (backends.hub.socket)\n",
                  kOpen);
        return E_QUELT_BACKEND_OPEN_FAILED;
    }
    ClientLink* c = nullptr;
    if (quelt_status s = quelt::create_internals(d, kOpen, &c); s != E_QUELT_OK) return s;
    c->fd = connect_socket(path);
    if (c->fd < 0) {
        const int err = errno;
        QUELT_SAY(QUELT_LEVEL_ERROR,
                  "ERROR   : %s(): "
                  "failed to connect to the hub at %s: %s\n",
                  kOpen, path, quelt::system_error_text(err));
        quelt::destroy_internals<ClientLink>(d, kOpen);
        return E_QUELT_BACKEND_OPEN_FAILED;
    }
    c->reader.fd = c->fd;
    c->reader.may_block = true;
    quelt_domain_set_read_thread_stoppable(d, true);
    if (quelt_status s = greet(d, c); s != E_QUELT_OK) {
        ::close(c->fd);
        quelt::destroy_internals<ClientLink>(d, kOpen);
        return s;
    }
    d->hub_link.store(c, std::memory_order_release);
    QLOG_BACKEND_INFO_AS(kOpen, "connected to the hub at %s\n", path);
    return E_QUELT_OK;
}

quelt_status quelt_backend_hub_read(quelt_domain* d, quelt_msg* buffer, uint32_t* count) {
    ClientLink* c = link_of(d);
    const uint32_t want = *count;
    *count = 0;
    if (quelt_status down = c->down.load(); down != E_QUELT_OK) return down;
    if (c->data_left == 0) {
        uint64_t head = 0;
        uint32_t n = 1;
        quelt_status s = quelt::socket_read_words(d, &c->reader, &head, &n, __func__);
        if (s != E_QUELT_OK || n == 0) return s;
        if (!quelt::hub::frame_word_valid(head) || quelt::hub::frame_type(head) != Frame::data)
            return control_frame(d, c, head);
        c->data_left = quelt::hub::frame_count(head);
        if (c->data_left == 0) return E_QUELT_OK;
    }
    uint32_t n = std::min(want, c->data_left);
    quelt_status s = quelt::socket_read_words(d, &c->reader, buffer, &n, __func__);
    if (s != E_QUELT_OK) return s;
    c->data_left -= n;
    *count = n;
    return E_QUELT_OK;
}

quelt_status quelt_backend_hub_write(quelt_domain* d, const quelt_msg* words, uint32_t count) {
    ClientLink* c = link_of(d);
    if (quelt_status down = c->down.load(); down != E_QUELT_OK) return down;
    quelt_status s = send_frame(c, Frame::data, words, count);
    if (quelt_status down = c->down.load(); down != E_QUELT_OK) return down;
    return s;
}

quelt_status quelt_backend_hub_close(quelt_domain* d) {
    ClientLink* c = link_of(d);
    if (c == nullptr) return E_QUELT_OK;
    d->hub_link.store(nullptr, std::memory_order_release);
    if (c->fd >= 0) ::close(c->fd);
    quelt::destroy_internals<ClientLink>(d, "quelt_backend_hub_close");
    return E_QUELT_OK;
}

quelt_status quelt_backend_hub_register(quelt_domain* d) {
    quelt_backend backend{};
    backend.name = const_cast<char*>("hub");
    backend.open = quelt_backend_hub_open;
    backend.read = quelt_backend_hub_read;
    backend.write = quelt_backend_hub_write;
    backend.close = quelt_backend_hub_close;
    backend.timestamp = quelt_backend_generic_timestamp;
    backend.usleep = quelt_backend_generic_usleep;
    return quelt_backend_register(d, &backend);
}
}
