// Sensors that move one step per read.
#include <algorithm>
#include <cmath>

#include "emu/status_motion.h"

namespace vemu {

MovingDevice::MovingDevice(std::shared_ptr<I2cDevice> inner, std::function<void()> step)
    : inner_(std::move(inner)), step_(std::move(step)) {}

void MovingDevice::write(uint8_t reg, const std::vector<uint8_t>& data) {
    inner_->write(reg, data);
}

// Steps the model once before each read, so every read sees the value after one more step; writes
// pass through without stepping.
std::vector<uint8_t> MovingDevice::read(std::optional<uint8_t> reg, size_t count) {
    step_();
    return inner_->read(reg, count);
}

int StatusMotion::walk(double& celsius, double start) {
    std::lock_guard lock(mu_);
    std::uniform_real_distribution<double> step(-1.0, 1.0);
    // Moves by up to one degree per call, held between 10 below and 25 above `start`; for example
    // start 40 keeps the value within 30 to 65.
    celsius = std::clamp(celsius + step(rng_), start - 10.0, start + 25.0);
    return static_cast<int>(std::lround(celsius));
}

uint16_t StatusMotion::wobble() {
    std::lock_guard lock(mu_);
    std::uniform_int_distribution<int> offset(-160, 160);
    // Spreads readings from 1888 to 2208 around 2048.
    return static_cast<uint16_t>(2048 + offset(rng_));
}

}  // namespace vemu
