// The hub's server: one loop thread that accepts programs, takes their frames apart, forwards
// their requests to the link in arrival order and sends what the link's receive thread routed to
// them. The routing state and each program's queue of outgoing bytes are shared with the receive
// thread under `lock_`; sockets are read only by the loop, and written by the receive thread
// only while a program's queue is empty (so its bytes stay in order).
#ifndef HUB_SERVER_H
#define HUB_SERVER_H

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "client_input.h"
#include "link.h"
#include "lock_arbiter.h"
#include "routing.h"

namespace hub {

struct Client {
    ClientId id = 0;
    int fd = -1;
    pid_t pid = 0;
    ClientInput input;
    Parsed pending;  // an item that waits for its module's turn
    bool has_pending = false;
    bool greeted = false;
    bool stale = false;       // the link it was welcomed to has failed
    bool closing = false;     // leaves once its queue is sent (loop thread only)
    bool overflowed = false;  // does not read what it is sent: cut off by the loop
    std::string outbox;       // bytes for the program, under the server's lock
    size_t outbox_start = 0;
    // The receive thread sends to the socket outside the lock (claim_socket): meanwhile the
    // client stays, nothing else is sent to it, and a close is left to that thread.
    bool in_flight = false;
    bool close_deferred = false;
    uint64_t messages_in = 0, words_in = 0;    // sent to the link
    uint64_t messages_out = 0, words_out = 0;  // routed to the program
    uint64_t dropped = 0;  // answers owed to it that came after it had gone are counted globally
};

class Server {
  public:
    // `config` opens the link; `path` is the socket to serve on.
    Server(config_t* config, std::string path);
    ~Server();
    // Opens the link and the socket; false after logging why.
    bool start();
    // Serves until request_stop(); returns the process exit code.
    int run();
    // Async-signal-safe: ends run().
    void request_stop();

  private:
    friend struct TapCallbacks;
    // Receive thread.
    void on_message(const quelt_addr_t* src, const quelt_msg* routed, uint32_t total);
    void on_link_failed(quelt_status status);
    // Both threads, `lock_` held.
    void queue_frame(Client& c, uint64_t head, const uint64_t* words, uint32_t count);
    // Receive thread, `lock_` held: true when the socket is the thread's to send to outside the
    // lock (nothing waits in the outbox); send_claimed() then sends the frame, unlocking around
    // the system call so that the program it wakes never finds the loop waiting for the lock.
    bool claim_socket(Client& c);
    void send_claimed(Client& c, uint64_t head, const uint64_t* words, uint32_t count,
                      std::unique_lock<std::mutex>& lock);
    void send_made_answers(Clock::time_point now);
    void wake();
    // Loop thread.
    void accept_clients();
    void read_client(Client& c);
    void flush_client(Client& c);
    void serve_client(Client& c);
    bool apply(Client& c, Parsed& item);
    bool forward(Client& c, Parsed& item);
    void greet(Client& c, uint32_t version);
    void send_status(Client& c);
    void close_client(Client& c, const char* why);
    void drop_closed();
    void handle_link_failure();
    void shut_down();
    int poll_timeout_ms();
    std::string status_text(ClientId asking);

    std::string path_;
    int listen_fd_ = -1;
    int wake_fd_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    Routing routing_;
    LockArbiter lock_holds_;
    std::map<ClientId, std::unique_ptr<Client>> clients_;
    ClientId next_id_ = 1;
    uint64_t dropped_ = 0;
    bool link_failed_ = false;
    quelt_status link_status_ = 0;
    quelt::hub::Tap tap_;
    Link link_;
};
}  // namespace hub

#endif
