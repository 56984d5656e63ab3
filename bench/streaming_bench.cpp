// Streaming figures against raw loopback bandwidth, in one run: upstream interface throughput
// (module to host through the credit-gated ring) and AXI burst read and write throughput with
// 2 KiB bursts, each beside a raw TCP transfer of the same size on the same machine.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "emu/streaming_models.h"
#include "emulated_session.h"
#include "quelt/quelt.h"
#include "raw_baseline.h"
#include "stream_figure.h"

namespace {
// Each figure runs pairs of ours and of the baseline back to back for about three seconds (about
// half of it ours) and takes the median of the pairs' ratios; a run is short enough to give a
// few dozen pairs and long enough that the start of a stream does not weigh on it.
const bench::PairBudget kBudget{3.0, 5, 200};
constexpr size_t kChunk = 32768;                      // bytes per send of the raw baseline
constexpr uint64_t kStreamWords = uint64_t{1} << 23;  // 64 MiB per upstream run
constexpr uint32_t kBurst = 2048;
constexpr uint32_t kBurstsPerBatch = 64;
constexpr int kAxiBatches = 256;  // 32 MiB per AXI run
const uint8_t kUpstream = 1, kAxi = 2;

using bench::fail;

struct Session {
    std::shared_ptr<vemu::UpstreamIf::State> source;
    bench::EmulatedSession session;
    quelt_module* upstream = nullptr;
    quelt_module* axi = nullptr;
    vemu::Emulator& emu = session.emu();

    static vemu::Tree tree(std::shared_ptr<vemu::UpstreamIf::State>& source) {
        vemu::Tree t(4);
        auto up = std::make_unique<vemu::UpstreamIf>(3, 16);
        source = up->state();
        t.add({kUpstream}, std::move(up));
        vemu::AxiMaster::Options o;
        o.memory_bytes = size_t{kBurst} * kBurstsPerBatch;
        t.add({kAxi}, std::make_unique<vemu::AxiMaster>(o));
        return t;
    }
    Session()
        : session(tree(source)),
          upstream(session.module({kUpstream})),
          axi(session.module({kAxi})) {}
};

// One upstream run: start, read every word (checking the sequence), stop.
bench::StreamRun upstream_run(Session& s) {
    quelt_upstreamif* h = nullptr;
    if (quelt_upstreamif_init(s.upstream, 4096, 1024, 18, &h) != E_QUELT_OK) fail("init");
    s.source->set_source({kStreamWords, 0, 0});
    std::vector<quelt_msg> buf(1u << 16);
    const bench::StreamClock clock;
    if (quelt_upstreamif_start(h) != E_QUELT_OK) fail("start");
    for (uint64_t got = 0; got < kStreamWords;) {
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(buf.size(), kStreamWords - got));
        if (quelt_upstreamif_get_data_ex(h, buf.data(), &n, false, false, 5000) != E_QUELT_OK)
            fail("get_data");
        if (buf[0] != got || buf[n - 1] != got + n - 1) fail("sequence check");
        got += n;
    }
    const bench::StreamRun run = clock.done(kStreamWords * 8.0);
    if (quelt_upstreamif_stop(h) != E_QUELT_OK) fail("stop");
    quelt_upstreamif_destroy(&h);
    return run;
}

// AXI bursts: batches of 64 bursts of 2 KiB, written with one acknowledgement per batch, or
// read as one pipelined group.
bench::StreamRun axi_run(Session& s, bool write) {
    quelt_axim* axim = axim_open(s.axi);
    if (axim == nullptr) fail("axim_open");
    std::vector<uint8_t> data(size_t{kBurst} * kBurstsPerBatch, 0xA5);
    std::vector<quelt_axi_request> reqs;
    for (uint32_t i = 0; i < kBurstsPerBatch; ++i)
        reqs.push_back({0, AXI4_BURST_INCR, kBurst, uint64_t{i} * kBurst, &data[i * kBurst]});
    const bench::StreamClock clock;
    for (int b = 0; b < kAxiBatches; ++b) {
        s.emu.clear_received();  // the emulator's record of the traffic would otherwise grow
        quelt_status st = write ? axim_write_multi(axim, reqs.data(), kBurstsPerBatch, true)
                                : axim_read_multi(axim, reqs.data(), kBurstsPerBatch);
        if (st != E_QUELT_OK) fail(write ? "axim_write_multi" : "axim_read_multi");
    }
    const bench::StreamRun run = clock.done(double(kBurst) * kBurstsPerBatch * kAxiBatches);
    axim_close(axim);
    return run;
}

}  // namespace

// The machine's wake-up regime: on a virtual machine whose idle cores halt, a raw ping-pong takes
// ten times as long as on one whose cores stay awake, and every figure here with a wait in it
// (an AXI group's answers, a stream's consumer catching up) moves with it.
void wake_up_probe(const char* when) {
    std::printf("raw TCP ping-pong, 24 B out / 40 B back (wake-up probe, %s): %.1f us\n", when,
                bench::raw_ping_pong(24, 40, 2000) * 1e6);
}

int main() {
    bench::keep_large_blocks();
    wake_up_probe("before");
    Session s;
    bench::report_stream(
        "upstream stream, 4096-word messages, ring 2^18", [&] { return upstream_run(s); },
        kStreamWords * 8, kChunk, " (target >= 0.60)", kBudget);
    const size_t axi_total = size_t{kBurst} * kBurstsPerBatch * kAxiBatches;
    bench::report_stream(
        "AXI read, 2 KiB incrementing bursts, 64 per group", [&] { return axi_run(s, false); },
        axi_total, kChunk, " (target >= 0.40)", kBudget);
    bench::report_stream(
        "AXI write, 2 KiB incrementing bursts, 64 per batch", [&] { return axi_run(s, true); },
        axi_total, kChunk, " (target >= 0.50)", kBudget, bench::Flow::from_host);
    wake_up_probe("after");
    return 0;
}
