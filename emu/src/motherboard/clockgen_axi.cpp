// The AXI windows of the second-generation clock generators (clock c from c x 0x100000 on).
#include <cstring>

#include "emu/clock_models.h"
#include "emu/motherboard.h"
#include "quelt/msg.h"

namespace vemu {

namespace {

// Each clock owns a 1 MiB window, and the memory holds eight of them.
constexpr uint32_t kWindow = 0x100000;
constexpr uint32_t kReset = 0x000, kStatus = 0x004, kFirstReg = 0x300, kLastReg = 0x358,
                   kStart = 0x35C;
// A request is pending only while the start or reset word holds exactly one of these values.
constexpr uint32_t kStartValue = 3, kResetValue = 0xA;
constexpr uint8_t kCmdWrite = 0x32, kCmdWriteAck = 0x33;

AxiMaster::Options window_options() {
    AxiMaster::Options o;
    o.memory_bytes = 8 * kWindow;
    return o;
}

// Reads and writes in native byte order. Callers use only offsets inside a window, so the four
// bytes stay within the memory.
uint32_t load(const std::vector<uint8_t>& mem, uint32_t at) {
    uint32_t v = 0;
    std::memcpy(&v, &mem[at], sizeof v);
    return v;
}

void store(std::vector<uint8_t>& mem, uint32_t at, uint32_t v) {
    std::memcpy(&mem[at], &v, sizeof v);
}

// Takes a start or reset request of a window off the memory, with the window's registers.
bool take_request(std::vector<uint8_t>& mem, int clock, std::map<uint32_t, uint32_t>& regs) {
    const uint32_t base = kWindow * static_cast<uint32_t>(clock);
    const bool start = load(mem, base + kStart) == kStartValue;
    const bool reset = load(mem, base + kReset) == kResetValue;
    if (!start && !reset) return false;
    // Both request words are cleared, so one request is taken only once, even if both were set.
    store(mem, base + kStart, 0);
    store(mem, base + kReset, 0);
    // Copies the 23 words from 0x300 to 0x358 as the generator's register image.
    for (uint32_t off = kFirstReg; off <= kLastReg; off += 4) regs[off] = load(mem, base + off);
    return true;
}

}  // namespace

ClockGenAxi::ClockGenAxi(std::shared_ptr<MotherboardState> board)
    : AxiMaster(window_options()), board_(std::move(board)) {}

// The base class stores the write first, so requests it completes are seen in the same call. Every
// write command then scans windows 1 to 7, and window 0 is never examined.
Outcome ClockGenAxi::handle(const Message& in, std::vector<Message>& replies) {
    const Outcome o = AxiMaster::handle(in, replies);
    const uint8_t cmd = quelt_header_get_cmd(&in.header);
    if (cmd != kCmdWrite && cmd != kCmdWriteAck) return o;
    const auto axi = state();
    for (int clock = 1; clock < 8; ++clock) {
        std::map<uint32_t, uint32_t> regs;
        {
            std::lock_guard lock(axi->mu);
            // The AXI lock is released before the board lock is taken, so the two are never held
            // together.
            if (!take_request(axi->memory, clock, regs)) continue;
        }
        uint32_t out = 0;
        {
            std::lock_guard lock(board_->mu);
            MotherboardOptions& opt = board_->options;
            const auto [out_hz, ref_hz] =
                board_->clocks->axi_generator(board_->clock_index, clock, regs, opt.ext_clock_hz);
            out = out_hz;
            // The reference, output frequency and run state are recorded for this clock, and a 0
            // Hz output means the clock is off.
            opt.generator_input_hz[static_cast<size_t>(clock)] = ref_hz;
            opt.clock_hz[static_cast<size_t>(clock)] = out_hz;
            opt.clock_run[static_cast<size_t>(clock)] = out_hz ? ClockRun::running : ClockRun::off;
        }
        std::lock_guard lock(axi->mu);
        // The status word reads 1 only when the generator produced a frequency.
        store(axi->memory, kWindow * static_cast<uint32_t>(clock) + kStatus, out != 0 ? 1 : 0);
    }
    return o;
}

}  // namespace vemu
