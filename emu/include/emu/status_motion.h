// Board sensors that move: the temperatures of an SLT4-R3 motherboard drift in a seeded random
// walk and its current measurements wobble around their mid-scale, one step per read, so a
// status display that samples repeatedly shows change. Off unless the system asks for it
// (SystemOptions::status_motion); the same seed gives the same readings in the same order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

#include "emu/i2c.h"

namespace vemu {

// A device whose reads are preceded by a step of its motion; writes go straight through.
class MovingDevice : public I2cDevice {
  public:
    MovingDevice(std::shared_ptr<I2cDevice> inner, std::function<void()> step);
    void write(uint8_t reg, const std::vector<uint8_t>& data) override;
    std::vector<uint8_t> read(std::optional<uint8_t> reg, size_t count) override;
    bool acknowledges() override { return inner_->acknowledges(); }

  private:
    std::shared_ptr<I2cDevice> inner_;
    std::function<void()> step_;
};

// The random source of one board's motion, shared by its devices.
class StatusMotion {
  public:
    explicit StatusMotion(uint32_t seed) : rng_(seed) {}
    // The next temperature of a walk starting at `start`: steps of at most one degree, kept
    // between start - 10 and start + 25.
    int walk(double& celsius, double start);
    // A converter value near mid-scale (2048): within +-160 counts, about +-3 A.
    uint16_t wobble();

  private:
    std::mutex mu_;
    std::mt19937 rng_;
};

}  // namespace vemu
