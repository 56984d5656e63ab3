// The connection loop: one connection at a time over any link end (TCP listener or client,
// pseudo-terminal, PCIe stand-in). The server thread reads whole words, hands every whole
// message to the module tree, and never stops reading while replies wait to be sent.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

#include "core/emulator_impl.h"
#include "quelt/msg.h"

namespace vemu {

void EmulatorImpl::on_message(std::vector<uint64_t>& words, unsigned conn) {
    tree.open_downstream(words);
    Message m;
    Received r;
    r.connection = conn;
    replies.clear();
    if (!unroute(words, m)) {
        r.header = words[0];
        r.payload.assign(words.begin() + 1, words.end());
        r.outcome = Outcome::invalid_routing;
    } else {
        r.outcome = tree.deliver(m, replies);
        reply_addr.assign(m.addr.begin(), m.addr.end());  // the record takes m.addr
        r.addr = std::move(m.addr);
        r.header = m.header;
        r.payload = std::move(m.payload);
    }
    record.message(std::move(r));
    for (const Message& rep : replies) {
        frame_into(reply_words, reply_addr, rep.header, rep.payload);
        enqueue_words(reply_words, true);
    }
    Faults::Due due = faults.count_message();
    if (due.error) {
        auto payload = text_payload(due.error_text);
        enqueue(frame(due.error_addr,
                      quelt_header_create(QUELT_CMD_ERROR_MSG, 0,
                                          static_cast<uint16_t>(payload.size()), 0),
                      payload),
                false);
    }
    if (due.drop) enqueue_drop();
}

namespace {
// Sleeps beside a blocking receive on a TCP link: when the emulator stops or the connection is to
// be dropped it shuts the socket's receive side, which ends the receive at once. The reader then
// sleeps in the receive alone, one system call per request instead of a poll and a receive.
class ReceiveWatch {
  public:
    ReceiveWatch(int fd, int wake_fd, int drop_fd) : done_(::eventfd(0, EFD_CLOEXEC)) {
        if (done_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
        thread_ = std::thread([this, fd, wake_fd, drop_fd] { run(fd, wake_fd, drop_fd); });
    }
    ~ReceiveWatch() {
        uint64_t one = 1;
        (void)!::write(done_, &one, sizeof one);
        thread_.join();
        ::close(done_);
    }
    ReceiveWatch(const ReceiveWatch&) = delete;
    ReceiveWatch& operator=(const ReceiveWatch&) = delete;

    // Why the receive was ended: stop, drop, or closed when the watch has not fired.
    EmulatorImpl::End why() const { return fired_.load(); }

  private:
    void run(int fd, int wake_fd, int drop_fd) {
        pollfd p[3] = {{wake_fd, POLLIN, 0}, {drop_fd, POLLIN, 0}, {done_, POLLIN, 0}};
        while (::poll(p, 3, -1) < 0)
            if (errno != EINTR) return;
        if (p[2].revents) return;
        fired_.store(p[0].revents ? EmulatorImpl::End::stop : EmulatorImpl::End::drop);
        ::shutdown(fd, SHUT_RD);
    }

    int done_;
    std::atomic<EmulatorImpl::End> fired_{EmulatorImpl::End::closed};
    std::thread thread_;
};

// Waits until the link has bytes; End::closed to go on and read them, else why the wait ended.
EmulatorImpl::End wait_readable(int fd, int wake_fd, int drop_fd) {
    for (;;) {
        pollfd p[3] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}, {drop_fd, POLLIN, 0}};
        if (::poll(p, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return EmulatorImpl::End::reset;  // never a reset: the caller ends the connection
        }
        if (p[1].revents) return EmulatorImpl::End::stop;  // the eventfd stays set for the server
        if (p[2].revents) return EmulatorImpl::End::drop;
        if (p[0].revents) return EmulatorImpl::End::closed;
    }
}
}  // namespace

// Reads whole words straight into `words` from whatever pieces the link delivers; the bytes of
// a started word wait at the front of the buffer for the rest.
EmulatorImpl::End EmulatorImpl::read_words(const LinkEnd& end, Deframer& deframer) {
    std::vector<uint64_t> words(kPcieRecordBytes / 8 + 1);
    auto* bytes = reinterpret_cast<uint8_t*>(words.data());
    size_t carry = 0;
    std::optional<ReceiveWatch> watch;
    if (end.kind == LinkKind::tcp && end.receive_blocking())
        watch.emplace(end.fd, wake_fd, drop_fd);
    for (;;) {
        if (watch && watch->why() != End::closed) return watch->why();
        if (!watch) {
            End w = wait_readable(end.fd, wake_fd, drop_fd);
            if (w == End::reset) return End::closed;
            if (w != End::closed) return w;
        }
        // A reset takes the card away before it reads the pending request.
        if (faults.reset_due()) return End::reset;
        ssize_t k = end.read_some(bytes + carry, kPcieRecordBytes);
        if (k < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (k <= 0) return watch ? watch->why() : End::closed;
        size_t total = carry + static_cast<size_t>(k), n = total / 8;
        record.raw(words.data(), n);
        open_batch();
        deframer.push(words.data(), n);
        close_batch();
        carry = total % 8;
        if (carry) std::memcpy(bytes, bytes + n * 8, carry);
    }
}

// Serves one connection over any link end until it ends; closes the descriptor.
void EmulatorImpl::serve_connection(const LinkEnd& end) {
    unsigned conn;
    // A drop meant for an earlier connection is forgotten before this one becomes visible, so a
    // drop asked for as soon as it is connected is never lost.
    uint64_t pending = 0;
    (void)!::read(drop_fd, &pending, sizeof pending);
    {
        std::lock_guard lock(conn_mu);
        conn = ++conn_count;
        conn_fd = end.fd;
        conn_end = &end;
        writer_busy = false;
        writer_stop = false;
        writer_stop_flag = false;
        queue.clear();
        gathered.clear();
        conn_cv.notify_all();
    }
    record.event("connect", conn);
    std::thread writer([this, &end] { writer_loop(end); });

    Deframer deframer(
        [&](std::vector<uint64_t>& w) {
            note_requests_behind(deframer.words_behind() > 0);
            on_message(w, conn);
        },
        [&](uint64_t w) { record.dropped(w, conn); });
    End how = read_words(end, deframer);
    {
        std::lock_guard lock(conn_mu);
        writer_stop = true;
        writer_stop_flag = true;
        conn_fd = -1;
        conn_end = nullptr;
        queue.clear();
        gathered.clear();
        conn_cv.notify_all();
    }
    writer.join();
    if (how == End::reset) {
        // Closing with the host's request unread is what the host's driver reports as a reset
        // of the card.
        faults.reset_done();
    } else {
        end.hang_up();
    }
    ::close(end.fd);
    record.event(how == End::reset ? "card_reset" : "disconnect", conn);
}

void EmulatorImpl::server_loop() {
    if (listen_fd < 0) {  // one connection: a TCP client link or a pseudo-terminal
        serve_connection(LinkEnd{kind, single_fd});
        single_fd = -1;
        return;
    }
    while (!stopping) {
        pollfd p[2] = {{listen_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (p[1].revents) break;
        if (!p[0].revents) continue;
        int fd = accept_link(listen_fd, kind);
        if (fd >= 0) serve_connection(LinkEnd{kind, fd});
    }
}

// Starts the server thread over a prepared link end. Throws std::system_error.
void EmulatorImpl::start(LinkKind k) {
    wake_fd = ::eventfd(0, EFD_CLOEXEC);
    drop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd < 0 || drop_fd < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
    kind = k;
    stopping = false;
    tree.set_sender([this](const Addr& a, uint64_t h, std::vector<uint64_t> p) {
        return enqueue(frame(a, h, p), false);
    });
    server = std::thread([this] { server_loop(); });
}

}  // namespace vemu
