// Trace file lines: TX headers, payload runs, commits and RX messages.
#include "core/trace.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "core/log_internal.h"
#include "quelt/msg.h"
#include "quelt/status.h"

namespace {
// Guards g_trace_file and keeps each group of lines together, so lines from the write path and the
// receive thread never interleave within a group.
std::mutex g_trace_lock;
FILE* g_trace_file = nullptr;
// Whether a trace file is open: every message sent and received asks, and while none is open
// (nearly always) the answer must not cost a lock. The file itself is still checked under the
// lock, so a close that races with a line only drops that line.
std::atomic<bool> g_tracing{false};
// Only the word count reaches the file, never a word value; this is how an encryption-module
// payload appears.
void print_withheld(uint32_t n) {
    std::fprintf(g_trace_file, "  (%u payload words of an encryption module message withheld)\n",
                 n);
}

// Prints at most the first 15 words and the last one. For n=20 that is words 0..14, then "...",
// then word 19; for n=16 it is words 0..14 and word 15, with no "..." since nothing is skipped;
// for n=15 it is words 0..14 only.
void print_run(const quelt_msg* w, uint32_t n) {
    uint32_t head = n < 15 ? n : 15;
    for (uint32_t i = 0; i < head; ++i)
        std::fprintf(g_trace_file, "  0x%016llX\n", static_cast<unsigned long long>(w[i]));
    if (n > 16) std::fprintf(g_trace_file, "  ...\n");
    if (n > 15)
        std::fprintf(g_trace_file, "  0x%016llX\n", static_cast<unsigned long long>(w[n - 1]));
}

// Each header field is printed in hex and in decimal; `suffix` marks an RX message that went to an
// upstream FIFO.
void print_header(const char* dir, const quelt_addr_t* addr, quelt_msg h, const char* suffix) {
    unsigned cmd = quelt_header_get_cmd(&h), param = quelt_header_get_param(&h);
    unsigned tag = quelt_header_get_tag(&h), len = quelt_header_get_length(&h);
    std::fprintf(g_trace_file,
                 "%s: ADDR=%s CMD=0x%02X(%d) PARAM=0x%02X(%d) TAG=0x%04X(%d) LEN=0x%04X(%d)%s\n",
                 dir, quelt_addr_to_string(addr), cmd, cmd, param, param, tag, tag, len, len,
                 suffix);
}
}  // namespace

namespace quelt::trace {

bool withholds_payload(quelt_msg header) {
    return quelt_header_get_cmd(&header) == QUELT_CMD_ENCRYPTION;
}

quelt_status open(const char* filename) {
    QUELT_SAY(QUELT_LEVEL_INFO, "INFO    : Writing QUELT trace to file %s\n", filename);
    std::lock_guard<std::mutex> lock(g_trace_lock);
    // The new file opens before the old one closes, so a failed open leaves the previous trace
    // file in use.
    FILE* f = std::fopen(filename, "w");
    if (f == nullptr) {
        QUELT_SAY(QUELT_LEVEL_ERROR, "ERROR   : Failed to open file %s\n", filename);
        return E_QUELT_WRONG_PARAMETER;
    }
    if (g_trace_file) std::fclose(g_trace_file);
    g_trace_file = f;
    // The flag is set under the lock and after g_trace_file, so a writer that sees it true and
    // then takes the lock finds the file.
    g_tracing.store(true, std::memory_order_release);
    return E_QUELT_OK;
}

void close() {
    std::lock_guard<std::mutex> lock(g_trace_lock);
    if (g_trace_file) std::fclose(g_trace_file);
    g_trace_file = nullptr;
    g_tracing.store(false, std::memory_order_release);
}

void tx_header(const quelt_addr_t* addr, quelt_msg header) {
    if (!g_tracing.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(g_trace_lock);
    if (!g_trace_file) return;
    print_header("TX", addr, header, "");
    // Flushing after each group keeps every finished group in the file even if the process ends
    // without close().
    std::fflush(g_trace_file);
}

void words(const quelt_msg* w, uint32_t n, bool withhold) {
    if (!g_tracing.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(g_trace_lock);
    if (!g_trace_file) return;
    if (withhold)
        print_withheld(n);
    else
        print_run(w, n);
    std::fflush(g_trace_file);
}

// `n` is the whole write-buffer fill at commit, so routing headers of every buffered message are
// counted too.
void commit(uint32_t n) {
    if (!g_tracing.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(g_trace_lock);
    if (!g_trace_file) return;
    std::fprintf(g_trace_file, "  ==> commit %d words\n", n);
    std::fflush(g_trace_file);
}

void rx_message(Rx kind, const quelt_addr_t* addr, const quelt_msg* msg, uint32_t msg_words) {
    if (!g_tracing.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(g_trace_lock);
    if (!g_trace_file) return;
    print_header("RX", addr, msg[0], kind == Rx::upstream ? " UPSTREAM-FIFO" : "");
    // With msg_words 1 only the header line appears; the payload is withheld on the same command
    // test the TX side uses.
    if (msg_words > 1 && withholds_payload(msg[0]))
        print_withheld(msg_words - 1);
    else if (msg_words > 1)
        print_run(msg + 1, msg_words - 1);
    std::fflush(g_trace_file);
}
}  // namespace quelt::trace
