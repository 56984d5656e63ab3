// Transport figures against the physical baseline, in one run: request/response round trip,
// bulk throughput both ways, idle CPU of an open domain.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "emulated_session.h"
#include "quelt/quelt.h"
#include "raw_baseline.h"
#include "stream_figure.h"

namespace {
using Clock = std::chrono::steady_clock;

// Wall seconds from `start` to now on the steady clock, so the figure is not moved by changes to
// the system time.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The members are set up in declaration order, and `domain` and `emu` are taken from `session`, so
// `session` has to stay the first member.
struct Session {
    bench::EmulatedSession session;
    quelt_domain* domain = session.domain();
    vemu::Emulator& emu = session.emu();
};

// The destination address of every identify exchange and of the FIFO registration in
// bulk_read_run.
const quelt_addr_t kUser[QUELT_ADDR_SIZE] = {2, 1, 0};

// One identify exchange with 01-00: 3 words out, 5 words back.
bool identify(quelt_domain* d) {
    // The answer buffer holds 8 words, so the 5-word answer fits with room to spare.
    quelt_msg request = quelt_header_create(QUELT_CMD_IDENTIFY, 0, 0, 0), answer[8];
    // This succeeds only if the write and then a read with timeout 5000 both return E_QUELT_OK.
    return quelt_write(d, kUser, &request) == E_QUELT_OK &&
           quelt_read_timeout(d, kUser, answer, 8, 5000) == E_QUELT_OK;
}

void round_trip(Session& s) {
    constexpr int kRounds = 20000;
    // A warm-up exchange outside the timed loop.
    identify(s.domain);
    auto start = Clock::now();
    for (int i = 0; i < kRounds; ++i)
        if (!identify(s.domain)) return;
    double ours = seconds_since(start) / kRounds;
    // The raw baseline uses the same byte counts: 3 words out and 5 words back, at 8 bytes each.
    double raw = bench::raw_ping_pong(24, 40, kRounds);
    std::printf(
        "round trip (identify 01-00, 24 B out / 40 B back): %.1f us | raw TCP ping-pong "
        "%.1f us | ratio %.2fx (target <= 2.0x)\n",
        ours * 1e6, raw * 1e6, ours / raw);
}

void bulk_write(Session& s, double raw_bw) {
    constexpr int kMessages = 200;
    // 65,535 words: the header in msg[0] and 65,534 payload words.
    std::vector<quelt_msg> msg(65535, 0x5555AAAA5555AAAAull);
    msg[0] = quelt_header_create(0x21, 0, 65534, 0);  // the most one routing level allows
    const quelt_addr_t nowhere[QUELT_ADDR_SIZE] = {1, 7};
    auto start = Clock::now();
    for (int i = 0; i < kMessages; ++i) {
        if (quelt_write(s.domain, nowhere, msg.data()) != E_QUELT_OK) return;
        // Clearing the emulator's record every 16 messages keeps its memory from growing over the
        // 200 large messages.
        if (i % 16 == 15) s.emu.clear_received();
    }
    // The identify answer comes after every earlier write, so the clock stops only once all 200
    // have been taken in, and the exchange itself is counted in the time.
    identify(s.domain);  // everything before it has been taken in
    // Each message counts as 65,536 words of 8 bytes, so 200 messages give 104,857,600 bytes over
    // the elapsed time.
    double bw = kMessages * 65536.0 * 8 / seconds_since(start);
    s.emu.clear_received();
    std::printf(
        "bulk host->link (65,534-word payloads, 1 level): %.0f MB/s | raw loopback %.0f MB/s | "
        "%.0f%% (target >= 50%%)\n",
        bw / 1e6, raw_bw / 1e6, 100 * bw / raw_bw);
}

// Messages of 65,400 words sent by the emulator as fast as it can into a blocking word FIFO.
bench::StreamRun bulk_read_run(Session& s) {
    constexpr int kMessages = 200;
    constexpr uint32_t kPayload = 65400;
    quelt_fifo* ring = quelt_fifo_create();
    quelt_fifo_init(ring, 20);
    quelt_register_upstream_fifo_ex(s.domain, kUser, 0x22, 0x23, ring, true);
    std::vector<uint64_t> payload(kPayload, 0x1234);
    std::vector<quelt_msg> sink(kPayload);
    const bench::StreamClock clock;
    // The producer sends at the same time as this thread reads; its CPU time falls in the emulator
    // share of cpu_split, not the host share.
    std::thread producer([&] {
        for (int i = 0; i < kMessages; ++i)
            s.emu.send({1, 0}, quelt_header_create(0x22, 0, kPayload, 0), payload);
    });
    int got = 0;
    // `got` counts the messages read in full; the loop stops at the first read that does not
    // return OK within the timeout.
    for (; got < kMessages; ++got) {
        // `n` is set back to the sink's capacity before every read.
        uint32_t n = kPayload;
        if (quelt_fifo_read(ring, sink.data(), &n, 5000) != E_QUELT_OK) break;
    }
    // Each message counts as its payload plus 3 words, so a full run gives 200 × 65,403 × 8 =
    // 104,644,800 bytes, the same `total` the raw baseline is given.
    const bench::StreamRun run = clock.done(got * (kPayload + 3.0) * 8);
    // The producer is joined before the FIFO is unregistered and destroyed.
    producer.join();
    quelt_unregister_upstream_fifo(s.domain, kUser, 0x22);
    quelt_fifo_destroy(ring);
    quelt_fifo_free(ring);
    return run;
}

void bulk_read(Session& s) {
    // Each pair runs one read run and a raw transfer of the same byte count in 65,537-word sends;
    // there are at most 100 pairs.
    bench::report_stream(
        "bulk link->host (65,400-word messages into a word FIFO) / raw loopback",
        [&] { return bulk_read_run(s); }, size_t{200} * 65403 * 8, 65537 * 8, " (target >= 0.70)",
        bench::PairBudget{3.0, 5, 100});
}

void idle_cpu(Session&) {
    // Process CPU time takes in every thread, so any work during the 2 s sleep, the emulator's
    // included, shows in the figure.
    double before = bench::process_cpu_seconds();
    auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    double cpu = bench::process_cpu_seconds() - before;
    std::printf(
        "idle open domain (with the in-process emulator): %.2f ms CPU per second "
        "(target ~0)\n",
        1000 * cpu / seconds_since(start));
}
}  // namespace

int main() {
    // Set before the session allocates anything.
    bench::keep_large_blocks();
    // The raw bandwidth is measured once, before the session exists, and bulk_write reuses it.
    double raw_bw = bench::raw_loopback_bandwidth(65537 * 8, size_t{200} * 65537 * 8);
    Session s;
    round_trip(s);
    bulk_write(s, raw_bw);
    bulk_read(s);
    idle_cpu(s);
    std::printf("memcpy (512 KiB blocks): %.0f MB/s\n", bench::memcpy_bandwidth(512 * 1024) / 1e6);
    return 0;
}
