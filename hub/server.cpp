// The loop of the hub: sockets, programs coming and going, the link failing and coming back.
#include "server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "backends/hub_protocol.h"
#include "listener.h"
#include "log.h"
#include "quelt/status.h"

namespace hub {
namespace {
// How long a stopping hub keeps sending what its programs are owed.
constexpr int kFarewellMs = 1000;
// One receive takes a whole large request (a full write buffer of a program) at once.
constexpr size_t kReadChunk = size_t{1} << 20;
// Room in the kernel for a few of the largest answers, so that the receive thread's one send of
// an answer seldom stops short while the program still reads the one before.
constexpr int kSendBuffer = 2 << 20;
}  // namespace

struct TapCallbacks {
    static void message(void* ctx, const quelt_addr_t* src, const quelt_msg* routed,
                        uint32_t total) {
        static_cast<Server*>(ctx)->on_message(src, routed, total);
    }
    static void stopped(void* ctx, quelt_status status) {
        static_cast<Server*>(ctx)->on_link_failed(status);
    }
};

Server::Server(config_t* config, std::string path)
    : path_(std::move(path)),
      tap_{this, TapCallbacks::message, TapCallbacks::stopped},
      link_(config, tap_) {}

Server::~Server() {
    link_.close();
    for (auto& [id, c] : clients_)
        if (c->fd >= 0) ::close(c->fd);
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        unlink(path_.c_str());
    }
    if (wake_fd_ >= 0) ::close(wake_fd_);
}

bool Server::start() {
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) {
        log_error("eventfd(): %s", std::strerror(errno));
        return false;
    }
    // The socket first: a hub refused for a live one must not take the link from it.
    listen_fd_ = listen_on(path_);
    if (listen_fd_ < 0) return false;
    if (quelt_status s = link_.open(); s != E_QUELT_OK) {
        log_error("cannot open the link: %s", quelt_status_name(s));
        return false;
    }
    log_info("link open; serving on %s", path_.c_str());
    return true;
}

void Server::request_stop() {
    stop_.store(true);
    const uint64_t one = 1;
    if (::write(wake_fd_, &one, sizeof(one)) < 0) {
        // Already signalled: the loop wakes either way.
    }
}

void Server::wake() {
    const uint64_t one = 1;
    if (::write(wake_fd_, &one, sizeof(one)) < 0) {
        // Already signalled.
    }
}

int Server::poll_timeout_ms() {
    std::lock_guard<std::mutex> lock(lock_);
    bool waiting = false;
    for (auto& [id, c] : clients_) waiting = waiting || c->has_pending;
    if (!waiting && !routing_.holds_back()) return -1;
    const auto next = routing_.next_change();
    if (next == Clock::time_point::max()) return 1000;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
    return static_cast<int>(std::clamp<int64_t>(ms.count() + 1, 1, 1000));
}

int Server::run() {
    std::vector<pollfd> fds;
    std::vector<Client*> polled;
    while (!stop_.load()) {
        fds.assign({{wake_fd_, POLLIN, 0}, {listen_fd_, POLLIN, 0}});
        polled.clear();
        {
            std::lock_guard<std::mutex> lock(lock_);
            for (auto& [id, c] : clients_) {
                short events = 0;
                if (!c->has_pending && !c->closing) events |= POLLIN;
                if (c->outbox.size() > c->outbox_start && !c->in_flight) events |= POLLOUT;
                fds.push_back({c->fd, events, 0});
                polled.push_back(c.get());
            }
        }
        const int timeout = poll_timeout_ms();
        if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
            log_error("poll(): %s", std::strerror(errno));
            break;
        }
        if (fds[0].revents & POLLIN) {
            uint64_t n = 0;
            if (::read(wake_fd_, &n, sizeof(n)) < 0) {
                // Nothing pending: another wake-up took it.
            }
        }
        if (stop_.load()) break;
        handle_link_failure();
        if (fds[1].revents & POLLIN) accept_clients();
        for (size_t i = 0; i < polled.size(); ++i) {
            Client& c = *polled[i];
            if (fds[i + 2].revents & POLLOUT) flush_client(c);
            if (fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR)) read_client(c);
        }
        for (auto& [id, c] : clients_)
            if (!c->closing) serve_client(*c);
        {
            // Answers the hub made that waited for a module's turn to pass on.
            std::lock_guard<std::mutex> lock(lock_);
            send_made_answers(Clock::now());
        }
        drop_closed();
    }
    shut_down();
    return 0;
}

void Server::accept_clients() {
    for (;;) {
        int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                log_error("accept(): %s", std::strerror(errno));
            return;
        }
        auto c = std::make_unique<Client>();
        c->fd = fd;
        // Best effort: a smaller buffer only means more answers finished by the loop.
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof(kSendBuffer));
        ucred cred{};
        socklen_t len = sizeof(cred);
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0) c->pid = cred.pid;
        std::lock_guard<std::mutex> lock(lock_);
        c->id = next_id_++;
        log_info("client %llu (pid %d) connected", static_cast<unsigned long long>(c->id),
                 static_cast<int>(c->pid));
        routing_.client_came(c->id);
        clients_.emplace(c->id, std::move(c));
    }
}

void Server::read_client(Client& c) {
    ssize_t n = recv(c.fd, c.input.room(kReadChunk), kReadChunk, MSG_DONTWAIT);
    if (n > 0) {
        c.input.filled(static_cast<size_t>(n));
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    std::lock_guard<std::mutex> lock(lock_);
    close_client(c, "left");
}

void Server::close_client(Client& c, const char* why) {
    if (c.fd < 0) return;
    log_info(
        "client %llu (pid %d) %s: sent %llu messages (%llu words), received %llu messages "
        "(%llu words)",
        static_cast<unsigned long long>(c.id), static_cast<int>(c.pid), why,
        static_cast<unsigned long long>(c.messages_in), static_cast<unsigned long long>(c.words_in),
        static_cast<unsigned long long>(c.messages_out),
        static_cast<unsigned long long>(c.words_out));
    routing_.client_gone(c.id);
    lock_holds_.client_gone(c.id);
    // A send outside the lock is using the socket: the receive thread closes it afterwards.
    if (c.in_flight)
        c.close_deferred = true;
    else
        ::close(c.fd);
    c.fd = -1;
    c.closing = true;
    c.has_pending = false;
}

void Server::drop_closed() {
    std::lock_guard<std::mutex> lock(lock_);
    for (auto it = clients_.begin(); it != clients_.end();) {
        Client& c = *it->second;
        const bool sent = c.outbox.size() == c.outbox_start && !c.in_flight;
        if (c.overflowed) close_client(c, "cut off: it does not read what it is sent");
        if (c.closing && c.fd >= 0 && sent) close_client(c, "done");
        it = c.fd < 0 && !c.in_flight ? clients_.erase(it) : std::next(it);
    }
}

void Server::handle_link_failure() {
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (!link_failed_ || !link_.is_open()) return;
    }
    // The receive thread has ended; closing joins it and frees the link for a reopen.
    link_.close();
    log_info("link closed; it is opened again for the next program that connects");
}

void Server::shut_down() {
    log_info("stopping");
    // The link first: its receive thread then queues nothing more while the farewells go out.
    link_.close();
    {
        std::lock_guard<std::mutex> lock(lock_);
        const uint64_t status = static_cast<uint64_t>(E_QUELT_BACKEND_READ_FAILED);
        for (auto& [id, c] : clients_)
            if (c->greeted && !c->stale && c->fd >= 0)
                queue_frame(*c, quelt::hub::frame_word(quelt::hub::Frame::link_down, 1), &status,
                            1);
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(kFarewellMs);
    for (auto& [id, c] : clients_) {
        while (c->fd >= 0 && c->outbox.size() > c->outbox_start && Clock::now() < deadline) {
            pollfd p{c->fd, POLLOUT, 0};
            if (poll(&p, 1, 50) > 0) flush_client(*c);
        }
        std::lock_guard<std::mutex> lock(lock_);
        close_client(*c, "disconnected: the hub stops");
    }
}
}  // namespace hub
