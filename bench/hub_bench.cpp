// The hub's cost and its gain, in one run: a register read through the hub beside the same read
// on a direct link, four programs on four modules together beside one, and bulk reads and
// writes through the hub beside direct ones. Each figure is the median of 5 batches. The hub is the
// real vextrel_hub program in front of an in-process emulator on 127.0.0.1.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "emulated_session.h"
#include "quelt/quelt.h"

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kBatches = 5;
constexpr int kReads = 2000;
constexpr int kBulkRuns = 40;
constexpr uint16_t kBulkRegs = 0x4000;  // 64-bit registers: 128 KiB per read

// Takes a copy, so the caller's order is kept; with kBatches = 5 it returns element 2 of the
// sorted copy, and for an even size the upper of the two middle values.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Builds the same count-then-ports address as EmulatedSession::module, but on any domain, so both
// the direct program and the hub's programs can use it; {3} becomes {1, 3}.
quelt_module* module_at(quelt_domain* d, std::initializer_list<uint8_t> ports) {
    quelt_addr_t addr[QUELT_ADDR_SIZE] = {static_cast<quelt_addr_t>(ports.size())};
    size_t i = 0;
    for (uint8_t p : ports) addr[++i] = p;
    quelt_module* m = nullptr;
    if (quelt_identify_by_address(d, addr, &m) != E_QUELT_OK || m == nullptr)
        bench::fail("finding a module");
    return m;
}

// Seconds per register read, median of the batches.
double read_time(quelt_module* m) {
    std::vector<double> batches;
    uint64_t v = 0;
    for (int b = 0; b < kBatches; ++b) {
        const auto start = Clock::now();
        for (int i = 0; i < kReads; ++i)
            if (quelt_regif_read(m, 6, 1, &v, 64, 5000) != E_QUELT_OK) bench::fail("a read");
        batches.push_back(std::chrono::duration<double>(Clock::now() - start).count() / kReads);
    }
    return median(batches);
}

// Bytes per second of long register runs (reads, or acknowledged writes), median of the batches.
double bulk_rate(quelt_module* m, bool write) {
    // One buffer is both the source of the writes and the target of the reads, so after a read
    // batch the writes send whatever the reads left there.
    std::vector<uint64_t> data(kBulkRegs, 0x5a5a5a5a5a5a5a5aull);
    std::vector<double> batches;
    for (int b = 0; b < kBatches; ++b) {
        const auto start = Clock::now();
        for (int i = 0; i < kBulkRuns; ++i) {
            const quelt_status s =
                write ? quelt_regif_write(m, 0, kBulkRegs, data.data(), 64, true, 5000)
                      : quelt_regif_read(m, 0, kBulkRegs, data.data(), 64, 5000);
            if (s != E_QUELT_OK) bench::fail(write ? "a bulk write" : "a bulk read");
        }
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        // Each batch moves 40 × 16,384 registers × 8 bytes = 5,242,880 bytes, divided by its
        // seconds.
        batches.push_back(double(kBulkRuns) * kBulkRegs * 8 / s);
    }
    return median(batches);
}

struct Hub {
    pid_t pid = -1;
    std::string dir, socket, client_config;
    explicit Hub(uint16_t port) {
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array, not a
        // literal.
        char tmpl[] = "/tmp/hub_bench_XXXXXX";
        if (mkdtemp(tmpl) == nullptr) bench::fail("mkdtemp");
        dir = tmpl;
        socket = dir + "/hub.sock";
        // The hub reaches the emulator over TCP and listens on the Unix socket; client_config
        // below points each Program at that socket instead of at TCP.
        std::ofstream(dir + "/hub.cfg")
            << "backend = \"tcp\"; backends = { tcp = { ipaddr = \"127.0.0.1\"; port = " << port
            << "; }; }; hub = { socket = \"" << socket << "\"; };\n";
        client_config =
            "backend = \"hub\"; backends = { hub = { socket = \"" + socket + "\"; }; };";
        pid = fork();
        if (pid == 0) {
            // Only the child runs this branch: its stderr goes to /dev/null, and _exit(127) ends
            // it if execl fails without running the parent's exit handlers or flushing its
            // duplicated stdio buffers.
            freopen("/dev/null", "w", stderr);
            execl(HUB_PATH, HUB_PATH, (dir + "/hub.cfg").c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Polls for the socket file up to 500 times, 10 ms apart (5 s); the constructor returns
        // whether or not the file appeared.
        struct stat st {};
        for (int i = 0; i < 500 && stat(socket.c_str(), &st) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~Hub() {
        // SIGTERM ends the hub and waitpid reaps it before its configuration file and directory
        // are removed.
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        std::remove((dir + "/hub.cfg").c_str());
        rmdir(dir.c_str());
    }
};

// A program of the hub: its own domain (its own connection), modules identified.
struct Program {
    // Kept for the domain's lifetime and destroyed only after quelt_close, as in EmulatedSession.
    config_t config;
    quelt_domain* d = nullptr;
    explicit Program(const std::string& text) {
        config_init(&config);
        if (config_read_string(&config, text.c_str()) != CONFIG_TRUE ||
            quelt_open_by_config_handle(&d, &config) != E_QUELT_OK ||
            quelt_identify_scan(d) != E_QUELT_OK)
            bench::fail("opening a program of the hub");
    }
    ~Program() {
        quelt_close(&d);
        config_destroy(&config);
    }
};

// Exchanges per second of `n` programs, each reading its own module, median of the batches.
double exchanges_per_second(std::vector<Program*> programs) {
    std::vector<double> batches;
    for (int b = 0; b < kBatches; ++b) {
        // Threads are made afresh in each batch, so the timed span includes starting them and each
        // module lookup.
        std::vector<std::thread> threads;
        const auto start = Clock::now();
        for (size_t i = 0; i < programs.size(); ++i)
            threads.emplace_back([&, i] {
                // Program i reads the module on port 2 + i, one of those main adds on ports 2 to
                // 5, so four programs never share a module.
                quelt_module* m = module_at(programs[i]->d, {static_cast<uint8_t>(2 + i)});
                uint64_t v = 0;
                for (int k = 0; k < kReads; ++k)
                    if (quelt_regif_read(m, 1, 1, &v, 64, 5000) != E_QUELT_OK) bench::fail("read");
            });
        for (auto& t : threads) t.join();
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        // Each thread makes kReads exchanges: one program gives 2,000 per batch, four give 8,000.
        batches.push_back(double(kReads) * programs.size() / s);
    }
    return median(batches);
}
}  // namespace

int main(int argc, char** argv) {
    // "bulk": the bulk figures alone, for profiling the hub's data path.
    const bool bulk_only = argc > 1 && std::string(argv[1]) == "bulk";
    vemu::Tree tree = vemu::Tree::default_tree();
    // Four extra register modules on ports 2 to 5, one per concurrent program.
    for (uint8_t p = 2; p < 6; ++p) tree.add_regif({p}, 64, 64);
    double direct_read = 0, direct_bulk = 0, direct_write = 0;
    uint16_t port = 0;
    vemu::Emulator emu(tree);
    emu.keep_raw_words(0);
    port = emu.start_tcp(0);
    const std::string tcp =
        "backend = \"tcp\"; backends = { tcp = { ipaddr = \"127.0.0.1\"; port = " +
        std::to_string(port) + "; }; };";
    {
        // The direct program lives only in this block, so its domain is closed before the hub is
        // started.
        Program direct(tcp);
        if (!bulk_only) direct_read = read_time(module_at(direct.d, {1, 0}));
        direct_bulk = bulk_rate(module_at(direct.d, {1, 0}), false);
        direct_write = bulk_rate(module_at(direct.d, {1, 0}), true);
    }
    Hub hub(port);
    double hub_read = 0, hub_bulk = 0, hub_write = 0, one = 0, four = 0;
    {
        Program p(hub.client_config);
        if (!bulk_only) hub_read = read_time(module_at(p.d, {1, 0}));
        hub_bulk = bulk_rate(module_at(p.d, {1, 0}), false);
        hub_write = bulk_rate(module_at(p.d, {1, 0}), true);
        // One program through the hub is the denominator of the four-program ratio.
        if (!bulk_only) one = exchanges_per_second({&p});
    }
    if (!bulk_only) {
        // Four separate Programs, so each has its own connection to the hub.
        Program a(hub.client_config), b(hub.client_config), c(hub.client_config),
            d(hub.client_config);
        four = exchanges_per_second({&a, &b, &c, &d});
    }
    if (!bulk_only) {
        std::printf(
            "register read through the hub  %8.1f us  direct %8.1f us  ratio %.2fx (bar <= "
            "1.6x)\n",
            hub_read * 1e6, direct_read * 1e6, hub_read / direct_read);
        std::printf(
            "four programs on four modules  %8.0f /s  one program %8.0f /s  ratio %.2fx (bar >= "
            "2x)\n",
            four, one, four / one);
    }
    std::printf(
        "bulk read through the hub      %8.1f MB/s  direct %8.1f MB/s  ratio %.0f%% (bar >= "
        "70%%)\n",
        hub_bulk / 1e6, direct_bulk / 1e6, 100 * hub_bulk / direct_bulk);
    std::printf(
        "bulk write through the hub     %8.1f MB/s  direct %8.1f MB/s  ratio %.0f%% (bar >= "
        "70%%)\n",
        hub_write / 1e6, direct_write / 1e6, 100 * hub_write / direct_write);
    // The emulator stops here, before hub's destructor terminates the hub at the end of main.
    emu.stop();
    return 0;
}
