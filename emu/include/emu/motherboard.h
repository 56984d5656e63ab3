// Motherboards: the controller FPGA and clock FPGA register maps, the router that hides clock
// FPGAs whose link is not enabled yet, and helpers that put whole motherboards (or a chain of
// them) into a Tree.
//
// Every model of one motherboard shares one MotherboardState with the test that built it, so a
// test keeps watching the board (sync events, power switches, link enables) while the emulator
// works on its own copy of the tree.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "emu/active_regif.h"
#include "emu/i2c.h"
#include "emu/mgmt_firmware.h"
#include "emu/models.h"
#include "emu/tree.h"

namespace vemu {

class CommFpgaSites;
class ClockChain;

enum class MbVariant { general, slt1, slt4_r3 };
enum class ClockRun : uint8_t { off, running, reset };

// What a motherboard looks like. Zero revisions pick the variant's defaults (see
// add_motherboard).
struct MotherboardOptions {
    MbVariant variant = MbVariant::general;
    int32_t hw_rev = -1;    // -1: 0 (general), 13 (SLT1), 0x8000 (SLT4-R3)
    uint32_t ctrl_rev = 0;  // 0: 2330 (general, SLT1), 2320 (SLT4-R3)
    uint32_t clk_rev = 0;   // 0: 409 (general), 2314 (SLT4-R3); every clock FPGA reports it
    uint16_t cpld_rev = 0;  // SLT4-R3: controller register 2
    bool followed = false;  // another motherboard follows in the chain
    // SLT4-R3: the links to the clock FPGAs are up without being enabled.
    bool clock_links_up = false;
    // A management controller: behind a mailbox at port 14, or on an SLT4-R3 behind the
    // controller's housekeeping window with its answers through an upstream interface at port 12.
    bool management = true;
    std::array<ClockRun, 8> clock_run{ClockRun::running, ClockRun::running, ClockRun::running,
                                      ClockRun::running, ClockRun::running, ClockRun::running,
                                      ClockRun::running, ClockRun::running};
    std::array<uint32_t, 8> clock_hz{100000000, 100000000, 100000000, 100000000,
                                     100000000, 100000000, 100000000, 100000000};
    std::array<uint32_t, 4> ext_clock_hz{};
    // SLT4-R3: input (reference) frequency of each clock generator, reported in 16 kHz units.
    std::array<uint32_t, 8> generator_input_hz{};
    // Clock management shared by the boards of one chain; add_motherboard makes one when null.
    std::shared_ptr<ClockChain> clock_chain;
};

struct SyncEvent {
    int clock;
    uint16_t code;
    bool operator==(const SyncEvent&) const = default;
};

// The observable state of one motherboard. All members are guarded by `mu`; the accessors take
// it, so tests use those while a host is connected.
class MotherboardState {
  public:
    explicit MotherboardState(MotherboardOptions o) : options(std::move(o)) {}

    std::mutex mu;
    MotherboardOptions options;
    // The management controller's firmware (null without one); it has its own lock.
    std::shared_ptr<MgmtFirmware> firmware;
    // The I2C devices the management controller reaches (PROMs, sensors, ...); empty at first.
    std::shared_ptr<I2cTree> i2c;
    // SLT4-R3: the communication FPGAs of the sites behind controller registers 4 and 5 (null
    // when the board has none); they have their own lock.
    std::shared_ptr<CommFpgaSites> comm_fpgas;
    // Every word written to a synchronisation event register (24 + 2c), in order.
    std::vector<SyncEvent> sync_events;
    // The events among them whose code the controller does not know (see CtrlFpga): a host
    // that sends one has mapped a name or number wrongly.
    std::vector<SyncEvent> unknown_sync_events;
    // Power switches of the FPGA module sites A1, C1, A3, C3 (controller or clock FPGA 23).
    std::array<uint16_t, 4> site_power{};
    // Every value written to the link-enable register (controller register 9), in order.
    std::vector<uint16_t> link_enable_writes;
    uint16_t link_enable = 0;
    // The last value the host wrote to each of the controller's first 32 registers (the module
    // links of register 13 and the link expansion of registers 10 and 15 decide what the sites'
    // ports reach).
    std::array<std::atomic<uint16_t>, 32> ctrl_written{};
    // SLT4-R3: the links to the clock FPGAs never come up, whatever is enabled.
    bool links_dead = false;
    uint16_t jtag_switch = 0;
    // Reads of a measurement configuration register that still show the gate open after a
    // start; negative keeps the gate open for good (a measurement that never ends).
    int gate_reads = 1;
    // Counts handed out by the next measurements instead of the ones the frequencies give.
    std::deque<uint16_t> scripted_counts;
    // The chain's clock management and this board's index in it.
    std::shared_ptr<ClockChain> clocks;
    int clock_index = 0;

    std::vector<SyncEvent> events();
    std::vector<SyncEvent> unknown_events();
    // Forgets the unknown events seen so far (for tests that send one on purpose).
    void clear_unknown_events();
    std::array<uint16_t, 4> power();
    std::vector<uint16_t> link_writes();
    uint16_t jtag();
    void set_clock(int clock, ClockRun run, uint32_t hz);
    void set_gate_reads(int reads);
    void script_counts(const std::vector<uint16_t>& counts);
    // True while the link to clock FPGA `position` (0: 0123, 1: 4567) is up; always true on
    // boards other than SLT4-R3.
    bool clock_link_up(int position);

    // Used by the models (lock held by the caller).
    uint16_t count_for(uint32_t hz, uint16_t gate);
};

// A 16-bit register interface whose reads and writes mean something to the board: reads refresh
// the registers they cover first, writes are acted on after they land.
class BoardFpga : public ActiveRegif {
  public:
    BoardFpga(uint32_t count, std::shared_ptr<MotherboardState> state);
    std::shared_ptr<MotherboardState> state() const { return state_; }

  protected:
    std::mutex& hook_lock() override;  // the board's state lock
    void set_revision(uint32_t reg, uint32_t rev);
    // One measurement started by writing `gate` to the configuration register `cfg`: the result
    // lands in `result`, the configuration register reads 0 once the gate has closed.
    void start_gate(uint32_t cfg, uint16_t gate);
    void poll_gate(uint32_t cfg);
    std::shared_ptr<MotherboardState> state_;

  private:
    std::vector<std::pair<uint32_t, int>> gates_;  // configuration register, reads left
};

// Controller FPGA (port 9): revisions, chain status, link enable, clock state, sync events,
// SLT1 site power switch, external clock measurement.
// A word written to sync register 24 + 2c sets up sync generator c (bit 15) or sends the event
// in its low byte (bits 8-14: mask and flag of a masked event). The controller knows the events
// 1 (start of the clock managers) and 2-7 (sync reset released / applied, strobe 1 and strobe 2
// low / high); any other code is recorded among the unknown events as well.
// On an SLT4-R3 with a management controller the housekeeping registers (7, 10 and the window
// from 1024 on) belong to an HkController that the controller hands those accesses to.
class CtrlFpga : public BoardFpga {
  public:
    explicit CtrlFpga(std::shared_ptr<MotherboardState> state,
                      std::shared_ptr<HkChannel> housekeeping = nullptr);
    CtrlFpga(const CtrlFpga& other);
    std::unique_ptr<Module> clone() const override { return std::make_unique<CtrlFpga>(*this); }
    Outcome handle(const Message& in, std::vector<Message>& replies) override;

  protected:
    void before_read(uint32_t reg) override;
    void after_write(uint32_t reg, uint16_t v) override;

  private:
    // A value written to the generator port of a first-generation board (lock held).
    void drp_write(uint16_t v);
    int selected_clock_ = 0;
    std::unique_ptr<Module> housekeeping_;
};

// Clock FPGA (ports 10..13): revision, clock mux settings, JTAG switch, site power switches and
// the frequency measurement blocks of its clocks. `position` is 0..3 (01, 23, 45, 67; on an
// SLT4-R3 0 is 0123 and 1 is 4567).
class ClockFpga : public BoardFpga {
  public:
    ClockFpga(int position, std::shared_ptr<MotherboardState> state);
    std::unique_ptr<Module> clone() const override { return std::make_unique<ClockFpga>(*this); }
    Outcome handle(const Message& in, std::vector<Message>& replies) override;
    bool reachable() const;

  protected:
    void before_read(uint32_t reg) override;
    void after_write(uint32_t reg, uint16_t v) override;

  private:
    // A write to register `offset` of the alignment block of `clock` at `base` (lock held).
    void align_write(uint32_t base, int clock, uint32_t offset, uint16_t v);
    int position_;
    bool r3_;
    std::vector<std::pair<uint32_t, int>> blocks_;  // measurement base register, clock
};

// Router of a motherboard: reports no presence for a clock FPGA whose link is down, so a scan
// finds it only after the controller enabled the link.
class MotherboardRouter : public Router {
  public:
    // Ports 0..18: the sites' second FPGAs sit at 15..18.
    explicit MotherboardRouter(unsigned ports = 19) : Router(ports) {}
    std::unique_ptr<Module> clone() const override {
        return std::make_unique<MotherboardRouter>(*this);
    }
    Outcome handle(const Message& in, std::vector<Message>& replies) override;
};

// Address of the module at `port` of motherboard `index` (0-based): index ports 0, then port.
Addr mb_addr(int index, uint8_t port);

// Puts motherboard `index` (0..7) into `tree`: its router (the root for motherboard 0, which
// replaces the root and everything below it, else the router at port 0 of motherboard
// index - 1, which must be there), the controller FPGA, the clock FPGAs of the variant (none on
// an SLT1), the management controller (options.management) and, on an SLT4-R3, an AXI master at
// port 13 and a JTAG module at port 14. Add motherboards in chain order and other modules after
// them. Returns the board's shared state.
std::shared_ptr<MotherboardState> add_motherboard(Tree& tree, int index,
                                                  MotherboardOptions options = {});

// A chain of `count` (1..8) motherboards like `options`, each but the last marked as followed.
std::vector<std::shared_ptr<MotherboardState>> add_motherboard_chain(
    Tree& tree, int count, const MotherboardOptions& options = {});

}  // namespace vemu
