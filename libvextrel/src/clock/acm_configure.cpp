// Programming an Advanced Clock Manager: hold it, load the reconfiguration sequence through its
// port, launch it, wait for lock and set its output dividers and phases.
#include "core/log_macros.h"
#include "motherboard/ctrlfpga_locked.h"
#include "motherboard/ctrlfpga_regs.h"
#include "quelt/regif.h"
#include "vextrel/acm.h"
#include "vextrel/config.h"
#include "vextrel/mmcm.h"

using namespace ctrlfpga;

namespace {

// kOutputCount is written to a clock's base before its output count is read from base + 2. Output
// i's divider goes to word kFirstOutput + 2i, and its phase to the word after. kHold is written to
// word 0 before the sequence loads.
constexpr uint16_t kOutputCount = 1024, kFirstOutput = 1026, kHold = 0x8000;
// kUnsetDivider fills the local clock slots the caller did not supply. Local dividers must lie in
// 1..126.
constexpr int32_t kUnsetDivider = 64, kMaxLocalDivider = 126;

// One clock manager's port: every write sends three 16-bit words (address, mask, value) to
// register base.
struct Port {
    quelt_module* m;
    uint16_t base;  // 4c
    // ack chooses between the acknowledged and the unacknowledged register write.
    int32_t write(uint16_t address, uint16_t mask, uint16_t value, bool ack) const {
        const uint16_t words[3] = {address, mask, value};
        return ack ? quelt_regif_write_16(m, base, 3, words)
                   : quelt_regif_write_16_noack(m, base, 3, words);
    }
};

// Checks run in this order: handle and motherboard index, clock 0..7, an even multiplier in 2..64,
// then the site. For example, multiply 3 or 66 is refused.
int32_t check_arguments(vextrel_handle* h, int32_t mb, int32_t site, int32_t clock, int32_t m) {
    if (h == nullptr || mb < 0 || mb >= h->mb_count) return E_VEXTREL_MISSING_HANDLE;
    if (clock < 0 || clock > 7) {
        VEXTREL_ERROR("Illegal parameter for clock: %d\n", clock);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    if (m % 2 != 0 || m < 2 || m > 64) {
        VEXTREL_ERROR("Parameter multiply=%d is out of range 2...64 (EVEN VALUES)\n", m);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    if (vextrel_acm_site_index(site) < 0) {
        VEXTREL_ERROR("Illegal site %d\n", site);
        return E_VEXTREL_UNKNOWN_FPGA_SITE;
    }
    return E_VEXTREL_OK;
}

// A divider above 1 must split exactly into high and low counts for the requested duty cycle. A
// divider of 1 skips that test.
int32_t check_local(const vextrel_acm_local_clock& l) {
    if (l.divide < 1 || l.divide > kMaxLocalDivider) {
        VEXTREL_ERROR("Clock divider=%d is out of range 1...126.\n", l.divide);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    vextrel_mmcm_count c;
    vextrel_mmcm_count_calc(l.divide, l.dutycycle_x1000, &c);
    if (l.divide > 1 && c.high + c.low != l.divide) {
        VEXTREL_ERROR(
            "Clock divider=%d and duty cycle=%.3f%% is not supported by Xilinx MMCM.\n    "
            "Limitation for divider>1: divider = high_time+low_time  with "
            "(high_time,low_time)<64\n",
            l.divide, l.dutycycle_x1000 / 1000.0);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    return E_VEXTREL_OK;
}

// The sequence: output 0 divides by 2, output 1 by M, outputs 2..6 are the local clocks.
int32_t load_sequence(const Port& port, int32_t m, int32_t local_count,
                      const vextrel_acm_local_clock* locals) {
    // Duty cycles are in thousandths of a percent, so 50000 means 50%. Entries 2 onward are filled
    // below.
    vextrel_drp_counter outputs[VEXTREL_DRP_OUTPUTS] = {{2, 50000, 0}, {m, 50000, 0}};
    for (int i = 0; i < VEXTREL_ACM_LOCAL_CLOCKS; ++i) {
        // Each local clock slot the caller did not supply gets divider 64, a 50% duty cycle and no
        // phase.
        if (i >= local_count) {
            outputs[2 + i] = {kUnsetDivider, 50000, 0};
            continue;
        }
        // A bad local clock stops here, before any sequence step is sent to the port.
        if (int32_t s = check_local(locals[i]); s != E_VEXTREL_OK) return s;
        outputs[2 + i] = {locals[i].divide, locals[i].dutycycle_x1000, locals[i].phase_x1000};
    }
    vextrel_drp_step steps[VEXTREL_DRP_STEPS];
    int32_t s = vextrel_drp_sequence_create(0, 0, outputs, m, steps);
    if (s != E_QUELT_OK) return s;
    VEXTREL_INFO("Configuring MMCM.\n");
    // Sequence steps are sent without acknowledgement.
    for (const vextrel_drp_step& step : steps)
        if ((s = port.write(step.address, step.mask, step.value, false)) != E_VEXTREL_OK) return s;
    return E_VEXTREL_OK;
}

// Writing 0 to word 0 replaces the kHold value written before loading. Bit 0 of the register at
// base + 2 is then polled up to VEXTREL_ACM_LOCK_POLLS times.
int32_t launch(const Port& port) {
    VEXTREL_INFO("Launching MMCM.\n");
    int32_t s = port.write(0, 0xFFFF, 0, false);
    for (int poll = 0; poll < VEXTREL_ACM_LOCK_POLLS && s == E_VEXTREL_OK; ++poll) {
        uint16_t status = 0;
        if ((s = read_reg(port.m, static_cast<uint16_t>(port.base + 2), &status)) != E_VEXTREL_OK)
            return s;
        if (status & 1) return E_VEXTREL_OK;
    }
    // A failed write or read leaves with its own code. Only a full run of polls without bit 0 set
    // gives E_VEXTREL_TIMEOUT.
    if (s != E_VEXTREL_OK) return s;
    VEXTREL_ERROR("Advanced Clock Manager did not lock\n");
    return E_VEXTREL_TIMEOUT;
}

int32_t set_outputs(const Port& port, int32_t mb, const char* site, int32_t count,
                    const vextrel_acm_output* outputs) {
    VEXTREL_INFO("Configuring ACM clock dividers.\n");
    // With this environment variable set, odd dividers or dividers below 4 pass with a warning for
    // each such output instead of an error.
    const bool unchecked = vextrel_env_is_set(VEXTREL_ENV_DISABLE_ACM_DIVIDE_CHECK);
    for (int32_t i = 0; i < count; ++i) {
        const vextrel_acm_output& o = outputs[i];
        if (!o.disable && (o.divide < 4 || o.divide % 2 != 0)) {
            if (!unchecked) {
                VEXTREL_ERROR("MB_%d.%s.ACM[%d]: Bad clock divider %d. Must be least 4 and even.\n",
                              mb + 1, site, i, o.divide);
                return E_VEXTREL_WRONG_PARAMETER;
            }
            VEXTREL_WARNING(
                "LIBVEXTREL_DISABLE_ACM_DIVIDE_CHECK is set. Ignoring ACM clock divide "
                "range check\n");
        }
        // A disabled output gets divider word 0xFFFF and phase 0. Otherwise the word is half the
        // divider, so divide 10 gives 5.
        const auto divider = static_cast<uint16_t>(o.disable ? 0xFFFF : o.divide / 2);
        // The phase, in thousandths of a degree, is scaled to divider units and offset by 4. Phase
        // 90000 with divide 10 gives 900000 / 360000 = 2, plus 4 = 6. The 64-bit product keeps
        // large phases from overflowing.
        const auto phase =
            static_cast<uint16_t>(o.disable ? 0 : int64_t{o.phase_x1000} * o.divide / 360000 + 4);
        const auto word = static_cast<uint16_t>(kFirstOutput + 2 * i);
        int32_t s = port.write(word, 0xFFFF, divider, true);
        if (s == E_VEXTREL_OK) s = port.write(static_cast<uint16_t>(word + 1), 0xFFFF, phase, true);
        if (s != E_VEXTREL_OK) return s;
    }
    return E_VEXTREL_OK;
}

// The module must be the supported revision with an ACM on `clock`; *outputs gets its count.
int32_t find_acm(vextrel_handle* h, int32_t mb, int32_t site, int32_t clock, Port* port,
                 uint16_t* outputs) {
    // A call that succeeds but yields no module is still refused.
    int32_t s = vextrel_acm_scan_userfpga(h, mb, site, &port->m);
    if (s != E_VEXTREL_OK) return s;
    if (port->m == nullptr) return E_QUELT_MODULE_INVALID;
    const char* name = vextrel_acm_site_name(&h->mb[mb], site);
    uint16_t regs[2] = {};
    // Register 0 must hold HDL revision 1. Register 1 needs both bit k and bit 8 + k for clock k:
    // clock 2 needs mask 0x0404.
    if ((s = quelt_regif_read_16(port->m, 0, 2, regs)) != E_QUELT_OK) return s;
    if (regs[0] != 1) {
        VEXTREL_ERROR("Unsupported HDL revision: %d\n", regs[0]);
        return E_VEXTREL_INVALID_VERSION;
    }
    if (!(regs[1] >> clock & 1) || !(regs[1] >> (8 + clock) & 1)) {
        VEXTREL_ERROR(
            "Could not find Vextrel Advanced Clock Manager module at MB[%d].%s.clock[%d]\n", mb,
            name, clock);
        return E_VEXTREL_INVALID_VERSION;
    }
    // Ports lie four registers apart, so clock 3 uses base 12.
    port->base = static_cast<uint16_t>(4 * clock);
    if ((s = write_reg(port->m, port->base, kOutputCount)) != E_VEXTREL_OK) return s;
    if ((s = read_reg(port->m, static_cast<uint16_t>(port->base + 2), outputs)) != E_VEXTREL_OK)
        return s;
    VEXTREL_INFO(
        "Found Advanced Clock Manager at MB[%d].%s.clock[%d] having %d ACM clock outputs\n", mb,
        name, clock, *outputs);
    return E_VEXTREL_OK;
}

// Requesting more ACM outputs than the manager has is an error, while fewer only warns. Local
// clocks may number 0..5, and fewer than 5 warns.
int32_t check_counts(int32_t outputs, int32_t acm_count, int32_t local_count) {
    if (acm_count > outputs) {
        VEXTREL_ERROR("Cannot configure %d ACM clocks, because only 5 ACM clocks are available!\n",
                      acm_count);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    if (acm_count < outputs)
        VEXTREL_WARNING("Only configuring %d out of %d ACM clocks!\n", acm_count, outputs);
    if (local_count >= 6) {
        VEXTREL_ERROR(
            "Cannot configure %d local clocks, because only 5 local clocks are available!\n",
            local_count);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    if (local_count < 5)
        VEXTREL_WARNING("Only configuring %d out of 5 local clocks!\n", local_count);
    return E_VEXTREL_OK;
}

}  // namespace

extern "C" {

// All checks run before any register write. The order is then hold, load, launch and wait for
// lock, and only after lock the output dividers. The first failure skips every later step.
int32_t __vextrel_acm_configure(vextrel_handle* h, int32_t mb, int32_t site, int32_t clock,
                                int32_t multiply, int32_t local_count,
                                const vextrel_acm_local_clock* locals, int32_t acm_count,
                                const vextrel_acm_output* outputs) {
    int32_t s = check_arguments(h, mb, site, clock, multiply);
    if (s != E_VEXTREL_OK) return s;
    Port port{};
    uint16_t available = 0;
    if ((s = find_acm(h, mb, site, clock, &port, &available)) != E_VEXTREL_OK) return s;
    if ((s = check_counts(available, acm_count, local_count)) != E_VEXTREL_OK) return s;
    // The hold write is acknowledged, unlike the sequence writes that follow it.
    s = port.write(0, 0xFFFF, kHold, true);
    if (s == E_VEXTREL_OK) s = load_sequence(port, multiply, local_count, locals);
    if (s == E_VEXTREL_OK) s = launch(port);
    if (s == E_VEXTREL_OK)
        s = set_outputs(port, mb, vextrel_acm_site_name(&h->mb[mb], site), acm_count, outputs);
    return s;
}

int32_t vextrel_acm_configure(vextrel_handle* h, int32_t mb, int32_t site, int32_t clock,
                              int32_t multiply, int32_t local_count,
                              const vextrel_acm_local_clock* locals, int32_t acm_count,
                              const vextrel_acm_output* outputs) {
    return locked(h, [&] {
        return __vextrel_acm_configure(h, mb, site, clock, multiply, local_count, locals, acm_count,
                                       outputs);
    });
}
}
