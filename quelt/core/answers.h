// Answers routed to per-address waiters: the receive thread hands each message that no upstream
// ring takes to a reader of its sender's address, so readers of different modules never see or
// wait behind each other's answers.
#ifndef QUELT_CORE_ANSWERS_H
#define QUELT_CORE_ANSWERS_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "quelt/domain.h"

namespace quelt::answers {

// A received message kept for a reader that has not asked for it yet. Entries are reused, and
// their buffers keep their size, so a steady exchange allocates nothing.
struct Entry {
    quelt_addr_t source[QUELT_ADDR_SIZE];
    uint32_t word_count = 0;
    bool expected = false;   // arrived while its address had announced answers outstanding
    Entry* next = nullptr;   // in its address's queue, oldest first
    Entry* older = nullptr;  // unclaimed entries of the whole domain, in arrival order
    Entry* newer = nullptr;
    std::vector<quelt_msg> words;
};

// Where a reader wants its answer: the header word, then the payload bytes behind it.
struct Dest {
    quelt_msg* header = nullptr;  // null when the reader takes no word at all
    void* payload = nullptr;
    size_t payload_bytes = 0;
    bool zero_rest = false;   // payload bytes the answer does not fill read as zero
    size_t payload_skip = 0;  // leading payload bytes of the answer that are not wanted
};
// Copies an answer of `n` words to `to`.
void copy_out(const Dest& to, const quelt_msg* msg, uint32_t n);

// A reader that waits for an answer; lives on the reader's stack. The receive thread copies the
// answer straight to `to` and sets `delivered` as the last thing it does with the record.
struct Waiter {
    Dest to;
    uint32_t word_count = 0;
    bool sleeping = false;
    bool can_lead = false;  // may read the link itself while nobody else does
    std::atomic<bool> delivered{false};
    Waiter* next = nullptr;
    std::condition_variable wake;
};

struct Slot {
    quelt_addr_t address[QUELT_ADDR_SIZE];
    uint32_t expected = 0;  // answers announced before their requests went out
    // Announced answers whose reader gave up: the next ones to come are dropped, until the marks
    // run out at `marks_expire` (an answer that never comes must not cost later exchanges theirs).
    uint32_t abandoned = 0;
    std::chrono::steady_clock::time_point marks_expire{};
    uint64_t drops = 0;  // answers dropped on arrival for a mark
    Entry* head = nullptr;
    Entry* tail = nullptr;
    Waiter* first_waiter = nullptr;
    Waiter* last_waiter = nullptr;
};

// Who reads the link: the receive thread, a reader that waits for its answer (it then deframes
// and hands out whatever arrives, its own answer included, and so saves a hand-over between
// threads), or nobody for a moment.
enum class Lead { none, thread, reader };

struct Router {
    std::mutex lock;
    Lead lead = Lead::none;
    bool handed = false;     // the receive thread handed an answer to a waiting reader
    bool pending = false;    // a message waits for the receive thread (see quelt_domain)
    uint32_t followers = 0;  // waiting readers that do not lead: the receive thread reads for them
    std::chrono::steady_clock::time_point released_at{};
    std::condition_variable thread_wake;
    std::vector<Slot*> slots;  // one per address ever used; kept while the domain is open
    // The slot found last: an exchange looks its address up three times (announce, read,
    // delivery), and a run of exchanges talks to one module.
    Slot* last_found = nullptr;
    std::vector<Entry*> free_entries;
    Entry* oldest_unclaimed = nullptr;
    Entry* newest_unclaimed = nullptr;
    uint64_t unclaimed_words = 0;
    uint32_t unclaimed_entries = 0;
    std::atomic<uint64_t> dropped{0};
    bool stopped = false;
    Router();
    ~Router();
};

// Leaves `count` marks on the slot for answers given up after waiting `waited_ms`.
void mark_given_up(Slot* s, uint32_t count, uint32_t waited_ms);

// Unclaimed answers (nobody announced them) are held for a reader that comes later, within the
// memory the decoded-message ring of four entries used to take; beyond it the oldest is dropped.
constexpr uint64_t kUnclaimedWords = 4ull * QUELT_DECODED_ENTRY_WORDS;
constexpr uint32_t kUnclaimedEntries = 64;

// Receive thread: hands a message from `source` to its reader, holds it, or drops it. Never
// waits. E_QUELT_OUT_OF_MEM when a held answer cannot be stored.
quelt_status deliver(quelt_domain* d, const quelt_addr_t* source, const quelt_msg* msg,
                     uint32_t msg_words);
// Ends every wait, present and future (the receive thread has stopped).
void stop(Router* r);

}  // namespace quelt::answers

namespace quelt {
// Request/answer clients: announce `count` answers from `addr` before writing the requests they
// answer. Older answers from `addr` that nobody announced are dropped then, and an answer that
// arrives after its reader gave up is dropped on arrival: neither is taken for a newer answer.
void expect_answers(quelt_domain* d, const quelt_addr_t* addr, uint32_t count);
// Gives up `count` announced answers that will not be read (a failed write, an abandoned batch).
void forget_answers(quelt_domain* d, const quelt_addr_t* addr, uint32_t count);
// Reads an announced answer as quelt_read_timeout does; a time-out gives the answer up.
quelt_status read_expected(quelt_domain* d, const quelt_addr_t* addr, quelt_msg* buffer,
                           uint16_t max_words, uint32_t timeout_ms);
// The same, with the answer's header into `header` and its payload into the `bytes` bytes at
// `payload`, which read as zero where the answer is shorter; 0 `timeout_ms`: no limit.
quelt_status read_expected_payload(quelt_domain* d, const quelt_addr_t* addr, quelt_msg* header,
                                   void* payload, size_t bytes, uint32_t timeout_ms);

// Answers of one module client's batch, waited for together: made before the requests go out,
// it announces `count` answers from `addr` and puts a reader for each in line, so that whoever
// reads the link copies each answer straight to its destination as it comes, in order. Used by
// one client thread; the destinations must stay valid until the group is gone. Answers not yet
// taken when it goes are given up (dropped when they come, as forget_answers does).
class AnswerGroup {
  public:
    AnswerGroup(quelt_domain* d, const quelt_addr_t* addr, const answers::Dest* to, uint32_t count);
    ~AnswerGroup();
    AnswerGroup(const AnswerGroup&) = delete;
    AnswerGroup& operator=(const AnswerGroup&) = delete;
    // False when there was no memory for the readers (nothing was announced then).
    bool ready() const { return waiters_ != nullptr; }
    // Waits for answer `i` (taken in order: 0, 1, ...) up to `timeout_ms`. E_QUELT_OK once it is
    // in its destination; E_QUELT_TIMEOUT, or the link's failure once every answer that came
    // before it was handed out.
    quelt_status wait(uint32_t i, uint32_t timeout_ms);
    // The words of answer `i` as it came (valid after wait(i) succeeded).
    uint32_t word_count(uint32_t i) const;

  private:
    quelt_domain* d_;
    const quelt_addr_t* addr_;
    uint32_t count_;
    uint32_t next_ = 0;  // answers before it were waited for
    answers::Waiter* waiters_;
};
}  // namespace quelt

#endif
