// Models of the FPGA configuration ports: the SelectMAP interface (type 3) of a Xilinx FPGA and
// the configuration interface (type 12) of an Intel FPGA. Both take data only after the
// programming pulse, expect the configuration-data messages tagged 0, 1, 2, ... and raise DONE
// (CONF_DONE) a few status requests after the toggle clock was switched on, provided the data
// held the synchronisation word as the FPGA sees it. A tag out of order (a lost chunk) or a
// change of the bit-swap setting in the middle of the data is a corrupt stream: INIT_B (nSTATUS)
// goes low once the clock toggles. As in client_models.h, what tests set and look at lives in a
// state object that copies of a model share.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "emu/models.h"

namespace vemu {

enum : uint32_t { kTypeSelectMap = 3, kTypeFpgaConfIf = 12 };
constexpr uint32_t kSelectMapId = 0x00000103;
constexpr uint32_t kFpgaConfIfId = 0x0000010C;

// The Xilinx synchronisation word as the FPGA must see it.
inline constexpr std::array<uint8_t, 4> kXilinxSyncWord = {0xAA, 0x99, 0x55, 0x66};

struct ConfigPortState {
    enum class Fault {
        none,
        done_never_rises,  // the FPGA never finishes, INIT_B (nSTATUS) stays high
        init_b_stuck_low,  // INIT_B (nSTATUS) low whatever happens, so a flush fails
        crc_error,         // the data is taken, then INIT_B (nSTATUS) falls when the clock runs
    };
    enum class Phase { cleared, ready, configured, corrupt };

    std::mutex mu;
    // Knobs.
    Fault fault = Fault::none;
    unsigned done_after_polls = 3;  // status requests after the toggle until DONE shows
    int drop_tag = -1;              // the data message with this tag is lost on the way
    // Pins and progress of the current configuration (since the last programming pulse).
    uint8_t control = 0;
    Phase phase = Phase::cleared;
    uint16_t next_tag = 0;
    unsigned polls_since_toggle = 0;
    size_t swapped_bytes = 0;  // bytes taken while the bit-swap setting was on
    // What the port received for the current configuration: the data bytes as they came (whole
    // payload words, padding included) and the tag and byte count of each data message.
    std::vector<uint8_t> data;
    std::vector<std::pair<uint16_t, size_t>> chunks;
    // Over the model's whole life.
    std::vector<uint8_t> controls;  // every control byte written
    unsigned status_requests = 0;
    unsigned refused_data = 0;  // data messages that came while the FPGA was not ready
    unsigned pulses = 0;        // programming pulses seen
    // SelectMAP general-purpose pins: the last word set, and what a read answers (the last word
    // set when empty).
    uint64_t gpio_out = 0;
    std::optional<uint64_t> gpio_in;
    // Intel configuration interface: ratio words (DCLK-to-DATA ratio minus 1) as received.
    std::vector<uint64_t> ratios;
};

// The state machine of a configuration port, shared by both models. All calls with the state's
// lock held.
class ConfigPort {
  public:
    struct Pins {
        uint8_t program = 0x04;    // PROGRAM_B / nCONFIG driven high
        uint8_t restart = 0;       // a rising edge while `program` is high is a pulse too
        uint8_t swap = 0;          // bit-swap setting (SelectMAP)
        uint8_t toggle = 0x02;     // toggle configuration clock
        uint8_t extra_status = 0;  // constant status bits (Intel: version request answered)
        std::array<uint8_t, 4> sync = kXilinxSyncWord;
    };
    explicit ConfigPort(const Pins& pins) : pins_(pins) {}
    // Identify (as `self`, without information), status request (0x20), control (0x21) and
    // data (0x22); false for other commands.
    bool handle(const Module& self, ConfigPortState& st, const Message& in,
                std::vector<Message>& replies) const;
    void control(ConfigPortState& st, uint8_t bits) const;
    void data(ConfigPortState& st, uint16_t tag, const std::vector<uint64_t>& payload) const;
    // Answers a status request (and lets the clock run one poll further).
    uint8_t status(ConfigPortState& st) const;

  private:
    bool holds_sync(const ConfigPortState& st) const;
    Pins pins_;
};

// SelectMAP interface (type 3): status (0x20, status byte in the answer's parameter), control
// (0x21: bit 0 bit-swap, bit 1 toggle clock, bit 2 PROGRAM_B high), configuration data (0x22),
// GPIO set (0x23, one word) and get (0x24, answered with one word). No identify information.
class SelectMapPort : public Module {
  public:
    explicit SelectMapPort(uint32_t id = kSelectMapId);
    std::unique_ptr<Module> clone() const override {
        return std::make_unique<SelectMapPort>(*this);
    }
    Outcome handle(const Message& in, std::vector<Message>& replies) override;
    std::shared_ptr<ConfigPortState> state() const { return state_; }

  private:
    ConfigPort port_;
    std::shared_ptr<ConfigPortState> state_ = std::make_shared<ConfigPortState>();
};

// Intel configuration interface (type 12): status, control and data as above (bit 2 nCONFIG
// high; a rising edge of bit 0 while nCONFIG is high restarts the FPGA as a pulse of nCONFIG
// would), DCLK ratio (0x25, one word), port width (0x26), module version (0x27) and CRC-32 of
// the data received (0x28), each answered with one word. Status bit 0x80 is set for versions
// above 1, which answer the version request.
class FpgaConfIf : public Module {
  public:
    struct Options {
        unsigned data_width = 32;  // 8, 16 or 32 (anything else, to test the host's check)
        unsigned version = 2;
        std::array<uint8_t, 4> sync = kXilinxSyncWord;
    };
    explicit FpgaConfIf(const Options& options, uint32_t id = kFpgaConfIfId);
    FpgaConfIf() : FpgaConfIf(Options{}) {}
    std::unique_ptr<Module> clone() const override { return std::make_unique<FpgaConfIf>(*this); }
    Outcome handle(const Message& in, std::vector<Message>& replies) override;
    std::shared_ptr<ConfigPortState> state() const { return state_; }

  private:
    Options options_;
    ConfigPort port_;
    std::shared_ptr<ConfigPortState> state_ = std::make_shared<ConfigPortState>();
};

// One-word answer of `cmd` carrying `value`.
Message word_reply(uint8_t cmd, uint16_t tag, uint64_t value);

}  // namespace vemu
