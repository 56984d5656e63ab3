// The hardware emulator: serves one module tree over one link end of the host's links (TCP
// listener, TCP client, pseudo-terminal, PCIe driver stand-in), records what it receives, and
// has fault knobs for tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emu/tree.h"
#include "emu/types.h"

namespace vemu {

struct EmulatorImpl;

// Fault injection. The knobs act on the connection that is open when they take effect; one-shot
// knobs set while no host is connected wait for the next connection. Thread-safe.
class Knobs {
  public:
    // The next message the emulator sends (a reply or a send()) is preceded by `n` words that
    // are not valid headers.
    void garbage_before_next_reply(size_t n, uint64_t word = 0x0123456789ABCDEFull);
    // The next message the emulator sends goes out in two writes (the cut falls inside a word),
    // `pause_ms` apart.
    void split_next_reply(int pause_ms);
    // Every reply waits `ms` before it is sent (0 = off). Replies keep their order.
    void reply_delay_ms(int ms);
    // The connection is closed after the next `n` messages have been received and their replies
    // sent (0 = off).
    void drop_after(size_t n);
    // Closes the current connection at once (the host sees end of stream).
    void drop_now();
    // After the next `n` received messages (and their replies), the module at `addr` sends an
    // error report (command 0x05) with `text`. Once; n = 0 cancels.
    void error_report_after(size_t n, const Addr& addr, const std::string& text);
    // The next message the emulator sends is followed by half a word (4 bytes): on the PCIe
    // stand-in a completion that is not a whole number of words.
    void misaligned_next_completion();
    // PCIe stand-in: after the next `n` received messages (and their replies), the card is reset
    // when the host's next request arrives: the connection closes with the request unread, which
    // the host's driver reports as a reset. n = 0 cancels.
    void card_reset_after(size_t n);
    // The same, at the very next request.
    void card_reset_on_next_request();

  private:
    friend class Emulator;
    friend struct EmulatorImpl;
    explicit Knobs(EmulatorImpl* impl) : impl_(impl) {}
    EmulatorImpl* impl_;
};

class Emulator {
  public:
    Emulator();  // Tree::default_tree()
    explicit Emulator(const Tree& tree);
    ~Emulator();  // stop()
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    // Writes every received message and every dropped word as a JSON line to `path` (call
    // before start_tcp). False when the file cannot be opened.
    bool record_to(const std::string& path);

    // Keeps only the most recent `n` words for raw_words() (default 65,536; 0 keeps none), so
    // long bulk runs do not grow memory. Any thread.
    void keep_raw_words(size_t n);

    // One start per emulator; each throws std::logic_error when already started.
    // Listens on `bind`:`port` (0 picks a free port) and serves one connection at a time until
    // stop(). Returns the port. Throws std::system_error when it cannot listen.
    uint16_t start_tcp(uint16_t port = 0, const std::string& bind = "127.0.0.1");
    // Connects to the host's "tcp_server" backend at `host`:`port`, retrying a refused connect
    // for up to `timeout_ms`, and serves that one connection until it ends or stop(). Throws
    // std::system_error when no connection is made.
    void start_tcp_client(uint16_t port, const std::string& host = "127.0.0.1",
                          int timeout_ms = 5000);
    // The same with the port from the host's info file ("name:port"), waiting up to
    // `timeout_ms` for the file. Returns the port. Throws std::runtime_error without a port.
    uint16_t start_tcp_client_from_infofile(const std::string& path,
                                            const std::string& host = "127.0.0.1",
                                            int timeout_ms = 5000);
    // Opens a pseudo-terminal pair (raw mode) and serves its master side until stop(). Returns
    // the slave's path, for the host's "serial" backend ("backends.serial.device").
    std::string start_pty();
    // Listens on a Unix-domain SOCK_SEQPACKET socket at `path`, standing in for the PCIe
    // driver ("backends.pcie.device"): each record is one completion of at most 64 KiB. Serves
    // one connection at a time until stop(), which removes the socket file.
    void start_pcie(const std::string& path);
    // Closes the link end and the connection and joins the threads. Idempotent.
    void stop();

    Tree& tree();
    Knobs& knobs();

    // Routed messages received so far, in order (all connections).
    std::vector<Received> received() const;
    // Waits until at least `n` messages have been received; false on time-out.
    bool wait_for_received(size_t n, int timeout_ms) const;
    // The most recent words read from the link, garbage included (see keep_raw_words).
    std::vector<uint64_t> raw_words() const;
    // Forgets what was received so far (received() and raw_words()).
    void clear_received();

    // Sends an unsolicited message from module `addr` to the host, routing headers added in
    // front. False when no host is connected.
    bool send(const Addr& addr, uint64_t header, const std::vector<uint64_t>& payload);
    // Sends a module error report (command 0x05, zero-terminated `text`) from `addr`.
    bool send_error(const Addr& addr, const std::string& text);

    bool connected() const;
    bool wait_connected(int timeout_ms) const;
    // Number of connections accepted so far.
    unsigned connections() const;

  private:
    void check_not_started() const;
    std::unique_ptr<EmulatorImpl> impl_;
};

}  // namespace vemu
