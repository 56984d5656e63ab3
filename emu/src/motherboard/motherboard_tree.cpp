// Whole motherboards and chains of them in a module tree.
#include <stdexcept>

#include "emu/client_models.h"
#include "emu/clock_models.h"
#include "emu/motherboard.h"
#include "emu/streaming_models.h"

namespace vemu {

namespace {

// The mailbox and JTAG both use port 14. The mailbox exists only off SLT4-R3 and the JTAG only on
// it, so they never meet. On SLT4-R3 only two clock FPGAs use ports 10 and 11, which leaves 12 and
// 13 free.
enum : uint8_t {
    kPortCtrl = 9,
    kPortFirstClock = 10,
    kPortHkUpstream = 12,
    kPortAxi = 13,
    kPortMbox = 14,
    kPortJtag = 14
};
constexpr unsigned kHkUpstreamVersion = 3;

// Fills the revisions the options leave to the variant.
MotherboardOptions resolved(MotherboardOptions o) {
    const bool r3 = o.variant == MbVariant::slt4_r3;
    // A negative hardware revision and zero controller or clock revisions mean "not set". For
    // example, an SLT1 with hw_rev -1 resolves to 13, 2330 and 409.
    if (o.hw_rev < 0) o.hw_rev = r3 ? 0x8000 : o.variant == MbVariant::slt1 ? 13 : 0;
    if (o.ctrl_rev == 0) o.ctrl_rev = r3 ? 2320 : 2330;
    if (o.clk_rev == 0) o.clk_rev = r3 ? 2314 : 409;
    return o;
}

// The SLT4-R3 controller confirms a 12 V switch with a one-byte payload holding the request's
// type; the rail selector is 16 bits, little-endian.
MgmtFirmware::Handler confirmed_p12v(bool on) {
    // The request type is echoed back as a single byte.
    const auto type = static_cast<uint8_t>(on ? kMsgP12vOn : kMsgP12vOff);
    return [on, type](MgmtFirmware::Board& b,
                      const MgmtFirmware::Request& r) -> std::optional<MgmtFirmware::Answer> {
        if (r.payload.size() < 2) return MgmtFirmware::error("E_MBOX_INVALID_LENGTH");
        b.p12v[static_cast<uint16_t>(r.payload[0] | (r.payload[1] << 8))] = on;
        // Unlike the default 12 V handler, which answers with an empty Answer, this one
        // acknowledges with the type byte.
        return MgmtFirmware::Answer{kMgmtAck, {type}};
    };
}

// Puts the management controller of motherboard `index` into the tree. On an SLT4-R3 the
// controller FPGA is replaced by one holding the housekeeping window.
void add_management(Tree& tree, int index, const std::shared_ptr<MotherboardState>& state) {
    // Each call gives the board a new firmware and I2C tree, replacing any held before.
    state->firmware = std::make_shared<MgmtFirmware>();
    state->i2c = std::make_shared<I2cTree>();
    install_i2c(*state->firmware, state->i2c);
    // Other variants reach the firmware through a mailbox queue at port 14.
    if (state->options.variant != MbVariant::slt4_r3) {
        auto mbox = std::make_unique<MailboxQueue>();
        attach_to_mailbox(*mbox->state(), state->firmware);
        tree.add(mb_addr(index, kPortMbox), std::move(mbox));
        return;
    }
    // The 12 V handlers must be replaced before the channel shares this firmware.
    state->firmware->set_handler(kMsgP12vOn, confirmed_p12v(true));
    state->firmware->set_handler(kMsgP12vOff, confirmed_p12v(false));
    auto channel = std::make_shared<HkChannel>(state->firmware);
    // Port 9 already holds the plain controller from add_motherboard. This one carries the
    // housekeeping channel, which the upstream interface shares.
    tree.add(mb_addr(index, kPortCtrl), std::make_unique<CtrlFpga>(state, channel));
    tree.add(mb_addr(index, kPortHkUpstream),
             std::make_unique<HkUpstream>(channel, kHkUpstreamVersion));
}

// Joins the board to its chain's clock management; second-generation boards get their
// crosspoint switches on the management controller's bus.
void add_clock_management(MotherboardState& state) {
    // A board given no chain gets one of its own.
    if (!state.options.clock_chain) state.options.clock_chain = std::make_shared<ClockChain>();
    state.clocks = state.options.clock_chain;
    const bool gen2 = state.options.variant == MbVariant::slt4_r3;
    // clock_index identifies this board in every later chain call made by its FPGAs.
    state.clock_index = state.clocks->add_board(gen2);
    // The crossbars join the I2C tree only if add_management ran first, which add_motherboard
    // ensures by its order.
    if (gen2 && state.i2c)
        for (auto& [path, device] : state.clocks->crossbars(state.clock_index))
            state.i2c->add(path, device);
}

int clock_fpga_count(MbVariant v) {
    // SLT1 has none, SLT4-R3 has two and the rest have four.
    return v == MbVariant::slt1 ? 0 : v == MbVariant::slt4_r3 ? 2 : 4;
}

}  // namespace

Addr mb_addr(int index, uint8_t port) {
    // The address is `index` zeros followed by the port. For example, index 2 and port 9 give {0,
    // 0, 9}.
    Addr a(static_cast<size_t>(index), 0);
    a.push_back(port);
    return a;
}

std::shared_ptr<MotherboardState> add_motherboard(Tree& tree, int index,
                                                  MotherboardOptions options) {
    // Throws before anything is added to the tree.
    if (index < 0 || index > 7) throw std::invalid_argument("motherboard index must be 0..7");
    auto state = std::make_shared<MotherboardState>(resolved(std::move(options)));
    const MbVariant variant = state->options.variant;
    tree.add(Addr(static_cast<size_t>(index), 0), std::make_unique<MotherboardRouter>());
    tree.add(mb_addr(index, kPortCtrl), std::make_unique<CtrlFpga>(state));
    // Management has to come before clock management so that the I2C tree exists when the
    // crossbars are added.
    if (state->options.management) add_management(tree, index, state);
    add_clock_management(*state);
    for (int p = 0; p < clock_fpga_count(variant); ++p)
        tree.add(mb_addr(index, static_cast<uint8_t>(kPortFirstClock + p)),
                 std::make_unique<ClockFpga>(p, state));
    // The AXI clock generator and JTAG exist only on SLT4-R3.
    if (variant == MbVariant::slt4_r3) {
        tree.add(mb_addr(index, kPortAxi), std::make_unique<ClockGenAxi>(state));
        tree.add(mb_addr(index, kPortJtag), std::make_unique<Jtag>(64, 32));
    }
    return state;
}

std::vector<std::shared_ptr<MotherboardState>> add_motherboard_chain(
    Tree& tree, int count, const MotherboardOptions& options) {
    if (count < 1 || count > 8) throw std::invalid_argument("a chain has 1..8 motherboards");
    std::vector<std::shared_ptr<MotherboardState>> states;
    MotherboardOptions shared = options;
    // A single ClockChain is created here and copied into every board's options, so all boards
    // join the same chain.
    if (!shared.clock_chain) shared.clock_chain = std::make_shared<ClockChain>();
    for (int i = 0; i < count; ++i) {
        MotherboardOptions o = shared;
        // Every board except the last is followed. For example, with a count of 3, boards 0 and 1
        // report a follower and board 2 does not.
        o.followed = i + 1 < count;
        states.push_back(add_motherboard(tree, i, o));
    }
    return states;
}

}  // namespace vemu
