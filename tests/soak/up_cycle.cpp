#include "up_cycle.h"

#include <cstdio>
#include <string>

#include "messages.h"
#include "vextrel/errors.h"
#include "vextrel/up.h"
#include "vextrel/up_down.h"

namespace soak {
namespace {

// The bring-up waits 1.5 s and 0.5 s for each module on its own, a configuration that never
// finishes up to 10 s, and each exchange up to 10 s; the power-down waits 1 s. A run beyond
// these bounds is a hang.
int64_t up_bound_ms(const UpRig& rig) {
    return 60000 + 3000 * static_cast<int64_t>(rig.layout.modules.size());
}
constexpr int64_t kDownBoundMs = 60000;
constexpr int64_t kOpenBoundMs = 90000;

// The lines that tell why a call failed.
std::string errors_of(const std::string& lines) {
    std::string out;
    for (size_t at = 0; at < lines.size();) {
        size_t end = lines.find('\n', at);
        end = end == std::string::npos ? lines.size() : end + 1;
        if (lines.compare(at, 5, "ERROR") == 0 || lines.compare(at, 8, "CRITICAL") == 0)
            out.append(lines, at, end - at);
        at = end;
    }
    return out;
}

bool wrong(UpTotals& totals, const UpRig& rig, const std::string& what) {
    ++totals.wrong;
    std::fprintf(stderr, "soak: wrong answer on %s: %s\n", layout_name(rig.layout).c_str(),
                 what.c_str());
    return false;
}

int32_t bring_up(UpRig& rig, Watchdog::Slot& slot, UpTotals& totals) {
    ++totals.ups;
    keep_thread_messages();
    Guard guard(slot, "bring-up", up_bound_ms(rig));
    return xr_vextrel_up(rig.system, 0, 0, 0, 0, 0, 0, 0);
}

int32_t power_down(UpRig& rig, Watchdog::Slot& slot) {
    Guard guard(slot, "power-down", kDownBoundMs);
    return vextrel_down(rig.system);
}

// A bring-up that must succeed, and its check.
bool up_ok(UpRig& rig, Watchdog::Slot& slot, UpTotals& totals, const char* when) {
    const int32_t s = bring_up(rig, slot, totals);
    if (s != E_VEXTREL_OK)
        return wrong(totals, rig,
                     std::string(when) + " bring-up failed: " + vextrel_error_name(s) + "\n" +
                         errors_of(thread_messages()));
    const std::string seen = rig.check_up();
    return seen.empty() || wrong(totals, rig, std::string(when) + " bring-up left " + seen);
}

bool down_ok(UpRig& rig, Watchdog::Slot& slot, UpTotals& totals) {
    const int32_t s = power_down(rig, slot);
    if (s != E_VEXTREL_OK)
        return wrong(totals, rig, std::string("power-down failed: ") + vextrel_error_name(s));
    const std::string seen = rig.check_down();
    return seen.empty() || wrong(totals, rig, "power-down left " + seen);
}

// A failed bring-up powers the system down again: nothing may stay on half-configured. Not
// checked after a broken link, which leaves the host no way to switch anything.
bool left_down(UpRig& rig, UpTotals& totals, const Injection& in) {
    if (in.fault == UpFault::link_drop) return true;
    const std::string seen = rig.check_down();
    return seen.empty() || wrong(totals, rig,
                                 std::string("the bring-up failed under ") +
                                     up_fault_name(in.fault) + " and left " + seen);
}

// The bring-up under the fault must end with the fault's status and message, powered down.
bool fails_as_expected(UpRig& rig, Watchdog::Slot& slot, UpTotals& totals, const Injection& in) {
    const Expectation want = expectation(rig, in);
    const int32_t s = bring_up(rig, slot, totals);
    const std::string& lines = thread_messages();
    const std::string message =
        want.message.empty() ? std::string(": ") + vextrel_error_name(s) + "\n" : want.message;
    if ((s == want.status || s == want.other_status) && lines.find(message) != std::string::npos)
        return left_down(rig, totals, in);
    return wrong(totals, rig,
                 std::string(up_fault_name(in.fault)) + " at " + in.where + " ended with " +
                     vextrel_error_name(s) + ", expected " + vextrel_error_name(want.status) +
                     " and \"" + message + "\"\n" + errors_of(lines));
}

bool faulty_cycle(UpRig& rig, Watchdog::Slot& slot, UpTotals& totals, std::mt19937_64& rng,
                  FaultTurns& turns) {
    const UpFault fault = next_fault(rig, turns);
    ++totals.faults;
    ++totals.by_fault[static_cast<size_t>(fault)];
    const Injection in = inject(rig, fault, rng);
    const bool as_expected = fails_as_expected(rig, slot, totals, in);
    take_back(rig, in);
    // A broken link leaves the handle without its system: the user closes and opens again.
    if (fault == UpFault::link_drop && !open_rig(rig, slot, totals)) return false;
    if (!as_expected) return false;
    if (!down_ok(rig, slot, totals) ||
        !up_ok(rig, slot, totals, (std::string("after ") + up_fault_name(fault) + " the").c_str()))
        return false;
    ++totals.survived;
    return down_ok(rig, slot, totals);
}

}  // namespace

bool open_rig(UpRig& rig, Watchdog::Slot& slot, UpTotals& totals) {
    keep_thread_messages();
    int32_t s;
    {
        Guard guard(slot, "open", kOpenBoundMs);
        s = rig.open();
    }
    if (s == E_VEXTREL_OK) return true;
    return wrong(
        totals, rig,
        std::string("open failed: ") + vextrel_error_name(s) + "\n" + errors_of(thread_messages()));
}

bool up_cycle(UpRig& rig, Watchdog::Slot& slot, UpTotals& totals, std::mt19937_64& rng,
              unsigned fault_percent, FaultTurns& turns) {
    ++totals.cycles;
    const bool ok = rng() % 100 < fault_percent
                        ? faulty_cycle(rig, slot, totals, rng, turns)
                        : up_ok(rig, slot, totals, "the") && down_ok(rig, slot, totals);
    rig.forget_records();
    return ok;
}

}  // namespace soak
