// Inside of vemu::Emulator, shared by its parts: the record of what was received (record.cpp),
// the fault knobs (faults.cpp), the writer and its queue (writer.cpp) and the connection loop
// (connection.cpp).
//
// Threads: the server thread runs the connection loop and is the only reader of the link; each
// connection has a writer thread for the replies the link does not take at once; tests and the
// program call the public operations from their own threads. Lock order: conn_mu, then
// Faults::mu; Record::mu is taken alone.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "emu/emulator.h"
#include "emu/link.h"
#include "links/link_end.h"

namespace vemu {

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

// What was received: the routed messages, the most recent raw words, and the JSON lines of the
// program's --record.
class Record {
  public:
    Record();
    ~Record();
    bool open_file(const std::string& path);
    void keep_raw_words(size_t n);
    void event(const char* name, unsigned conn);
    void raw(const uint64_t* w, size_t n);
    void dropped(uint64_t w, unsigned conn);
    void message(Received r);
    std::vector<Received> received() const;
    bool wait_for(size_t n, int timeout_ms) const;
    std::vector<uint64_t> raw_words() const;
    void clear();

  private:
    void json_line(const std::string& body);  // mu held

    std::chrono::steady_clock::time_point t0_ = std::chrono::steady_clock::now();
    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    std::vector<Received> received_;
    std::vector<uint64_t> raw_;
    // Written under mu_; read without it by raw(), which then skips the lock when nothing is
    // kept (the benchmarks keep nothing, and every receive would pay a lock for it).
    std::atomic<size_t> raw_limit_;
    FILE* file_ = nullptr;
};

// What the fault knobs asked for.
struct Faults {
    std::mutex mu;
    // Set by the first knob ever turned: until then every request and reply passes without
    // taking mu (most emulators never play a fault, and each exchange would pay three locks).
    std::atomic<bool> armed{false};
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

    // Gives `out` the one-shot faults that are pending and clears them.
    void take_one_shots(Out& out, bool is_reply);
    // Counts one received message down on the counting knobs; what is due now.
    struct Due {
        bool drop = false;
        bool error = false;
        Addr error_addr;
        std::string error_text;
    };
    Due count_message();
    bool reset_due();
    void reset_done();
};

struct EmulatorImpl {
    explicit EmulatorImpl(const Tree& t) : tree(t), knobs(this) {}

    Tree tree;
    Knobs knobs;
    Record record;
    Faults faults;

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
    // Replies to the requests of one receive: counted while the reader hands them out, and
    // gathered into one write after the last (one system call and one wake-up of the host for
    // all): from the first on when more requests follow in the receive, else from the second.
    // Stream links only; flushed early beyond kGatherWords. The batch_* fields are the server
    // thread's own (read and written there only); gathered is under conn_mu.
    bool batch_open = false;
    bool batch_more = false;  // requests of the current receive follow the one handed out
    unsigned batch_replies = 0;
    bool batch_gathered = false;  // a reply of this receive went to gathered
    std::vector<uint64_t> gathered;
    static constexpr size_t kGatherWords = 32 * 1024;
    // Long messages through encryption modules are sealed and written in pieces of this size.
    static constexpr size_t kSealPieceWords = 8 * 1024;
    // The server thread's own buffers for the replies to one request, kept from one request to
    // the next so that answering allocates nothing for them.
    std::vector<Message> replies;
    Addr reply_addr;  // where the replies come from: the request's address
    std::vector<uint64_t> reply_words;
    unsigned conn_count = 0;
    bool writer_stop = false;
    std::atomic<bool> writer_stop_flag{false};  // writer_stop for waits outside conn_mu
    std::deque<Out> queue;

    // writer.cpp
    bool enqueue(std::vector<uint64_t> words, bool is_reply);
    bool enqueue_words(std::vector<uint64_t>& words, bool is_reply);
    bool send_now(Out& out);
    bool sendable_now(const Out& out) const;
    bool stream_sealed(Out& out, bool is_reply);
    bool gather(const Out& out, bool is_reply);
    void push_out(Out out);
    void send_gathered();
    void spill_gathered();
    void open_batch();
    void note_requests_behind(bool more);
    void close_batch();
    void enqueue_drop();
    bool writer_pause(int ms);
    bool send_item(const LinkEnd& end, const Out& out);
    void signal_drop();
    void writer_loop(const LinkEnd& end);

    // connection.cpp
    enum class End { stop, drop, reset, closed };
    void on_message(std::vector<uint64_t>& words, unsigned conn);
    End read_words(const LinkEnd& end, Deframer& deframer);
    void serve_connection(const LinkEnd& end);
    void server_loop();
    void start(LinkKind k);
};

}  // namespace vemu
