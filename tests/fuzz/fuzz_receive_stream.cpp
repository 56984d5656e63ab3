// The receive path fed an arbitrary byte stream: headers, routing, error reports, upstream
// routing, flushes and the held answers, through a backend that replays the input. One domain
// and its receive thread serve many inputs, and the checking thread reads the link itself while
// it waits for its answers (as readers with a long bound do), so an input costs neither a thread
// start nor a hand-over between threads. A plain model of the framing and routing says what each
// input must leave for the readers, and the readers check it.
#include <libconfig.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "quelt/quelt.h"

namespace {
// A domain is opened afresh this often even when nothing stopped its receive thread: it bounds
// the addresses a domain collects and closes the domain while its thread waits for the link.
constexpr unsigned kInputsPerDomain = 512;
const quelt_addr_t kUpstreamSource[QUELT_ADDR_SIZE] = {1, 1};
constexpr uint8_t kUpstreamData = 0x22;
constexpr uint8_t kUpstreamFlush = 0x23;
// Answers nobody announced are held within this budget; beyond it the oldest is dropped.
constexpr uint64_t kHeldWords = 4ull * QUELT_DECODED_ENTRY_WORDS;
constexpr size_t kHeldEntries = 64;
// Every input that leaves the receive path running ends with an answer from here that carries
// the input's number: reading it takes the reader through the whole input.
const quelt_addr_t kSentinel[QUELT_ADDR_SIZE] = {1, 0xee};
// Long enough for a reader to read the link itself.
constexpr uint32_t kLeadMs = 1000;
// Zero words a light input may have a cut-off message completed with.
constexpr size_t kLightCompletion = 512;

// The words of the current input, handed out by the backend's read.
struct Feed {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<quelt_msg> words;
    size_t offset = 0;
    uint64_t generation = 0;  // counts the inputs given to the backend
    bool end_is_link_end = false;
    bool closing = false;
};
Feed g_feed;

quelt_status feed_open(quelt_domain*) {
    return E_QUELT_OK;
}
quelt_status feed_close(quelt_domain*) {
    return E_QUELT_OK;
}
quelt_status feed_write(quelt_domain*, const quelt_msg*, uint32_t) {
    return E_QUELT_OK;
}

// Hands out the input's words; at its end either the link fails (the input says so) or the read
// waits for the next input, returning empty at least every 100 ms.
quelt_status feed_read(quelt_domain*, quelt_msg* buffer, uint32_t* count) {
    std::unique_lock<std::mutex> lock(g_feed.lock);
    if (g_feed.offset == g_feed.words.size() && !g_feed.closing) {
        if (g_feed.end_is_link_end) return E_QUELT_BACKEND_READ_FAILED;
        const uint64_t seen = g_feed.generation;
        g_feed.changed.wait_for(lock, std::chrono::milliseconds(100),
                                [&] { return g_feed.closing || g_feed.generation != seen; });
    }
    const size_t n = std::min<size_t>(g_feed.words.size() - g_feed.offset, *count);
    if (n > 0) std::memcpy(buffer, g_feed.words.data() + g_feed.offset, n * sizeof(quelt_msg));
    g_feed.offset += n;
    *count = static_cast<uint32_t>(n);
    return E_QUELT_OK;
}

int quiet(int, const char*, ...) {
    return 0;
}

bool register_feed() {
    quelt_backend b{};
    b.name = const_cast<char*>("fuzz_feed");
    b.open = feed_open;
    b.read = feed_read;
    b.write = feed_write;
    b.close = feed_close;
    quelt_set_message_handler(quiet);
    return quelt_backend_register_global(&b) == E_QUELT_OK;
}

struct Held {
    quelt_addr_t source[QUELT_ADDR_SIZE];
    std::vector<quelt_msg> words;
};

// What the receive path must make of one input: the answers held for readers (oldest first),
// how many it drops for want of room, and the status it stops with (0: it keeps running).
struct Expected {
    std::vector<std::vector<quelt_msg>> sentinel;  // answers from kSentinel, in order
    std::deque<Held> held;
    uint64_t held_words = 0;
    uint64_t drops = 0;
    quelt_status stop = E_QUELT_OK;
};

void hold(Expected& e, const quelt_addr_t* src, const quelt_msg* msg, uint32_t n) {
    while (!e.held.empty() && (e.held_words + n > kHeldWords || e.held.size() >= kHeldEntries)) {
        e.held_words -= e.held.front().words.size();
        e.held.pop_front();
        ++e.drops;
    }
    Held h;
    quelt_addr_copy(h.source, src);
    h.words.assign(msg, msg + n);
    e.held.push_back(std::move(h));
    e.held_words += n;
}

// One framed message at `w` of `total` words; false when it stops the receive path.
bool model_message(Expected& e, const quelt_msg* w, uint32_t total) {
    quelt_addr_t src[QUELT_ADDR_SIZE];
    const quelt_msg* msg = nullptr;
    uint32_t n = 0;
    if ((e.stop = quelt_message_parse(w, total, src, &msg, &n)) != E_QUELT_OK) return false;
    const uint8_t cmd = quelt_header_get_cmd(msg);
    if (cmd == QUELT_CMD_ERROR_MSG) {
        e.stop = E_QUELT_ERROR_FROM_DOWNSTREAM_SYSTEM;
        return false;
    }
    const bool upstream = quelt_addr_compare(src, kUpstreamSource) == 0 &&
                          (cmd == kUpstreamData || cmd == kUpstreamFlush);
    if (upstream) return true;
    if (n > QUELT_DECODED_ENTRY_WORDS) {
        e.stop = E_QUELT_MSG_TOO_LONG;
        return false;
    }
    // The reader waits at the sentinel's address all along: its answers are handed over.
    if (quelt_addr_compare(src, kSentinel) == 0)
        e.sentinel.emplace_back(msg, msg + n);
    else
        hold(e, src, msg, n);
    return true;
}

// A word that is no header: what a message that may not stop the path becomes.
quelt_msg no_header() {
    quelt_msg w = 0;
    while (quelt_header_is_valid(w)) ++w;
    return w;
}

// Words that are no header are skipped one by one; a header takes its message with it. A message
// cut off by the end of the input is either the link's failure (`link_ends`) or completed with
// zero words, which are then fed too: an input costs a fresh domain only where it stops the path.
// Unless the input is `heavy`, a message that would stop the path, or whose completion would take
// more than kLightCompletion words, loses its header word, which the path then skips like any
// other.
Expected model(std::vector<quelt_msg>& words, bool link_ends, bool heavy) {
    static const quelt_msg kNoHeader = no_header();
    Expected e;
    for (size_t i = 0; i < words.size();) {
        if (!quelt_header_is_valid(words[i])) {
            ++i;
            continue;
        }
        const uint32_t total = quelt_header_get_length(&words[i]) + 1u;
        if (total > QUELT_READ_BUFFER_WORDS) {
            e.stop = E_QUELT_MSG_TOO_LONG;
            if (heavy) return e;
            words[i++] = kNoHeader;
            e.stop = E_QUELT_OK;
            continue;
        }
        const size_t given = words.size();
        if (given - i < total) {
            if (link_ends) {
                e.stop = E_QUELT_BACKEND_READ_FAILED;
                return e;
            }
            if (!heavy && i + total - given > kLightCompletion) {
                words[i++] = kNoHeader;
                continue;
            }
            words.resize(i + total, 0);
        }
        if (!model_message(e, &words[i], total)) {
            if (heavy) return e;
            words.resize(std::max(given, i + 1));  // without the completion, all garbage
            words[i++] = kNoHeader;
            e.stop = E_QUELT_OK;
            continue;
        }
        i += total;
    }
    if (link_ends) e.stop = E_QUELT_BACKEND_READ_FAILED;
    return e;
}

// Appends the answer that closes an input: one routing word, its header and the input's number.
void add_sentinel(std::vector<quelt_msg>& words, Expected& e, uint64_t number) {
    words.push_back(quelt_header_create(QUELT_CMD_ROUTE, kSentinel[1], 2, 0));
    const size_t at = words.size();
    words.push_back(quelt_header_create(QUELT_CMD_READ, 0, 1, 0));
    words.push_back(number);
    e.sentinel.emplace_back(words.begin() + at, words.end());
}

// One byte after the last whole word marks a heavy input: 0xee says that the link ends there,
// 0x5e that the messages that stop the path do so and that cut-off messages are completed
// whatever their length. Rare on purpose: an input that stops the receive path costs a fresh
// domain and its thread, a long completion the writing and reading of up to half a megabyte, and
// the fuzzer would otherwise make most inputs do one or the other within their first words.
bool link_ends(const uint8_t* data, size_t size) {
    return size % sizeof(quelt_msg) == 1 && data[size - 1] == 0xee;
}
bool heavy(const uint8_t* data, size_t size) {
    return link_ends(data, size) || (size % sizeof(quelt_msg) == 1 && data[size - 1] == 0x5e);
}

struct Harness {
    quelt_domain* d = nullptr;
    quelt_fifo* ring = nullptr;
    config_t config;
    unsigned inputs = 0;
    uint64_t number = 0;
    std::vector<quelt_msg> words;  // the input being prepared
    std::vector<quelt_msg> buffer = std::vector<quelt_msg>(QUELT_READ_BUFFER_WORDS);

    Harness() {
        config_init(&config);
        config_read_string(&config, "backend = \"fuzz_feed\";");
        ring = quelt_fifo_create();
        quelt_fifo_init(ring, 6);
    }
    ~Harness() {
        close();
        quelt_fifo_destroy(ring);
        quelt_fifo_free(ring);
        config_destroy(&config);
    }
    bool open() {
        {
            std::lock_guard<std::mutex> lock(g_feed.lock);
            g_feed.words.clear();
            g_feed.offset = 0;
            g_feed.closing = false;
            g_feed.end_is_link_end = false;
        }
        inputs = 0;
        if (quelt_open_by_config_handle(&d, &config) != E_QUELT_OK) return false;
        quelt_register_upstream_fifo_ex(d, kUpstreamSource, kUpstreamData, kUpstreamFlush, ring,
                                        false);
        return true;
    }
    // Closes while the receive thread waits at the link (or after it stopped).
    void close() {
        if (d == nullptr) return;
        {
            std::lock_guard<std::mutex> lock(g_feed.lock);
            g_feed.closing = true;
        }
        g_feed.changed.notify_all();
        quelt_close(&d);
        d = nullptr;
    }
    // Swaps the input in: the two buffers take turns, so their memory is reused.
    void feed(bool link_ends) {
        std::lock_guard<std::mutex> lock(g_feed.lock);
        g_feed.words.swap(words);
        g_feed.offset = 0;
        g_feed.end_is_link_end = link_ends;
        ++g_feed.generation;
        g_feed.changed.notify_all();
    }
    // Reads the answers from the sentinel's address as the model has them, then the status
    // `last` of a receive path the input stops. Exact when the input sent no such answers of its
    // own; with some, the receive thread may hold one while the reader is between two reads, and
    // the budget may drop it: the reader then only has to come to its own answer or the status.
    // False when the model is no longer exact for what the domain holds.
    bool read_sentinel(const Expected& e, quelt_status last) {
        const uint16_t max = static_cast<uint16_t>(buffer.size());
        const size_t own = last == E_QUELT_OK ? 1 : 0;
        const bool exact = e.sentinel.size() == own;
        for (size_t i = 0; i <= e.sentinel.size(); ++i) {
            const quelt_status s = quelt_read_timeout(d, kSentinel, buffer.data(), max, kLeadMs);
            if (s != E_QUELT_OK) {
                if (s != last || last == E_QUELT_OK || (exact && i != e.sentinel.size()))
                    std::abort();
                return exact;
            }
            if (i == e.sentinel.size()) std::abort();  // more answers than were sent
            const auto& want = exact ? e.sentinel[i] : e.sentinel.back();
            const bool same =
                std::memcmp(buffer.data(), want.data(), want.size() * sizeof(quelt_msg)) == 0;
            if (exact && !same) std::abort();
            if (own && same) return exact;
        }
        std::abort();  // the input's own answer never came
    }
    // Every held answer reaches its reader whole and in order, and nothing else was dropped but
    // the oldest answers that the sentinel's may have pushed out: the receive thread may read
    // the input before the reader waits, and then holds the sentinel's answer too.
    void check_held(const Expected& e, uint64_t drops_before) {
        const uint16_t max = static_cast<uint16_t>(buffer.size());
        const uint64_t extra = quelt_domain_dropped_answers(d) - drops_before - e.drops;
        if (extra > 2 || extra > e.held.size()) std::abort();  // wraps below: fewer drops
        for (size_t i = extra; i < e.held.size(); ++i) {
            const Held& h = e.held[i];
            if (quelt_read_timeout(d, h.source, buffer.data(), max, kLeadMs) != E_QUELT_OK)
                std::abort();
            if (std::memcmp(buffer.data(), h.words.data(), h.words.size() * sizeof(quelt_msg)))
                std::abort();
        }
    }
    // A stopped receive path keeps its status for every reader; the domain is then renewed.
    void check_stopped(const Expected& e) {
        if (quelt_domain_thread_status(d) != e.stop) std::abort();
        close();
    }
    void run(const uint8_t* data, size_t size) {
        words.resize(size / sizeof(quelt_msg));
        if (!words.empty()) std::memcpy(words.data(), data, words.size() * sizeof(quelt_msg));
        Expected e = model(words, link_ends(data, size), heavy(data, size));
        if (e.stop == E_QUELT_OK) add_sentinel(words, e, ++number);
        quelt_fifo_init(ring, 6);  // nobody reads the link between inputs: the ring is idle
        const uint64_t drops_before = quelt_domain_dropped_answers(d);
        feed(e.stop == E_QUELT_BACKEND_READ_FAILED);
        const bool exact = read_sentinel(e, e.stop);
        if (e.stop != E_QUELT_OK) return check_stopped(e);
        if (!exact) return close();  // what it holds is not known: a fresh domain
        check_held(e, drops_before);
        if (++inputs == kInputsPerDomain) close();
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool registered = register_feed();
    static Harness harness;
    if (!registered) return 0;
    if (harness.d == nullptr && !harness.open()) std::abort();
    harness.run(data, size);
    return 0;
}
