// One general motherboard on the in-process emulator (the board suites' EmuSystem: controller
// and clock FPGAs, a mailbox to the management firmware and its I2C tree) and a system handle
// whose records are filled by hand as the open would fill them, plus the devices the status
// report and the module power-downs talk to.
#ifndef TESTS_VEXTREL_POWER_POWER_FIXTURE_H
#define TESTS_VEXTREL_POWER_POWER_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vextrel/capture_handler.h"
#include "vextrel/errors.h"  // before the board fixture, which uses the statuses
#include "vextrel/handle.h"
#include "vextrel_board/board_fixture.h"

namespace powertest {

// Writes of several devices in the order they happened, as "<device>: <register> <bytes>" in
// hexadecimal.
struct Journal {
    std::mutex mu;
    std::vector<std::string> lines;
    void add(uint8_t dev, uint8_t reg, const std::vector<uint8_t>& data) {
        char text[8];
        std::snprintf(text, sizeof text, "%02x:", dev);
        std::string line = text;
        line += " " + hex(reg);
        for (uint8_t b : data) line += " " + hex(b);
        std::lock_guard<std::mutex> g(mu);
        lines.push_back(line);
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> g(mu);
        return std::move(lines);
    }
    static std::string hex(uint8_t b) {
        char text[4];
        std::snprintf(text, sizeof text, "%02x", b);
        return text;
    }
};

// An I2C device that journals every write and answers reads with fixed bytes.
class RecordingDevice : public vemu::I2cDevice {
  public:
    RecordingDevice(uint8_t dev, std::shared_ptr<Journal> journal,
                    std::vector<uint8_t> answer = {0, 0})
        : dev_(dev), journal_(std::move(journal)), answer_(std::move(answer)) {}
    void write(uint8_t reg, const std::vector<uint8_t>& data) override {
        journal_->add(dev_, reg, data);
    }
    std::vector<uint8_t> read(std::optional<uint8_t>, size_t count) override {
        std::vector<uint8_t> out(answer_);
        out.resize(count, 0);
        return out;
    }

  private:
    uint8_t dev_;
    std::shared_ptr<Journal> journal_;
    std::vector<uint8_t> answer_;
};

// A 256-byte PROM image of an FPGA module (layout FMv3) of the first product of `family`.
std::vector<uint8_t> module_prom(int32_t family);

using Lines = std::vector<std::string>;

class PowerSystem : public ::testing::Test {
  protected:
    // Starts the emulator on `sys` and fills the handle: one general motherboard (hardware
    // revision `hw_rev`) with its clock FPGAs and mailbox looked up, and the board list of a
    // system scan.
    void start(uint32_t hw_rev = 1);
    vextrel_handle* h() { return host->handle(); }
    vextrel_motherboard* mb() { return host->mb(0); }
    // Host writes to the controller FPGA since the last call, as (register, value).
    std::vector<std::pair<uint16_t, uint16_t>> ctrl_writes();
    void set_register(quelt_module* module, uint16_t reg, uint16_t value);

    // Adds a journaling device at `dev` below the partial address `partial` (without its length
    // byte) of motherboard 0.
    void add_device(vemu::I2cPath partial, uint8_t dev, std::vector<uint8_t> answer = {0, 0});

    capture::Scope log_;
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    boardtest::EmuSystem sys{1};
    std::unique_ptr<boardtest::Host> host;
};

}  // namespace powertest

#endif
