// The FM controller of the Intel modules: byte registers with a record of what the host wrote,
// the power groups register 5 steps through, and the design the site's SelectMAP interface
// loads.
#include "emu/fpga_module.h"

namespace vemu {
namespace {

constexpr uint8_t kTemperatureWatch = 0x07;

}  // namespace

I2cFmController::I2cFmController() : I2cByteRegisters(0) {
    power_on();
}

void I2cFmController::power_on() {
    for (unsigned r = 0; r < 256; ++r) set_byte(static_cast<uint8_t>(r), 0);
    set_byte(kTemperatureWatch, 1);
}

void I2cFmController::write(uint8_t reg, const std::vector<uint8_t>& data) {
    I2cByteRegisters::write(reg, data);
    std::lock_guard lock(events_mu_);
    for (size_t i = 0; i < data.size(); ++i) {
        const auto r = static_cast<uint8_t>(reg + i);
        events_.push_back({next_device_write_order(), Event::Kind::write, r, data[i]});
        if (r != kPowerGroup || data[i] != 1) continue;
        groups_ += rising_ ? 1 : -1;
        if (groups_ == 3) rising_ = false;
        if (groups_ == 0) rising_ = true;
    }
}

void I2cFmController::load_design() {
    power_on();
    std::lock_guard lock(events_mu_);
    groups_ = 0;
    rising_ = true;
    events_.push_back({next_device_write_order(), Event::Kind::design_loaded});
}

void I2cFmController::user_fpga_configured(uint8_t fpga) {
    std::lock_guard lock(events_mu_);
    events_.push_back({next_device_write_order(), Event::Kind::user_fpga_configured, fpga});
}

std::vector<I2cFmController::Event> I2cFmController::events() {
    std::lock_guard lock(events_mu_);
    return events_;
}

int I2cFmController::power_groups() {
    std::lock_guard lock(events_mu_);
    return groups_;
}

}  // namespace vemu
