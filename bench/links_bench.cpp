// Each link of the transport against its own raw baseline, in one run: request/response round
// trip and bulk host-to-link throughput over TCP client, TCP server, serial (pseudo-terminal)
// and PCIe (the driver stand-in's socket).
#include <libconfig.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../tests/links/link_rig.h"
#include "link_baseline.h"
#include "paired_runs.h"
#include "quelt/quelt.h"
#include "raw_baseline.h"

namespace {
using Clock = std::chrono::steady_clock;
using linktest::Link;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Two routing levels, ports 1 then 0: the module every round trip identifies.
const quelt_addr_t kUser[QUELT_ADDR_SIZE] = {2, 1, 0};
constexpr int kRounds = 2000;
constexpr int kBulkMessages = 40;
constexpr uint16_t kBulkPayload = 65533;  // the most two routing levels frame

struct Session {
    linktest::LinkRig rig;
    config_t config;
    quelt_domain* domain = nullptr;
    explicit Session(Link link) : rig(link) {
        config_init(&config);
        // The rig supplies the configuration text before the open and finishes its own set-up
        // after it.
        config_read_string(&config, rig.before_open().c_str());
        if (quelt_open_by_config_handle(&domain, &config) != E_QUELT_OK) std::exit(1);
        rig.after_open();
        rig.emu().keep_raw_words(0);
    }
    ~Session() {
        quelt_close(&domain);
        config_destroy(&config);
    }
};

bool identify(quelt_domain* d) {
    // One round trip is one identify request written and up to 8 answer words read, with a 5,000
    // timeout.
    quelt_msg request = quelt_header_create(QUELT_CMD_IDENTIFY, 0, 0, 0), answer[8];
    return quelt_write(d, kUser, &request) == E_QUELT_OK &&
           quelt_read_timeout(d, kUser, answer, 8, 5000) == E_QUELT_OK;
}

double round_trip(Session& s) {
    // An untimed first identify; any failed one in the loop makes the result -1.
    identify(s.domain);
    auto start = Clock::now();
    for (int i = 0; i < kRounds; ++i)
        if (!identify(s.domain)) return -1;
    return seconds_since(start) / kRounds;
}

double bulk_write(Session& s) {
    // Word 0 is the header with command 0x21 and a kBulkPayload length; the remaining 65,533 words
    // are payload.
    std::vector<quelt_msg> msg(kBulkPayload + 1, 0x5555AAAA5555AAAAull);
    msg[0] = quelt_header_create(0x21, 0, kBulkPayload, 0);
    const quelt_addr_t nowhere[QUELT_ADDR_SIZE] = {2, 1, 7};
    auto start = Clock::now();
    for (int i = 0; i < kBulkMessages; ++i) {
        if (quelt_write(s.domain, nowhere, msg.data()) != E_QUELT_OK) return -1;
        // Clearing every 8 messages keeps the emulator's record of requests from holding all 40
        // large messages.
        if (i % 8 == 7) s.rig.emu().clear_received();
    }
    identify(s.domain);  // everything before it has been taken in
    s.rig.emu().clear_received();
    // Counts 65,536 words of 8 bytes per message: 40 × 524,288 = 20,971,520 bytes over the time up
    // to the identify's answer.
    return kBulkMessages * (kBulkPayload + 3.0) * 8 / seconds_since(start);
}

struct Baseline {
    double round_trip;
    double bandwidth;
};

Baseline baseline(Link link) {
    // The same 20,971,520 bytes the bulk write counts, so both rates cover an equal amount.
    constexpr size_t kTotal = size_t{kBulkMessages} * 65536 * 8;
    switch (link) {
        case Link::serial:
            // The pty moves the total in 512 KiB writes, one whole message's worth each.
            return {bench::raw_link_ping_pong(bench::RawLink::pty, 24, 40, kRounds),
                    bench::raw_link_bandwidth(bench::RawLink::pty, 65536 * 8, kTotal)};
        case Link::pcie:
            // SOCK_SEQPACKET is sent in 64 KiB records, the size the header gives as its limit.
            return {bench::raw_link_ping_pong(bench::RawLink::seqpacket, 24, 40, kRounds),
                    bench::raw_link_bandwidth(bench::RawLink::seqpacket, 64 * 1024, kTotal)};
        // Link::tcp and Link::tcp_server both fall here and share the raw TCP loopback baseline.
        default:
            return {bench::raw_ping_pong(24, 40, kRounds),
                    bench::raw_loopback_bandwidth(65536 * 8, kTotal)};
    }
}

const char* baseline_name(Link link) {
    switch (link) {
        case Link::serial:
            return "raw pty";
        case Link::pcie:
            return "raw unix seqpacket";
        default:
            return "raw TCP";
    }
}

// Pairs of our figures and the baseline's, back to back on one open session for about two
// seconds; each figure is the median of the pairs' own ratios.
void measure(Link link) {
    Session s(link);
    bench::Samples rt, raw_rt, rt_ratio, bw, raw_bw, bw_ratio;
    const int pairs = bench::run_pairs(bench::PairBudget{2.0, 3, 50}, [&] {
        // Each pair measures ours first, then a fresh baseline, back to back; a failed figure is
        // -1, which turns its ratio negative.
        const double ours_rt = round_trip(s), ours_bw = bulk_write(s);
        const Baseline raw = baseline(link);
        rt.add(ours_rt);
        raw_rt.add(raw.round_trip);
        rt_ratio.add(ours_rt / raw.round_trip);
        bw.add(ours_bw);
        raw_bw.add(raw.bandwidth);
        bw_ratio.add(ours_bw / raw.bandwidth);
    });
    std::printf(
        "%-10s round trip (identify, 24 B out / 40 B back): %.1f us | %s %.1f us | "
        "ratio %.2fx (quartiles %.2f-%.2f, %d pairs)\n",
        linktest::link_name(link), rt.median() * 1e6, baseline_name(link), raw_rt.median() * 1e6,
        rt_ratio.median(), rt_ratio.low(), rt_ratio.high(), pairs);
    std::printf(
        "%-10s bulk host->link (65,533-word payloads): %.0f MB/s | %s %.0f MB/s | %.0f%% "
        "(quartiles %.0f-%.0f)\n",
        linktest::link_name(link), bw.median() / 1e6, baseline_name(link), raw_bw.median() / 1e6,
        100 * bw_ratio.median(), 100 * bw_ratio.low(), 100 * bw_ratio.high());
}
}  // namespace

int main() {
    // Each link gets its own Session, destroyed when measure returns, before the next link opens.
    for (Link link : {Link::tcp, Link::tcp_server, Link::serial, Link::pcie}) measure(link);
    return 0;
}
