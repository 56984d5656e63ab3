// What the hub sends to its programs: frames straight to a program's socket where it takes them,
// the rest queued in its outbox for the loop, always in the order in which they were made.
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include "server.h"

namespace hub {
namespace {
// A program that leaves this much unread is cut off rather than let the hub grow without end.
constexpr size_t kOutboxLimit = size_t{64} << 20;

// One non-blocking gathered write of the frame word and the words; the bytes the socket took.
size_t send_now(int fd, uint64_t head, const uint64_t* words, uint32_t count) {
    iovec parts[2] = {{&head, sizeof(head)},
                      {const_cast<uint64_t*>(words), size_t{count} * sizeof(uint64_t)}};
    msghdr m{};
    m.msg_iov = parts;
    m.msg_iovlen = count > 0 ? 2 : 1;
    const ssize_t n = sendmsg(fd, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

// The bytes of the frame from `sent` on.
std::string rest_of(uint64_t head, const uint64_t* words, uint32_t count, size_t sent) {
    std::string rest;
    if (sent < sizeof(head))
        rest.append(reinterpret_cast<const char*>(&head) + sent, sizeof(head) - sent);
    const size_t skip = sent > sizeof(head) ? sent - sizeof(head) : 0;
    rest.append(reinterpret_cast<const char*>(words) + skip, size_t{count} * 8 - skip);
    return rest;
}
}  // namespace

void Server::flush_client(Client& c) {
    std::lock_guard<std::mutex> lock(lock_);
    if (c.in_flight) return;  // the receive thread hands the queue back to the loop when done
    while (c.outbox.size() > c.outbox_start) {
        ssize_t n = send(c.fd, c.outbox.data() + c.outbox_start, c.outbox.size() - c.outbox_start,
                         MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.outbox_start += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        close_client(c, "left (its socket failed)");
        return;
    }
    c.outbox.clear();
    c.outbox_start = 0;
}

void Server::queue_frame(Client& c, uint64_t head, const uint64_t* words, uint32_t count) {
    if (c.fd < 0) return;
    size_t sent = 0;
    if (c.outbox.size() == c.outbox_start && !c.in_flight) {
        // Sent at once where the socket takes it, straight from the caller's buffer: no copy and
        // no hand-over to the loop.
        sent = send_now(c.fd, head, words, count);
        if (sent == sizeof(head) + size_t{count} * 8) return;
        c.outbox.clear();
        c.outbox_start = 0;
    }
    // What the socket did not take waits for the loop, behind what waits already.
    c.outbox += rest_of(head, words, count, sent);
    if (c.outbox.size() - c.outbox_start > kOutboxLimit) c.overflowed = true;
    wake();
}

bool Server::claim_socket(Client& c) {
    if (c.fd < 0 || c.in_flight || c.outbox.size() != c.outbox_start) return false;
    c.in_flight = true;
    return true;
}

void Server::send_claimed(Client& c, uint64_t head, const uint64_t* words, uint32_t count,
                          std::unique_lock<std::mutex>& lock) {
    const int fd = c.fd;
    lock.unlock();
    const size_t sent = send_now(fd, head, words, count);
    lock.lock();
    c.in_flight = false;
    if (c.close_deferred) {
        // It left meanwhile; what it was owed goes with it, and the loop lets go of it.
        ::close(fd);
        c.close_deferred = false;
        wake();
        return;
    }
    if (sent < sizeof(head) + size_t{count} * 8)
        c.outbox.insert(c.outbox_start, rest_of(head, words, count, sent));
    if (c.outbox.size() == c.outbox_start) return;
    // The rest of this frame, then whatever was queued behind it meanwhile: the loop's turn.
    if (c.outbox.size() - c.outbox_start > kOutboxLimit) c.overflowed = true;
    wake();
}
}  // namespace hub
