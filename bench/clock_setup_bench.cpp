// Time of a full clock set-up from the configuration file on emulated chains of 1 and 8
// motherboards, beyond the waits the set-up must make (100 ms before each first-generation
// generator is reprogrammed), beside the raw TCP round trips of as many messages.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "emu/emulator.h"
#include "emu/motherboard.h"
#include "emu/system.h"
#include "raw_baseline.h"
#include "vextrel/clock_setup.h"
#include "vextrel/errors.h"
#include "vextrel/lock.h"
#include "vextrel/log.h"
#include "vextrel/system.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 5;
constexpr double kGeneratorWait = 0.100;  // seconds before each first-generation reprogramming

int quiet(int, const char*, ...) {
    return 0;
}

// Board 1 generates clk_1 for the whole chain; every board generates its own clk_2.
std::string configuration(uint16_t port, int boards) {
    std::string text = "backend = \"tcp\"; backends = { tcp = { ipaddr = \"127.0.0.1\"; port = " +
                       std::to_string(port) + "; }; };\nsystem_configuration = {\n";
    for (int n = 1; n <= boards; ++n) {
        const std::string clk1 =
            n == 1 ? "source = \"125MHz\"; multiply = 8; divide = 10;" : "source = \"PREV_MB\";";
        text += "  motherboard_" + std::to_string(n) + " = { clock_configuration = { clk_1 = { " +
                clk1 + " }; clk_2 = { source = \"60MHz\"; multiply = 15; divide = 9; }; }; " +
                "sync_configuration = { sync_2 = { source = \"GENERATOR\"; }; }; };\n";
    }
    return text + "};\n";
}

struct Figure {
    double total = 0, beyond = 0, baseline = 0;
    size_t messages = 0;
};

Figure measure(int boards, double rtt) {
    vemu::Tree tree;
    vemu::SystemOptions o;
    o.motherboards = boards;
    o.board.clk_rev = 2069;
    vemu::System system = vemu::build_system(tree, o);
    for (auto& b : system.boards) b->set_clock(1, vemu::ClockRun::running, 100000000);
    vemu::Emulator emu(tree);
    const std::string file = "/tmp/clock_setup_bench_" + std::to_string(getpid()) + ".cfg";
    std::ofstream(file) << configuration(emu.start_tcp(0), boards);
    vextrel_handle* h = nullptr;
    if (const int32_t s = vextrel_open(&h, file.c_str()); s != E_VEXTREL_OK) {
        std::fprintf(stderr, "cannot open the emulated system: %s\n", vextrel_error_name(s));
        std::exit(1);
    }
    // The bring-up holds the resource lock around the set-up, so the operations only nest in it.
    if (vextrel_lock(h) != E_VEXTREL_OK) {
        std::fprintf(stderr, "cannot take the resource lock\n");
        std::exit(1);
    }
    std::vector<double> totals;
    size_t messages = 0;
    for (int run = 0; run < kRuns; ++run) {
        emu.clear_received();
        vextrel_clock_matrix m;
        const auto start = Clock::now();
        if (setup_clock_sync(h, 0, &m) != E_VEXTREL_OK) {
            std::fprintf(stderr, "clock set-up failed\n");
            std::exit(1);
        }
        totals.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        messages = emu.received().size();
    }
    vextrel_unlock(h);
    vextrel_close(&h);
    std::remove(file.c_str());
    std::sort(totals.begin(), totals.end());
    Figure f;
    f.total = totals[kRuns / 2];
    f.beyond = f.total - kGeneratorWait * boards;  // one generator wait per board (clk_2)
    f.beyond -= kGeneratorWait;                    // and board 1's clk_1
    f.messages = messages;
    f.baseline = rtt * static_cast<double>(messages);
    return f;
}

}  // namespace

int main() {
    // VEXTREL_BENCH_VERBOSE keeps the library's messages, for a set-up that fails.
    if (std::getenv("VEXTREL_BENCH_VERBOSE") == nullptr) vextrel_set_message_handler(quiet);
    setenv("LIBVEXTREL_IGNORE_REVISIONS", "1", 1);
    setenv("VEXTREL", "/tmp", 0);  // the open needs an installation directory; no plugins load
    const double rtt = bench::raw_ping_pong(24, 16, 2000);
    for (int boards : {1, 8}) {
        const Figure f = measure(boards, rtt);
        std::printf(
            "clock set-up, %d motherboard(s): %.1f ms total, %.1f ms beyond the mandated waits "
            "(median of %d); %zu messages; raw TCP round trips of as many messages %.1f ms; "
            "ratio %.2f\n",
            boards, f.total * 1e3, f.beyond * 1e3, kRuns, f.messages, f.baseline * 1e3,
            f.beyond / f.baseline);
    }
    return 0;
}
