// Controller FPGA of a motherboard: identity, chain status, clock FPGA links, clock state,
// synchronisation events, the SLT1 site power switch and the external clock measurement.
#include "emu/clock_models.h"
#include "emu/comm_fpga.h"
#include "emu/motherboard.h"
#include "quelt/msg.h"

namespace vemu {

namespace {

// Several names share a number, such as 0, 2 and 4. Their meaning depends on the variant, and
// every use below checks the variant. The sync registers are the even addresses 24..38, one for
// each of eight events.
enum : uint32_t {
    kClockState = 0,  // SLT4-R3: running clocks (read); others: clock select (write)
    kSelectedState = 2,
    kCpldRev = 2,
    kChainR3 = 3,
    kSitePowerA1 = 4,
    kSelectMapSwitch = 4,  // SLT4-R3
    kCommFpgaProgrammed = 5,
    kLinkEnable = 9,
    kRevision = 11,
    kHwRev = 14,
    kExtConfig = 15,
    kExtResult = 16,
    kChain = 22,
    kSyncFirst = 24,
    kSyncLast = 24 + 2 * 7,
    kLockFlags = 40,
    kGeneratorOutput = 45,
    kGeneratorInput = 53,
    kDrpAddress = 0,  // first generation: generator port (address, mask, value)
    kDrpMask = 1,
    kDrpValue = 2
};
// Frequencies are reported in units of 16 kHz. For example, 100 MHz reads as 6250.
constexpr uint32_t kMeasureUnitHz = 16000;
constexpr uint16_t kSyncGeneratorSetup = 0x8000;
constexpr uint16_t kFirstKnownEvent = 1;  // the clock managers' start
constexpr uint16_t kLastKnownEvent = 7;   // STROBE2_1

// Words with bit 15 set configure the sync generator and are never unknown. For other words only
// the low byte counts: 0x0003 is known, while 0x0008 and 0x0100 (code 0) are unknown.
bool unknown_event(uint16_t word) {
    if (word & kSyncGeneratorSetup) return false;
    const uint16_t code = word & 0xFF;
    return code < kFirstKnownEvent || code > kLastKnownEvent;
}

}  // namespace

namespace {

enum : uint32_t { kHkStatus = 7, kHkControl = 10, kHkWindow = 1024, kRegisters = 8192 };

// Registers 7, 10 and 1024 and up belong to the housekeeping controller when there is one.
bool housekeeping_register(uint32_t reg) {
    return reg == kHkStatus || reg == kHkControl || reg >= kHkWindow;
}

}  // namespace

CtrlFpga::CtrlFpga(std::shared_ptr<MotherboardState> state, std::shared_ptr<HkChannel> housekeeping)
    : BoardFpga(kRegisters, std::move(state)) {
    // Without a channel, every register stays in this FPGA's own file.
    if (housekeeping) housekeeping_ = std::make_unique<HkController>(std::move(housekeeping));
}

// housekeeping_ is a unique_ptr, so the copy gets its own controller from clone().
CtrlFpga::CtrlFpga(const CtrlFpga& other)
    : BoardFpga(other),
      selected_clock_(other.selected_clock_),
      housekeeping_(other.housekeeping_ ? other.housekeeping_->clone() : nullptr) {}

Outcome CtrlFpga::handle(const Message& in, std::vector<Message>& replies) {
    const uint8_t cmd = quelt_header_get_cmd(&in.header);
    const bool access =
        cmd == QUELT_CMD_READ || cmd == QUELT_CMD_WRITE || cmd == QUELT_CMD_WRITE_ACK;
    // The register number is the low 16 bits of the first payload word. Commands other than read
    // and write, and empty payloads, always go to the board FPGA.
    if (housekeeping_ && access && !in.payload.empty() &&
        housekeeping_register(in.payload[0] & 0xFFFF))
        return housekeeping_->handle(in, replies);
    return BoardFpga::handle(in, replies);
}

// Registers are refreshed from the options just before a read. The chain is else-if, so one read
// updates at most one register. Addresses that several variants share are told apart by the
// variant tests.
void CtrlFpga::before_read(uint32_t reg) {
    const MotherboardOptions& o = state_->options;
    const bool r3 = o.variant == MbVariant::slt4_r3;
    if (reg == kRevision || reg == kRevision + 1) {
        set_revision(kRevision, o.ctrl_rev);
    } else if (reg == kHwRev) {
        // The hardware revision is read back XORed with 0xF. For example, 13 reads as 2, and
        // 0x8000 reads as 0x800F.
        set_value(kHwRev, static_cast<uint32_t>(o.hw_rev) ^ 0xF);
    } else if (reg == kChain && !r3) {
        set_value(kChain, o.followed ? 0x2 : 0);
    } else if (reg == kChainR3 && r3) {
        set_value(kChainR3, o.followed ? 0x2000 : 0);
    } else if (reg == kClockState && r3) {
        uint16_t running = 0;
        // Bit c is set for each clock c that is running.
        for (int c = 0; c < 8; ++c)
            if (o.clock_run[c] == ClockRun::running) running |= 1u << c;
        set_value(kClockState, running);
    } else if (reg == kCpldRev && r3) {
        set_value(kCpldRev, o.cpld_rev);
    } else if (reg == kSelectedState && o.variant == MbVariant::general) {
        const ClockRun run = o.clock_run[selected_clock_];
        // A clock in reset reads 0x8000, a running clock 0x4000, and anything else 0.
        set_value(kSelectedState, run == ClockRun::reset     ? 0x8000
                                  : run == ClockRun::running ? 0x4000
                                                             : 0);
    } else if (reg == kExtConfig && !r3) {
        // Each read counts the gate down. The config register reads 0 once the gate closes.
        poll_gate(kExtConfig);
    } else if (r3 && state_->comm_fpgas && reg == kSelectMapSwitch) {
        set_value(reg, state_->comm_fpgas->selectmap_switch());
    } else if (r3 && state_->comm_fpgas && reg == kCommFpgaProgrammed) {
        set_value(reg, state_->comm_fpgas->programmed());
    } else if (r3 && reg >= kGeneratorInput && reg < kGeneratorInput + 8) {
        set_value(reg, o.generator_input_hz[reg - kGeneratorInput] / kMeasureUnitHz);
    } else if (r3 && reg == kLockFlags) {
        set_value(reg, state_->clocks->lock_flags(state_->clock_index));
    } else if (r3 && reg >= kGeneratorOutput && reg < kGeneratorOutput + 8) {
        const uint32_t c = reg - kGeneratorOutput;
        // An output frequency is reported only while the chain shows that clock as locked;
        // otherwise it reads 0.
        const bool locked = state_->clocks->lock_flags(state_->clock_index) >> c & 1;
        set_value(reg, locked ? o.clock_hz[c] / kMeasureUnitHz : 0);
    }
}

void CtrlFpga::after_write(uint32_t reg, uint16_t v) {
    MotherboardState& s = *state_;
    const MbVariant variant = s.options.variant;
    // Every write within the size of ctrl_written is recorded before the variant-specific
    // handling.
    if (reg < s.ctrl_written.size()) s.ctrl_written[reg] = v;
    if (reg == kClockState && variant != MbVariant::slt4_r3) {
        // The clock select sits in bits 10..12. For example, 0x0C00 selects clock 3. On these
        // variants register 0 is also the generator port address, so writing an address changes
        // selected_clock_ as well.
        selected_clock_ = (v / 1024) & 7;
    } else if (reg == kSitePowerA1 && variant == MbVariant::slt1) {
        s.site_power[0] = v;
    } else if (reg == kSelectMapSwitch && variant == MbVariant::slt4_r3 && s.comm_fpgas) {
        s.comm_fpgas->set_selectmap_switch(v);
    } else if (reg == kLinkEnable) {
        s.link_enable_writes.push_back(v);
        s.link_enable = v;
    } else if (reg == kExtConfig && variant != MbVariant::slt4_r3) {
        // The counts are computed when the gate is written, not when it closes. A scripted count,
        // if any, is taken for each of the four inputs in turn.
        if (v != 0)
            for (uint32_t n = 0; n < 4; ++n)
                set_value(kExtResult + n, s.count_for(s.options.ext_clock_hz[n], v));
        start_gate(kExtConfig, v);
    } else if (reg == kDrpValue && variant != MbVariant::slt4_r3) {
        // The value write carries out the port access. The address (register 0) and mask (register
        // 1) must already be written.
        drp_write(v);
    } else if (reg >= kSyncFirst && reg <= kSyncLast && (reg - kSyncFirst) % 2 == 0) {
        // The event index comes from the register. For example, register 30 gives index 3 with
        // word v.
        const SyncEvent event{static_cast<int>((reg - kSyncFirst) / 2), v};
        s.sync_events.push_back(event);
        if (unknown_event(v)) s.unknown_sync_events.push_back(event);
    }
}

// The chain returns nothing until an update is complete; only then are the clock's frequency and
// run state changed.
void CtrlFpga::drp_write(uint16_t v) {
    MotherboardState& s = *state_;
    const auto done =
        s.clocks->drp_write(s.clock_index, static_cast<uint16_t>(value(kDrpAddress)),
                            static_cast<uint16_t>(value(kDrpMask)), v, s.options.ext_clock_hz);
    if (!done) return;
    const auto c = static_cast<size_t>(done->clock);
    const bool held = (v & 0x8000) != 0;
    s.options.clock_hz[c] = done->out_hz;
    // A nonzero frequency means running. At 0 Hz, bit 15 of the value decides between reset and
    // off: for example, 0x8000 gives reset.
    s.options.clock_run[c] = done->out_hz ? ClockRun::running
                             : held       ? ClockRun::reset
                                          : ClockRun::off;
}

}  // namespace vemu
