// The domain record, shared by the parts of the library. Applications see it as opaque.
#ifndef QUELT_CORE_DOMAIN_INTERNAL_H
#define QUELT_CORE_DOMAIN_INTERNAL_H

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "quelt/backend.h"
#include "quelt/domain.h"

namespace quelt::answers {
struct Router;
}
namespace quelt::hub {
struct Tap;
struct ClientLink;
}  // namespace quelt::hub

namespace quelt {
// Words of a buffer that is always written before it is read: sizing it leaves the words as they
// come, so opening a domain does not write its buffers (over a megabyte) through.
class WordBuffer {
  public:
    // Replaces the buffer by one of `n` words (std::bad_alloc when there is no room).
    void resize(size_t n) {
        words_.reset(new quelt_msg[n]);
        size_ = n;
    }
    void release() {
        words_.reset();
        size_ = 0;
    }
    quelt_msg* data() { return words_.get(); }
    quelt_msg* begin() { return words_.get(); }
    quelt_msg& operator[](size_t i) { return words_[i]; }
    size_t size() const { return size_; }

  private:
    std::unique_ptr<quelt_msg[]> words_;
    size_t size_ = 0;
};
}  // namespace quelt

struct BackendManager {
    // Reserved to full capacity up front, so record pointers stay valid.
    std::vector<quelt_backend> backends;
    quelt_backend* active_backend = nullptr;
    quelt_backend* encryption_backend = nullptr;
};

struct UpstreamRegistration {
    const quelt_addr_t* address;
    uint8_t data_cmd;
    uint8_t flush_cmd;
    quelt_fifo* fifo;
    bool blocking;
    // Set when the registration goes away, to end a blocking wait of the receive thread.
    std::shared_ptr<std::atomic<bool>> cancel;
};

struct quelt_domain {
    config_t* config = nullptr;
    bool config_owned = false;
    // Owned by the identification and encryption parts, created and destroyed through
    // quelt_identify_init/_destroy and quelt_identify_encryption_init/_destroy.
    void* identify_data = nullptr;
    void* encryption_data = nullptr;
    BackendManager* backend_manager = nullptr;
    bool backend_open = false;
    quelt::WordBuffer write_buffer;
    uint32_t write_fill = 0;
    std::thread read_thread;
    quelt::WordBuffer read_buffer;
    // The routed message coming into read_buffer, owned by whoever leads: its words with the
    // header (0 until the header is in) and the words in so far. A step that ends before the
    // message is complete (a quiet link, a stop, a reader's deadline) leaves it to the next step,
    // whoever takes that one.
    uint32_t rx_total = 0;
    uint32_t rx_have = 0;
    // A routed message that a leading reader left for the receive thread (a full blocking ring).
    std::vector<quelt_msg> pending_words;
    quelt::answers::Router* answers = nullptr;
    std::mutex state_lock;
    std::atomic<quelt_status> thread_status{0};
    std::vector<UpstreamRegistration> upstream_fifos;
    // upstream_fifos.size(), written under state_lock: with none registered, the receive path
    // routes an answer without taking state_lock.
    std::atomic<size_t> upstream_count{0};
    // Token of the registration whose ring the receive thread is writing outside state_lock.
    std::shared_ptr<std::atomic<bool>> upstream_in_use;
    std::condition_variable upstream_idle;
    std::mutex read_lock;
    std::mutex write_lock;
    // Set by each message header written, read by the payload runs behind it (write_lock held):
    // encryption-module payloads carry key material and stay out of the trace.
    bool trace_withhold_payload = false;
    bool read_thread_stoppable = false;
    std::atomic<bool> read_thread_stop{false};
    int wake_fd = -1;
    // Set by the "hub" backend while its link is open: announcements and stream registrations
    // go to the hub as well.
    std::atomic<quelt::hub::ClientLink*> hub_link{nullptr};
    // Set by a hub on its own link: every received message goes to the tap.
    std::atomic<const quelt::hub::Tap*> tap{nullptr};
};

// Identification and encryption state of a domain (the module clients own their contents).
quelt_status quelt_identify_init(quelt_domain* domain);
quelt_status quelt_identify_destroy(quelt_domain* domain);
quelt_status quelt_identify_encryption_init(quelt_domain* domain);
quelt_status quelt_identify_encryption_destroy(quelt_domain* domain);
quelt_status quelt_backend_activate_encryption(quelt_domain* domain);
quelt_status quelt_backend_open_encryption(quelt_domain* domain);
quelt_status quelt_backend_close_encryption(quelt_domain* domain);

// Receive side, started and stopped by the open and the close.
quelt_status quelt_backend_read_thread_init(quelt_domain* domain);
void quelt_backend_read_thread_destroy(quelt_domain* domain);
void quelt_backend_read_thread(quelt_domain* domain);

#endif
