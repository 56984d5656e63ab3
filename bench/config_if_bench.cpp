// Configuring an FPGA through the SelectMAP client against the emulator: a 32 MiB bitstream,
// its time split into the waits the protocol mandates (200 ms per status read, the backend
// waits of the flush and of each DONE poll) and the transfer of the data, which is set beside a
// raw loopback TCP transfer of the same bytes measured in the same run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "emu/config_models.h"
#include "emulated_session.h"
#include "quelt/quelt.h"
#include "raw_baseline.h"
#include "support/bitstreams.h"

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kRuns = 5;
constexpr size_t kBytes = size_t{32} << 20;
constexpr size_t kChunks = (kBytes + QUELT_CONFIG_CHUNK_BYTES - 1) / QUELT_CONFIG_CHUNK_BYTES;
// Messages the flush sends before the data: three control writes and seven status requests.
constexpr size_t kFlushMessages = 10;
const uint8_t kPort = 1;

using bench::fail;

struct Session {
    std::shared_ptr<vemu::ConfigPortState> port;
    bench::EmulatedSession session;
    quelt_module* smap = nullptr;
    quelt_domain* domain = nullptr;

    static vemu::Tree tree(std::shared_ptr<vemu::ConfigPortState>& port) {
        vemu::Tree t(4);
        auto m = std::make_unique<vemu::SelectMapPort>();
        port = m->state();
        t.add({kPort}, std::move(m));
        return t;
    }
    vemu::Emulator& emu = session.emu();
    Session() : session(tree(port)), smap(session.module({kPort})), domain(session.domain()) {}
};

// Times of the transfer: the first chunk's callback starts it; the last one marks the end of
// the host's sending and, once the emulated port has taken every chunk, the end of the transfer.
struct Transfer {
    Session* session = nullptr;
    Clock::time_point first, sent, taken;
    size_t calls = 0;
};
Transfer transfer;

void on_progress(double, bool done) {
    if (transfer.calls++ == 0) transfer.first = Clock::now();
    if (!done) return;
    transfer.sent = Clock::now();
    if (!transfer.session->emu.wait_for_received(kFlushMessages + kChunks, 60000))
        fail("waiting for the data");
    transfer.taken = Clock::now();
}

struct Figures {
    double total_s, waits_s, transfer_s, sent_bps, taken_bps, raw_bps;
};

Figures run(Session& s, const char* path) {
    s.emu.clear_received();
    transfer = Transfer{};
    transfer.session = &s;
    unsigned reads_before;
    {
        std::lock_guard<std::mutex> lock(s.port->mu);
        reads_before = s.port->status_requests;
    }
    uint32_t polls = 10;
    const auto start = Clock::now();
    if (quelt_selectmapif_configure_fpga(s.smap, path, &polls, on_progress) != E_QUELT_OK)
        fail("configuration");
    const double total = std::chrono::duration<double>(Clock::now() - start).count();
    unsigned reads;
    {
        std::lock_guard<std::mutex> lock(s.port->mu);
        reads = s.port->status_requests - reads_before;
    }
    // 200 ms per status read; backend waits of 1 + 1 + 5,000 us in the flush, 1 ms per poll.
    const double waits = reads * 0.2 + 0.005002 + (polls + 1) * 0.001;
    using Secs = std::chrono::duration<double>;
    const double sent = Secs(transfer.sent - transfer.first).count();
    const double taken = Secs(transfer.taken - transfer.first).count();
    const double moved = double(kBytes - QUELT_CONFIG_CHUNK_BYTES);
    // The baseline of this run: the median of three raw transfers right after ours.
    double raws[3];
    for (double& r : raws)
        r = bench::raw_loopback_bandwidth(QUELT_CONFIG_CHUNK_BYTES, size_t(moved));
    std::sort(raws, raws + 3);
    const double raw = raws[1];
    s.emu.clear_received();
    return {total, waits, taken, moved / sent, moved / taken, raw};
}
}  // namespace

int main() {
    testsupport::BitstreamSpec wanted;
    wanted.size = kBytes;
    testsupport::TempFile file(testsupport::make_bitstream(wanted), ".bit");
    Session s;
    run(s, file.path());  // warm-up: first-touch memory of both sides is not part of a figure
    std::vector<double> taken_ratios, sent_ratios, totals, waits;
    for (int i = 0; i < kRuns; ++i) {
        const Figures f = run(s, file.path());
        taken_ratios.push_back(f.taken_bps / f.raw_bps);
        sent_ratios.push_back(f.sent_bps / f.raw_bps);
        totals.push_back(f.total_s);
        waits.push_back(f.waits_s);
        std::printf(
            "run %d: configure 32 MiB in %.2f s | mandated waits %.2f s | transfer %.3f s: "
            "host sends %.0f MB/s, port takes %.0f MB/s | raw loopback %.0f MB/s | ratios %.2f, "
            "%.2f\n",
            i + 1, f.total_s, f.waits_s, f.transfer_s, f.sent_bps / 1e6, f.taken_bps / 1e6,
            f.raw_bps / 1e6, f.sent_bps / f.raw_bps, f.taken_bps / f.raw_bps);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf(
        "SelectMAP configure 32 MiB, median of %d: %.2f s, of which mandated waits %.2f s\n", kRuns,
        median(totals), median(waits));
    std::printf("SelectMAP host send phase vs raw loopback, median of %d: ratio %.2f\n", kRuns,
                median(sent_ratios));
    std::printf(
        "SelectMAP transfer until the port took it vs raw loopback, median of %d: ratio %.2f "
        "(target >= 0.50)\n",
        kRuns, median(taken_ratios));
    return 0;
}
