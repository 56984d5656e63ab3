// The emulator's links: one connection at a time over any link end (TCP listener or client,
// pseudo-terminal, PCIe stand-in), a reader (the server thread) that never stops reading, and a
// writer thread with a queue so replies never block the reader.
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
#include "links/link_end.h"
#include "quelt/msg.h"

namespace vemu {

namespace {

// One item for the writer: a framed message with the faults chosen for it, or a drop marker.
struct Out {
    std::vector<uint64_t> words;
    size_t garbage = 0;
    uint64_t garbage_word = 0;
    int split_pause_ms = -1;  // -1: send in one write
    int delay_ms = 0;
    size_t extra_bytes = 0;  // bytes of a half word behind the message (a misaligned completion)
    bool drop = false;       // close the connection here
    size_t sent_bytes = 0;   // already written by the thread that queued it
};

// Default bound of the raw-word record: the most recent words only, so long bulk runs keep a
// constant footprint.
constexpr size_t kDefaultRawWords = 64 * 1024;

std::string hex(uint64_t w) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "\"0x%016llx\"", static_cast<unsigned long long>(w));
    return buf;
}

}  // namespace

struct EmulatorImpl {
    explicit EmulatorImpl(const Tree& t) : tree(t), knobs(this) {}

    Tree tree;
    Knobs knobs;
    std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();

    // Knob state.
    std::mutex knob_mu;
    size_t garbage_n = 0;
    uint64_t garbage_word = 0;
    int split_pause_ms = -1;
    int delay_ms = 0;
    size_t drop_after = 0;
    size_t error_after = 0;
    Addr error_addr;
    std::string error_text;
    bool misaligned_next = false;
    size_t reset_after = 0;  // card reset at the request after this many more messages
    bool reset_pending = false;

    // What was received.
    mutable std::mutex rec_mu;
    mutable std::condition_variable rec_cv;
    std::vector<Received> received;
    std::vector<uint64_t> raw;
    size_t raw_limit = kDefaultRawWords;
    FILE* record_file = nullptr;

    // Link end and server thread.
    LinkKind kind = LinkKind::tcp;
    int listen_fd = -1;  // TCP or PCIe listener; -1 for a single connection
    int single_fd = -1;  // the one connection of a TCP client or pseudo-terminal link
    int pty_slave = -1;  // kept open so the line never hangs up between host sessions
    std::string pcie_path;
    int wake_fd = -1;
    int drop_fd = -1;  // ends the current connection (drop knobs)
    std::thread server;
    std::atomic<bool> stopping{false};

    // The current connection and its writer queue.
    mutable std::mutex conn_mu;
    mutable std::condition_variable conn_cv;  // connection state and writer queue changes
    int conn_fd = -1;
    const LinkEnd* conn_end = nullptr;
    bool writer_busy = false;  // the writer is sending an item it took from the queue
    unsigned conn_count = 0;
    bool writer_stop = false;
    std::atomic<bool> writer_stop_flag{false};  // writer_stop for waits outside conn_mu
    std::deque<Out> queue;

    // --- recording ---
    void json_line(const std::string& body) {  // rec_mu held
        if (!record_file) return;
        double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::fprintf(record_file, "{\"t\":%.6f,%s}\n", t, body.c_str());
        std::fflush(record_file);
    }

    void record_event(const char* event, unsigned conn) {
        std::lock_guard lock(rec_mu);
        json_line("\"event\":\"" + std::string(event) +
                  "\",\"connection\":" + std::to_string(conn));
    }

    void record_raw(const uint64_t* w, size_t n) {
        std::lock_guard lock(rec_mu);
        if (raw_limit == 0) return;
        raw.insert(raw.end(), w, w + n);
        // Trimmed in halves, so the copying stays proportional to what is recorded.
        if (raw.size() > 2 * raw_limit) raw.erase(raw.begin(), raw.end() - raw_limit);
    }

    void record_dropped(uint64_t w, unsigned conn) {
        std::lock_guard lock(rec_mu);
        json_line("\"event\":\"dropped_word\",\"connection\":" + std::to_string(conn) +
                  ",\"word\":" + hex(w));
    }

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
            for (size_t i = 0; i < r.payload.size(); ++i) {
                if (i) s += ',';
                s += hex(r.payload[i]);
            }
            s += "],\"outcome\":\"" + std::string(outcome_name(r.outcome)) + "\"";
            json_line(s);
        }
        received.push_back(std::move(r));
        rec_cv.notify_all();
    }

    // --- sending ---
    // Queues a message for the current connection with the one-shot faults that are pending.
    bool enqueue(std::vector<uint64_t> words, bool is_reply) {
        Out out;
        out.words = std::move(words);
        std::lock_guard lock(conn_mu);  // lock order: conn_mu, then knob_mu
        if (conn_fd < 0 || writer_stop) return false;
        tree.seal_upstream(out.words);  // in queue order: the keystream follows the link
        {
            std::lock_guard klock(knob_mu);
            out.garbage = garbage_n;
            out.garbage_word = garbage_word;
            out.split_pause_ms = split_pause_ms;
            out.delay_ms = is_reply ? delay_ms : 0;
            out.extra_bytes = misaligned_next ? 4 : 0;
            garbage_n = 0;
            split_pause_ms = -1;
            misaligned_next = false;
        }
        if (send_now(out)) return true;
        queue.push_back(std::move(out));
        conn_cv.notify_all();
        return true;
    }

    // A plain message to a link with nothing queued goes out at once from the calling thread
    // (one hand-over less per answer); whatever the link does not take at once is left to the
    // writer, so the reader never waits for the host. conn_mu is held.
    bool send_now(Out& out) {
        if (!queue.empty() || writer_busy || conn_end == nullptr || out.garbage != 0 ||
            out.split_pause_ms >= 0 || out.delay_ms != 0 || out.extra_bytes != 0)
            return false;
        const size_t n = out.words.size() * 8;
        if (conn_end->kind == LinkKind::pcie && n > kPcieRecordBytes) return false;
        ssize_t k = conn_end->write_some(reinterpret_cast<const uint8_t*>(out.words.data()), n);
        if (k > 0) out.sent_bytes = static_cast<size_t>(k);
        return out.sent_bytes == n;
    }

    void enqueue_drop() {
        std::lock_guard lock(conn_mu);
        Out out;
        out.drop = true;
        queue.push_back(std::move(out));
        conn_cv.notify_all();
    }

    // Waits `ms` unless the writer is told to stop; false when it is.
    bool writer_pause(int ms) {
        std::unique_lock lock(conn_mu);
        return !conn_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return writer_stop; });
    }

    // The whole item in one write, or in two `pause_ms` apart with the cut inside a word where
    // the link allows it, so the receiver has to assemble a word from two pieces.
    bool send_item(const LinkEnd& end, const Out& out) {
        if (out.sent_bytes > 0) {
            const auto* rest = reinterpret_cast<const uint8_t*>(out.words.data()) + out.sent_bytes;
            return end.write_all(rest, out.words.size() * 8 - out.sent_bytes, writer_stop_flag);
        }
        std::vector<uint64_t> words(out.garbage, out.garbage_word);
        words.insert(words.end(), out.words.begin(), out.words.end());
        if (out.extra_bytes > 0) words.push_back(0);  // room for the half word
        const auto* bytes = reinterpret_cast<const uint8_t*>(words.data());  // little-endian
        const size_t n = (words.size() - (out.extra_bytes > 0 ? 1 : 0)) * 8 + out.extra_bytes;
        if (out.split_pause_ms < 0 || n <= end.write_grain())
            return end.write_all(bytes, n, writer_stop_flag);
        size_t cut = std::min(n - 1, n / 2 + 3);
        cut -= cut % end.write_grain();
        if (cut == 0) cut = end.write_grain();
        return end.write_all(bytes, cut, writer_stop_flag) && writer_pause(out.split_pause_ms) &&
               end.write_all(bytes + cut, n - cut, writer_stop_flag);
    }

    void signal_drop() {
        uint64_t one = 1;
        (void)!::write(drop_fd, &one, sizeof one);
    }

    void writer_loop(const LinkEnd& end) {
        for (;;) {
            Out out;
            {
                std::unique_lock lock(conn_mu);
                conn_cv.wait(lock, [&] { return writer_stop || !queue.empty(); });
                if (writer_stop) return;
                out = std::move(queue.front());
                queue.pop_front();
                writer_busy = true;
            }
            if (out.drop) {
                signal_drop();  // the reader ends the connection
                return;
            }
            if (out.delay_ms > 0 && !writer_pause(out.delay_ms)) return;
            if (!send_item(end, out)) return;
            std::lock_guard lock(conn_mu);
            writer_busy = false;
        }
    }

    // --- receiving ---
    void on_message(const std::vector<uint64_t>& sealed, unsigned conn) {
        std::vector<uint64_t> words = sealed;
        tree.open_downstream(words);
        Message m;
        Received r;
        r.connection = conn;
        std::vector<Message> replies;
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
        record_message(std::move(r));
        for (const Message& rep : replies) enqueue(frame(rep.addr, rep.header, rep.payload), true);
        bool drop = false, error = false;
        Addr eaddr;
        std::string etext;
        {
            std::lock_guard lock(knob_mu);
            if (drop_after > 0 && --drop_after == 0) drop = true;
            if (reset_after > 0 && --reset_after == 0) reset_pending = true;
            if (error_after > 0 && --error_after == 0) {
                error = true;
                eaddr = error_addr;
                etext = error_text;
            }
        }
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

    // A card reset of the PCIe stand-in: due once the knob's count of messages has run out.
    bool reset_due() {
        std::lock_guard lock(knob_mu);
        return reset_pending;
    }

    enum class End { stop, drop, reset, closed };

    // Reads whole words straight into `words` from whatever pieces the link delivers; the bytes
    // of a started word wait at the front of the buffer for the rest.
    End read_words(const LinkEnd& end, Deframer& deframer) {
        std::vector<uint64_t> words(kPcieRecordBytes / 8 + 1);
        auto* bytes = reinterpret_cast<uint8_t*>(words.data());
        size_t carry = 0;
        for (;;) {
            pollfd p[3] = {{end.fd, POLLIN, 0}, {wake_fd, POLLIN, 0}, {drop_fd, POLLIN, 0}};
            if (::poll(p, 3, -1) < 0) {
                if (errno == EINTR) continue;
                return End::closed;
            }
            if (p[1].revents) return End::stop;  // the eventfd stays set for the server loop
            if (p[2].revents) return End::drop;
            if (!p[0].revents) continue;
            // A reset takes the card away before it reads the pending request.
            if (reset_due()) return End::reset;
            ssize_t k = end.read_some(bytes + carry, kPcieRecordBytes);
            if (k < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (k <= 0) return End::closed;
            size_t total = carry + static_cast<size_t>(k), n = total / 8;
            record_raw(words.data(), n);
            deframer.push(words.data(), n);
            carry = total % 8;
            if (carry) std::memcpy(bytes, bytes + n * 8, carry);
        }
    }

    // Serves one connection over any link end until it ends; closes the descriptor.
    void serve_connection(const LinkEnd& end) {
        unsigned conn;
        // A drop meant for an earlier connection is forgotten before this one becomes visible,
        // so a drop asked for as soon as it is connected is never lost.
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
            conn_cv.notify_all();
        }
        record_event("connect", conn);
        std::thread writer([this, &end] { writer_loop(end); });

        Deframer deframer([&](const std::vector<uint64_t>& w) { on_message(w, conn); },
                          [&](uint64_t w) { record_dropped(w, conn); });
        End how = read_words(end, deframer);
        {
            std::lock_guard lock(conn_mu);
            writer_stop = true;
            writer_stop_flag = true;
            conn_fd = -1;
            conn_end = nullptr;
            queue.clear();
            conn_cv.notify_all();
        }
        writer.join();
        if (how == End::reset) {
            // Closing with the host's request unread is what the host's driver reports as a
            // reset of the card.
            std::lock_guard lock(knob_mu);
            reset_pending = false;
        } else {
            end.hang_up();
        }
        ::close(end.fd);
        record_event(how == End::reset ? "card_reset" : "disconnect", conn);
    }

    void server_loop() {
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
    void start(LinkKind k) {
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
};

// --- Knobs ---

void Knobs::garbage_before_next_reply(size_t n, uint64_t word) {
    // A word that passes the header check would not be garbage.
    if (quelt_header_is_valid(word)) word ^= uint64_t{1} << 63;
    std::lock_guard lock(impl_->knob_mu);
    impl_->garbage_n = n;
    impl_->garbage_word = word;
}

void Knobs::split_next_reply(int pause_ms) {
    std::lock_guard lock(impl_->knob_mu);
    impl_->split_pause_ms = pause_ms < 0 ? 0 : pause_ms;
}

void Knobs::reply_delay_ms(int ms) {
    std::lock_guard lock(impl_->knob_mu);
    impl_->delay_ms = ms < 0 ? 0 : ms;
}

void Knobs::drop_after(size_t n) {
    std::lock_guard lock(impl_->knob_mu);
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
    if (impl_->conn_fd >= 0) impl_->signal_drop();
}

void Knobs::misaligned_next_completion() {
    std::lock_guard lock(impl_->knob_mu);
    impl_->misaligned_next = true;
}

void Knobs::card_reset_after(size_t n) {
    std::lock_guard lock(impl_->knob_mu);
    impl_->reset_after = n;
    impl_->reset_pending = false;
}

void Knobs::card_reset_on_next_request() {
    std::lock_guard lock(impl_->knob_mu);
    impl_->reset_pending = true;
}

// --- Emulator ---

Emulator::Emulator() : impl_(std::make_unique<EmulatorImpl>(Tree::default_tree())) {}
Emulator::Emulator(const Tree& tree) : impl_(std::make_unique<EmulatorImpl>(tree)) {}

Emulator::~Emulator() {
    stop();
    if (impl_->record_file) std::fclose(impl_->record_file);
}

bool Emulator::record_to(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::lock_guard lock(impl_->rec_mu);
    if (impl_->record_file) std::fclose(impl_->record_file);
    impl_->record_file = f;
    return true;
}

void Emulator::keep_raw_words(size_t n) {
    std::lock_guard lock(impl_->rec_mu);
    impl_->raw_limit = n;
    if (impl_->raw.size() > n) impl_->raw.erase(impl_->raw.begin(), impl_->raw.end() - n);
}

void Emulator::check_not_started() const {
    if (impl_->server.joinable()) throw std::logic_error("emulator already started");
}

uint16_t Emulator::start_tcp(uint16_t port, const std::string& bind) {
    check_not_started();
    uint16_t bound = 0;
    impl_->listen_fd = listen_tcp(port, bind, &bound);
    impl_->start(LinkKind::tcp);
    return bound;
}

void Emulator::start_tcp_client(uint16_t port, const std::string& host, int timeout_ms) {
    check_not_started();
    impl_->single_fd = connect_tcp(host, port, timeout_ms);
    impl_->start(LinkKind::tcp);
}

uint16_t Emulator::start_tcp_client_from_infofile(const std::string& path, const std::string& host,
                                                  int timeout_ms) {
    uint16_t port = port_from_infofile(path, timeout_ms);
    start_tcp_client(port, host, timeout_ms);
    return port;
}

std::string Emulator::start_pty() {
    check_not_started();
    std::string slave;
    impl_->single_fd = open_pty(&slave, &impl_->pty_slave);
    impl_->start(LinkKind::pty);
    return slave;
}

void Emulator::start_pcie(const std::string& path) {
    check_not_started();
    impl_->listen_fd = listen_pcie(path);
    impl_->pcie_path = path;
    impl_->start(LinkKind::pcie);
}

void Emulator::stop() {
    if (!impl_->server.joinable()) return;
    impl_->stopping = true;
    uint64_t one = 1;
    (void)!::write(impl_->wake_fd, &one, sizeof one);
    {
        std::lock_guard lock(impl_->conn_mu);
        impl_->writer_stop = true;
        impl_->writer_stop_flag = true;
        impl_->conn_cv.notify_all();
    }
    impl_->server.join();
    impl_->tree.set_sender(nullptr);  // streaming sources stop before the link goes away
    for (int* fd : {&impl_->listen_fd, &impl_->single_fd, &impl_->pty_slave, &impl_->wake_fd,
                    &impl_->drop_fd}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    if (!impl_->pcie_path.empty()) ::unlink(impl_->pcie_path.c_str());
    impl_->pcie_path.clear();
}

Tree& Emulator::tree() {
    return impl_->tree;
}
Knobs& Emulator::knobs() {
    return impl_->knobs;
}

std::vector<Received> Emulator::received() const {
    std::lock_guard lock(impl_->rec_mu);
    return impl_->received;
}

bool Emulator::wait_for_received(size_t n, int timeout_ms) const {
    std::unique_lock lock(impl_->rec_mu);
    return impl_->rec_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                  [&] { return impl_->received.size() >= n; });
}

std::vector<uint64_t> Emulator::raw_words() const {
    std::lock_guard lock(impl_->rec_mu);
    size_t n = std::min(impl_->raw.size(), impl_->raw_limit);
    return std::vector<uint64_t>(impl_->raw.end() - static_cast<std::ptrdiff_t>(n),
                                 impl_->raw.end());
}

void Emulator::clear_received() {
    std::lock_guard lock(impl_->rec_mu);
    impl_->received.clear();
    impl_->raw.clear();
}

bool Emulator::send(const Addr& addr, uint64_t header, const std::vector<uint64_t>& payload) {
    return impl_->enqueue(frame(addr, header, payload), false);
}

bool Emulator::send_error(const Addr& addr, const std::string& text) {
    auto payload = text_payload(text);
    return send(
        addr, quelt_header_create(QUELT_CMD_ERROR_MSG, 0, static_cast<uint16_t>(payload.size()), 0),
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

unsigned Emulator::connections() const {
    std::lock_guard lock(impl_->conn_mu);
    return impl_->conn_count;
}

}  // namespace vemu
