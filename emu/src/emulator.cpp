// The emulator's TCP link: one connection at a time, a reader (the server thread) that never
// stops reading, and a writer thread with a queue so replies never block the reader.
#include "emu/emulator.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "emu/link.h"
#include "quelt/msg.h"

namespace vemu {

namespace {

// One item for the writer: a framed message with the faults chosen for it, or a drop marker.
struct Out {
    // The framed message as it leaves the emulator; enqueue has already sealed it, so the writer
    // only copies it to the socket.
    std::vector<uint64_t> words;
    // Count of garbage words written ahead of the message, each equal to garbage_word.
    size_t garbage = 0;
    uint64_t garbage_word = 0;
    // Zero or more splits the bytes into two writes this many milliseconds apart.
    int split_pause_ms = -1;  // -1: send in one write
    // Wait before the first byte of this message; enqueue only sets it for replies.
    int delay_ms = 0;
    bool drop = false;  // close the connection here
};

// Formats a word as a quoted JSON string, "0x" plus 16 hex digits; with quotes and the terminator
// that is 21 bytes, within the 24 of buf.
std::string hex(uint64_t w) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "\"0x%016llx\"", static_cast<unsigned long long>(w));
    return buf;
}

}  // namespace

// State shared by the server thread, the writer thread and callers of Emulator and Knobs, guarded
// by three mutexes: knob_mu for fault settings, rec_mu for recordings, conn_mu for the connection
// and queue; where two are held, conn_mu comes first.
struct EmulatorImpl {
    // Knobs gets a pointer back to this object so its setters can reach knob_mu and the fault
    // fields.
    explicit EmulatorImpl(const Tree& t) : tree(t), knobs(this) {}

    Tree tree;
    Knobs knobs;
    // Origin of the "t" seconds in every recorded JSON line.
    std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();

    // Knob state.
    std::mutex knob_mu;
    // garbage_n and split_pause_ms are one-shot: enqueue copies and resets them, while
    // garbage_word and delay_ms stay until set again.
    size_t garbage_n = 0;
    uint64_t garbage_word = 0;
    int split_pause_ms = -1;
    int delay_ms = 0;
    // Countdowns decremented per received message in on_message; zero means off.
    size_t drop_after = 0;
    size_t error_after = 0;
    Addr error_addr;
    std::string error_text;

    // What was received.
    mutable std::mutex rec_mu;
    mutable std::condition_variable rec_cv;
    std::vector<Received> received;
    // Every whole word received, before deframing, across connections until clear_received.
    std::vector<uint64_t> raw;
    // Owned here: replaced by record_to and closed by the destructor; null means nothing is
    // written.
    FILE* record_file = nullptr;

    // Listener and server thread.
    int listen_fd = -1;
    // Eventfd written once by stop(); it is never read back, so both the connection poll and the
    // server poll see it.
    int wake_fd = -1;
    std::thread server;
    std::atomic<bool> stopping{false};

    // The current connection and its writer queue.
    mutable std::mutex conn_mu;
    mutable std::condition_variable conn_cv;  // connection state and writer queue changes
    // -1 whenever no connection is served; enqueue and connected() test it under conn_mu.
    int conn_fd = -1;
    // Incremented per accepted connection and used as the connection number in records, starting
    // at 1.
    unsigned conn_count = 0;
    // Set when a connection ends or stop() runs; the writer exits and enqueue refuses messages.
    bool writer_stop = false;
    std::deque<Out> queue;

    // --- recording ---
    void json_line(const std::string& body) {  // rec_mu held
        // Writes one JSON object per line and flushes each time, so the file can be read while the
        // emulator runs; caller holds rec_mu.
        if (!record_file) return;
        double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::fprintf(record_file, "{\"t\":%.6f,%s}\n", t, body.c_str());
        std::fflush(record_file);
    }

    void record_event(const char* event, unsigned conn) {
        std::lock_guard lock(rec_mu);
        json_line("\"event\":\"" + std::string(event) + "\",\"connection\":" +
                  std::to_string(conn));
    }

    // Raw words are kept even when no record file is open.
    void record_raw(const uint64_t* w, size_t n) {
        std::lock_guard lock(rec_mu);
        raw.insert(raw.end(), w, w + n);
    }

    // Words the deframer discarded, logged only to the file.
    void record_dropped(uint64_t w, unsigned conn) {
        std::lock_guard lock(rec_mu);
        json_line("\"event\":\"dropped_word\",\"connection\":" + std::to_string(conn) +
                  ",\"word\":" + hex(w));
    }

    // The file line is optional, but every message lands in received, and waiters in
    // wait_for_received are woken after the push.
    void record_message(Received r) {
        std::lock_guard lock(rec_mu);
        if (record_file) {
            const uint64_t h = r.header;
            std::string s = "\"event\":\"message\",\"connection\":" + std::to_string(r.connection) +
                            ",\"addr\":\"" + addr_to_string(r.addr) + "\",\"header\":" + hex(h) +
                            ",\"cmd\":" + std::to_string(quelt_header_get_cmd(&h)) +
                            ",\"param\":" + std::to_string(quelt_header_get_param(&h)) +
                            ",\"tag\":" + std::to_string(quelt_header_get_tag(&h)) +
                            ",\"length\":" + std::to_string(quelt_header_get_length(&h)) +
                            ",\"payload\":[";
            for (size_t i = 0; i < r.payload.size(); ++i) s += (i ? "," : "") + hex(r.payload[i]);
            s += "],\"outcome\":\"" + std::string(outcome_name(r.outcome)) + "\"";
            json_line(s);
        }
        received.push_back(std::move(r));
        rec_cv.notify_all();
    }

    // --- sending ---
    // Queues a message for the current connection with the one-shot faults that are pending.
    bool enqueue(std::vector<uint64_t> words, bool is_reply) {
        // The words are moved in, so callers pass a temporary or give up their vector.
        Out out;
        out.words = std::move(words);
        std::lock_guard lock(conn_mu);  // lock order: conn_mu, then knob_mu
        // Without a connection, or while the writer stops, the message is neither sealed nor
        // queued and the caller sees false.
        if (conn_fd < 0 || writer_stop) return false;
        tree.seal_upstream(out.words);  // in queue order: the keystream follows the link
        {
            // Faults are taken under conn_mu too, so the message that takes the one-shot faults is
            // the one placed next in the queue.
            std::lock_guard klock(knob_mu);
            out.garbage = garbage_n;
            out.garbage_word = garbage_word;
            out.split_pause_ms = split_pause_ms;
            out.delay_ms = is_reply ? delay_ms : 0;
            garbage_n = 0;
            split_pause_ms = -1;
        }
        // Wakes the writer waiting on conn_cv.
        queue.push_back(std::move(out));
        conn_cv.notify_all();
        return true;
    }

    // The marker goes behind everything already queued, so earlier messages are written before the
    // writer shuts the socket.
    void enqueue_drop() {
        std::lock_guard lock(conn_mu);
        Out out;
        out.drop = true;
        queue.push_back(std::move(out));
        conn_cv.notify_all();
    }

    // Waits `ms` unless the writer is told to stop; false when it is.
    bool writer_pause(int ms) {
        // wait_for with a predicate returns true once writer_stop is set, so the negation gives
        // false on stop and true after the full wait.
        std::unique_lock lock(conn_mu);
        return !conn_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return writer_stop; });
    }

    // Loops over partial sends until all n bytes are out; EINTR retries, any other error returns
    // false; MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
    static bool send_all(int fd, const uint8_t* p, size_t n) {
        while (n > 0) {
            ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
            if (k < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            p += k;
            n -= static_cast<size_t>(k);
        }
        return true;
    }

    // Takes one item at a time under conn_mu and writes it without the lock, so a slow socket
    // never blocks enqueue; a drop, a stop or a failed write ends the loop for this connection.
    void writer_loop(int fd) {
        for (;;) {
            Out out;
            {
                std::unique_lock lock(conn_mu);
                conn_cv.wait(lock, [&] { return writer_stop || !queue.empty(); });
                // Stop is tested before the queue, so items still queued when the connection ends
                // are abandoned.
                if (writer_stop) return;
                out = std::move(queue.front());
                queue.pop_front();
            }
            if (out.drop) {
                ::shutdown(fd, SHUT_RDWR);  // the reader sees end of stream and ends the connection
                return;
            }
            // A stop during the delay ends the writer without sending this message.
            if (out.delay_ms > 0 && !writer_pause(out.delay_ms)) return;
            // Garbage words go ahead of the message.
            std::vector<uint64_t> words(out.garbage, out.garbage_word);
            words.insert(words.end(), out.words.begin(), out.words.end());
            const auto* bytes = reinterpret_cast<const uint8_t*>(words.data());  // little-endian
            const size_t n = words.size() * 8;
            // n/2 + 3 is never a multiple of 8 because n is, so the cut falls inside a word: for 3
            // words n is 24 and cut is 15, seven bytes into the second word; for one word cut is
            // 7.
            if (out.split_pause_ms >= 0 && n > 1) {
                // Cut inside a word, so the receiver has to assemble a word from two pieces.
                size_t cut = std::min(n - 1, n / 2 + 3);
                // A failed write or a stop during the pause ends the writer.
                if (!send_all(fd, bytes, cut) || !writer_pause(out.split_pause_ms) ||
                    !send_all(fd, bytes + cut, n - cut))
                    return;
            } else if (!send_all(fd, bytes, n)) {
                return;
            }
        }
    }

    // --- receiving ---
    void on_message(const std::vector<uint64_t>& sealed, unsigned conn) {
        // Copied because the sealed words are const and open_downstream deciphers in place.
        std::vector<uint64_t> words = sealed;
        tree.open_downstream(words);
        Message m;
        Received r;
        r.connection = conn;
        std::vector<Message> replies;
        // Unroutable input is recorded with its first word as header and the rest as payload, and
        // produces no replies.
        if (!unroute(words, m)) {
            r.header = words[0];
            r.payload.assign(words.begin() + 1, words.end());
            r.outcome = Outcome::invalid_routing;
        } else {
            r.outcome = tree.deliver(m, replies);
            r.addr = std::move(m.addr);
            r.header = m.header;
            r.payload = std::move(m.payload);
        }
        // Recorded before any reply is queued, so a host waiting on a reply finds the request
        // already recorded.
        record_message(std::move(r));
        // Replies are queued in delivery order and marked as replies so the reply delay applies.
        for (const Message& rep : replies) enqueue(frame(rep.addr, rep.header, rep.payload), true);
        bool drop = false, error = false;
        Addr eaddr;
        std::string etext;
        {
            std::lock_guard lock(knob_mu);
            // Counts every received message, routable or not; a count of 3 fires on the third
            // message after setting, once, and zero leaves it off.
            if (drop_after > 0 && --drop_after == 0) drop = true;
            if (error_after > 0 && --error_after == 0) {
                error = true;
                eaddr = error_addr;
                etext = error_text;
            }
        }
        // The error report is queued after the replies and before any drop, so both are written
        // before the socket is shut.
        if (error) {
            auto payload = text_payload(etext);
            enqueue(frame(eaddr,
                          quelt_header_create(QUELT_CMD_ERROR_MSG, 0,
                                              static_cast<uint16_t>(payload.size()), 0),
                          payload),
                    false);
        }
        if (drop) enqueue_drop();
    }

    // Runs on the server thread; server_loop calls it synchronously, so only one connection is
    // served at a time.
    void serve_connection(int fd) {
        unsigned conn;
        {
            std::lock_guard lock(conn_mu);
            conn = ++conn_count;
            conn_fd = fd;
            writer_stop = false;
            // Clears leftovers of a previous connection; the notify wakes wait_connected.
            queue.clear();
            conn_cv.notify_all();
        }
        record_event("connect", conn);
        std::thread writer([this, fd] { writer_loop(fd); });

        // The deframer's callbacks run on this thread, so deciphering, delivery and queueing
        // replies all happen on the reader.
        Deframer deframer([&](const std::vector<uint64_t>& w) { on_message(w, conn); },
                          [&](uint64_t w) { record_dropped(w, conn); });
        std::vector<uint8_t> buf(65536);
        // Holds up to 7 bytes across recv calls, so a word split between segments is joined: 12
        // bytes received give one word and leave 4 here.
        uint8_t part[8];
        size_t part_n = 0;
        std::vector<uint64_t> words;
        while (!stopping) {
            pollfd p[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (p[1].revents) break;  // stop request (the eventfd stays set for the server loop)
            if (!p[0].revents) continue;
            ssize_t k = ::recv(fd, buf.data(), buf.size(), 0);
            // EAGAIN is retried like EINTR.
            if (k < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (k <= 0) break;  // end of stream or error
            words.clear();
            for (ssize_t i = 0; i < k; ++i) {
                part[part_n++] = buf[i];
                if (part_n == 8) {
                    uint64_t w;
                    std::memcpy(&w, part, 8);  // little-endian host
                    words.push_back(w);
                    part_n = 0;
                }
            }
            // Raw words are recorded before the deframer sees them.
            record_raw(words.data(), words.size());
            for (uint64_t w : words) deframer.push(w);
        }
        {
            std::lock_guard lock(conn_mu);
            // From here enqueue returns false and unsent items are dropped.
            writer_stop = true;
            conn_fd = -1;
            queue.clear();
            conn_cv.notify_all();
        }
        ::shutdown(fd, SHUT_RDWR);
        // Joined after the shutdown, which returns a writer blocked in send; the socket is closed
        // only after the join so its descriptor is not reused while the writer may still write.
        writer.join();
        ::close(fd);
        record_event("disconnect", conn);
    }

    // Accepts one client at a time; others wait in the listen backlog of 4 until serve_connection
    // returns.
    void server_loop() {
        while (!stopping) {
            pollfd p[2] = {{listen_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (p[1].revents) break;
            if (!p[0].revents) continue;
            int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            // A failed accept is ignored and listening goes on.
            if (fd < 0) continue;
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            serve_connection(fd);
        }
    }
};

// --- Knobs ---

void Knobs::garbage_before_next_reply(size_t n, uint64_t word) {
    // A word that passes the header check would not be garbage.
    if (quelt_header_is_valid(word)) word ^= uint64_t{1} << 63;
    // The setting waits until enqueue takes it: the next message queued, reply or not, carries the
    // garbage.
    std::lock_guard lock(impl_->knob_mu);
    impl_->garbage_n = n;
    impl_->garbage_word = word;
}

void Knobs::split_next_reply(int pause_ms) {
    std::lock_guard lock(impl_->knob_mu);
    // A negative pause is clamped to 0, which still splits, since enqueue and the writer test for
    // -1.
    impl_->split_pause_ms = pause_ms < 0 ? 0 : pause_ms;
}

void Knobs::reply_delay_ms(int ms) {
    std::lock_guard lock(impl_->knob_mu);
    // Persists for every later reply; 0 turns it off.
    impl_->delay_ms = ms < 0 ? 0 : ms;
}

void Knobs::drop_after(size_t n) {
    std::lock_guard lock(impl_->knob_mu);
    // Counts from the next received message; 0 cancels a pending drop.
    impl_->drop_after = n;
}

void Knobs::error_report_after(size_t n, const Addr& addr, const std::string& text) {
    std::lock_guard lock(impl_->knob_mu);
    impl_->error_after = n;
    impl_->error_addr = addr;
    impl_->error_text = text;
}

void Knobs::drop_now() {
    std::lock_guard lock(impl_->conn_mu);
    // Only shuts the socket; the reader sees end of stream and serve_connection does the cleanup;
    // without a connection it does nothing.
    if (impl_->conn_fd >= 0) ::shutdown(impl_->conn_fd, SHUT_RDWR);
}

// --- Emulator ---

Emulator::Emulator() : impl_(std::make_unique<EmulatorImpl>(Tree::default_tree())) {}
Emulator::Emulator(const Tree& tree) : impl_(std::make_unique<EmulatorImpl>(tree)) {}

Emulator::~Emulator() {
    // Threads are stopped first so none writes the record file after it is closed.
    stop();
    if (impl_->record_file) std::fclose(impl_->record_file);
}

bool Emulator::record_to(const std::string& path) {
    // The new file is opened before the lock and truncated; an earlier file is closed only once
    // the new one opened.
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::lock_guard lock(impl_->rec_mu);
    if (impl_->record_file) std::fclose(impl_->record_file);
    impl_->record_file = f;
    return true;
}

uint16_t Emulator::start_tcp(uint16_t port, const std::string& bind) {
    // After stop() the server thread is joined and not joinable, so the emulator can be started
    // again.
    if (impl_->server.joinable()) throw std::logic_error("emulator already started");
    auto fail = [](const char* what) {
        throw std::system_error(errno, std::generic_category(), what);
    };
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    // Port 0 lets the kernel choose; the actual port is read back with getsockname and returned.
    sa.sin_port = htons(port);
    if (::inet_pton(AF_INET, bind.c_str(), &sa.sin_addr) != 1)
        throw std::invalid_argument("not an IPv4 address: " + bind);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) fail("socket");
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0 || ::listen(fd, 4) < 0) {
        // errno is saved because close may overwrite it before fail reads it.
        int e = errno;
        ::close(fd);
        errno = e;
        fail("bind/listen");
    }
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    int wfd = ::eventfd(0, EFD_CLOEXEC);
    if (wfd < 0) {
        int e = errno;
        ::close(fd);
        errno = e;
        fail("eventfd");
    }
    impl_->listen_fd = fd;
    impl_->wake_fd = wfd;
    impl_->stopping = false;
    // Messages the tree starts itself go through enqueue as non-replies; the raw impl pointer
    // stays valid until stop() clears the sender.
    impl_->tree.set_sender(
        [impl = impl_.get()](const Addr& a, uint64_t h, std::vector<uint64_t> p) {
            return impl->enqueue(frame(a, h, p), false);
        });
    impl_->server = std::thread([this] { impl_->server_loop(); });
    return ntohs(sa.sin_port);
}

// Order matters: the stop flag and eventfd end both polls, the shutdown and writer_stop end the
// writer, and the sender is cleared only after the server thread has joined.
void Emulator::stop() {
    if (!impl_->server.joinable()) return;
    impl_->stopping = true;
    uint64_t one = 1;
    (void)!::write(impl_->wake_fd, &one, sizeof one);
    {
        std::lock_guard lock(impl_->conn_mu);
        if (impl_->conn_fd >= 0) ::shutdown(impl_->conn_fd, SHUT_RDWR);  // unblocks the writer
        impl_->writer_stop = true;
        impl_->conn_cv.notify_all();
    }
    // Returns once serve_connection has joined the writer and closed the socket.
    impl_->server.join();
    impl_->tree.set_sender(nullptr);  // streaming sources stop before the link goes away
    ::close(impl_->listen_fd);
    ::close(impl_->wake_fd);
    impl_->listen_fd = impl_->wake_fd = -1;
}

Tree& Emulator::tree() { return impl_->tree; }
Knobs& Emulator::knobs() { return impl_->knobs; }

std::vector<Received> Emulator::received() const {
    std::lock_guard lock(impl_->rec_mu);
    return impl_->received;
}

// True once at least n messages are recorded since the last clear_received, false on timeout.
bool Emulator::wait_for_received(size_t n, int timeout_ms) const {
    std::unique_lock lock(impl_->rec_mu);
    return impl_->rec_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                  [&] { return impl_->received.size() >= n; });
}

std::vector<uint64_t> Emulator::raw_words() const {
    std::lock_guard lock(impl_->rec_mu);
    return impl_->raw;
}

void Emulator::clear_received() {
    std::lock_guard lock(impl_->rec_mu);
    impl_->received.clear();
    impl_->raw.clear();
}

// Sent as an unsolicited message, so the reply delay does not apply; false without a connection.
bool Emulator::send(const Addr& addr, uint64_t header, const std::vector<uint64_t>& payload) {
    return impl_->enqueue(frame(addr, header, payload), false);
}

bool Emulator::send_error(const Addr& addr, const std::string& text) {
    // The header's length field is the payload's word count, cast to 16 bits.
    auto payload = text_payload(text);
    return send(addr,
                quelt_header_create(QUELT_CMD_ERROR_MSG, 0, static_cast<uint16_t>(payload.size()), 0),
                payload);
}

bool Emulator::connected() const {
    std::lock_guard lock(impl_->conn_mu);
    return impl_->conn_fd >= 0;
}

bool Emulator::wait_connected(int timeout_ms) const {
    std::unique_lock lock(impl_->conn_mu);
    return impl_->conn_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                   [&] { return impl_->conn_fd >= 0; });
}

// Total accepted since construction, the current connection included.
unsigned Emulator::connections() const {
    std::lock_guard lock(impl_->conn_mu);
    return impl_->conn_count;
}

}  // namespace vemu
