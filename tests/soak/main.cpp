// quelt_soak: the host against an emulated system that injects faults at random, from several
// threads, for a bounded time. Every successful answer is checked; a wrong answer or a hang
// fails the run. Ends with "soak: N operations, F faults injected, S faults survived, W wrong
// answers".
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "memory.h"
#include "messages.h"
#include "options.h"
#include "runner.h"
#include "up_soak.h"
#include "vextrel/errors.h"

namespace {

using soak::Crew;
using soak::heap_kib;
using soak::rss_kib;

// Starts o.threads workers and one fault injector per crew, each with its own seed, then watches
// time and the operation budget until the run stops.
void run_threads(std::vector<std::unique_ptr<Crew>>& crews, const soak::Options& o,
                 soak::StopFlag& stop) {
    // The injectors get a flag of their own, so they stop only after the workers' stop; they are
    // joined first, which takes back the standing knobs while the workers finish their last
    // operations.
    soak::StopFlag faults_stop;
    std::vector<std::thread> workers, injectors;
    uint64_t seed = o.seed;
    for (auto& c : crews) {
        for (unsigned t = 0; t < o.threads; ++t)
            workers.emplace_back(soak::work, std::ref(*c), ++seed * 0x9E3779B97F4A7C15ull);
        injectors.emplace_back(soak::inject_faults, std::ref(c->rig), std::ref(faults_stop),
                               ++seed * 0x9E3779B97F4A7C15ull, o.fault_gap_ms,
                               std::ref(c->totals.faults));
    }
    int64_t start = soak::now_ms(), next_report = start + o.report_ms;
    // Checks every 200 ms; the loop ends once `stop` is set, whether here or by another thread
    // holding it.
    while (!stop.wait_ms(200)) {
        int64_t now = soak::now_ms();
        // A max_ops of 0 means no operation budget; crews[0] suffices because main gives every
        // crew the same totals.
        bool budget = o.max_ops && crews[0]->totals.ops.load() >= o.max_ops;
        // The wall-time limit is o.seconds in milliseconds.
        if (now - start >= static_cast<int64_t>(o.seconds * 1000) || budget) stop.set();
        if (now >= next_report) {
            // The next report time is advanced from the last one, not from now, so the schedule
            // does not drift.
            next_report += o.report_ms;
            // Heap in use beside RSS: growth of the one is held memory, of the other alone a
            // matter of the allocator.
            std::printf("soak: %llds, %llu operations, RSS %ld KiB, heap in use %zu KiB\n",
                        static_cast<long long>((now - start) / 1000),
                        static_cast<unsigned long long>(crews[0]->totals.ops.load()), rss_kib(),
                        heap_kib());
            std::fflush(stdout);
        }
    }
    faults_stop.set();
    for (auto& t : injectors) t.join();
    for (auto& t : workers) t.join();
}

}  // namespace

int main(int argc, char** argv) {
    auto options = soak::parse_options(argc, argv);
    // Bad options end with exit code 2, failures of the run with 1.
    if (!options) return 2;
    const soak::Options& o = *options;
    setenv("VEXTREL", "/tmp", 0);  // the open insists on it; the soak loads no plugins
    soak::tap_messages(o.verbose);
    // The upstream soak runs on its own and returns its own result.
    if (o.up) return soak::run_up_soak(o);

    soak::Watchdog watchdog;
    soak::Totals totals;
    soak::StopFlag stop;
    std::vector<std::unique_ptr<soak::Rig>> rigs;
    std::vector<std::unique_ptr<Crew>> crews;
    // One rig and crew per system; all crews share the watchdog, the totals and the stop flag.
    for (unsigned i = 0; i < o.systems; ++i) {
        rigs.push_back(std::make_unique<soak::Rig>(static_cast<int>(i)));
        crews.push_back(
            std::unique_ptr<Crew>(new Crew{*rigs.back(), watchdog, totals, stop, o.max_ops, {}}));
        // Every system must open once without faults before any thread starts, or the run ends
        // with 1.
        if (!rigs.back()->recover(watchdog.slot())) {
            std::fprintf(stderr, "soak: system %u does not open without faults\n", i);
            return 1;
        }
    }
    long rss_start = rss_kib();
    std::printf("soak: %u system(s), %u threads each, seed %u, %.0f s; RSS at start %ld KiB\n",
                o.systems, o.threads, o.seed, o.seconds, rss_start);
    std::fflush(stdout);
    run_threads(crews, o, stop);
    // Each crew gets its final check only after all threads are joined.
    for (auto& c : crews) soak::final_check(*c, o.seed);
    long rss_end = rss_kib();

    uint64_t injected = 0, survived = 0, reopens = 0, close_failures = 0;
    for (auto& r : rigs) {
        injected += r->faults;
        survived += r->survived;
        reopens += r->reopens;
        close_failures += r->close_failures;
    }
    std::printf("soak: operations by kind:");
    for (int k = 0; k < soak::kKinds; ++k)
        std::printf(" %s %llu;", soak::kind_name(static_cast<soak::Kind>(k)),
                    static_cast<unsigned long long>(totals.by_kind[static_cast<size_t>(k)]));
    std::printf("\nsoak: faults by kind:");
    for (int f = 0; f < soak::kFaults; ++f)
        std::printf(" %s %llu;", soak::fault_name(static_cast<soak::Fault>(f)),
                    static_cast<unsigned long long>(totals.faults[static_cast<size_t>(f)]));
    std::printf(
        "\nsoak: %llu failed operations, %llu reopens, %llu refused closes, %llu "
        "library messages, %llu reopen runs given up, %llu systems not recovered\n",
        static_cast<unsigned long long>(totals.failed.load()),
        static_cast<unsigned long long>(reopens), static_cast<unsigned long long>(close_failures),
        static_cast<unsigned long long>(soak::message_count()),
        static_cast<unsigned long long>(totals.reopen_runs_failed.load()),
        static_cast<unsigned long long>(totals.unrecovered.load()));
    std::printf("soak: RSS at start %ld KiB, at end %ld KiB\n", rss_start, rss_end);
    std::printf(
        "soak: %llu operations, %llu faults injected, %llu faults survived, %llu wrong "
        "answers\n",
        static_cast<unsigned long long>(totals.ops.load()),
        static_cast<unsigned long long>(injected), static_cast<unsigned long long>(survived),
        static_cast<unsigned long long>(totals.wrong.load()));
    std::fflush(stdout);
    // The run passes only with no wrong answers, no system left unrecovered, and every injected
    // fault survived.
    bool ok = totals.wrong == 0 && totals.unrecovered == 0 && survived == injected;
    // Crews are cleared before rigs because each crew holds a reference to its rig.
    crews.clear();
    rigs.clear();
    return ok ? 0 : 1;
}
