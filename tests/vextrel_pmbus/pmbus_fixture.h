// One motherboard on the in-process emulator with PMBus devices on a module bus: one reached
// directly, one behind an I2C bridge, both with two pages, and the partial address of that bus.
#ifndef TESTS_VEXTREL_PMBUS_PMBUS_FIXTURE_H
#define TESTS_VEXTREL_PMBUS_PMBUS_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>

#include "emu/i2c_pmbus.h"
#include "vextrel/capture_handler.h"
#include "vextrel/errors.h"
#include "vextrel_board/board_fixture.h"

namespace pmbustest {

constexpr uint8_t kDirect = 0x40, kBehind = 0x41, kBridge = 0x60;
// Site 0, connector 0: the bus of the module's power devices.
inline const uint8_t kPartial[3] = {2, 0, 0};

inline vemu::I2cPath at(uint8_t dev) {
    return {0, 0, dev};
}

class PmbusBoard : public ::testing::Test {
  protected:
    PmbusBoard() {
        bridge->attach(kBehind, behind);
        sys.i2c(0).add(at(kDirect), direct).add(at(kBridge), bridge);
        host = std::make_unique<boardtest::Host>(sys);
    }
    vextrel_motherboard* mb() { return host->mb(0); }
    size_t i2c_requests() {
        return sys.requests(0, MBOX_MSGTYPE_I2C_READ) + sys.requests(0, MBOX_MSGTYPE_I2C_WRITE);
    }

    capture::Scope log;
    std::shared_ptr<vemu::I2cPmbusDevice> direct =
        std::make_shared<vemu::I2cPmbusDevice>(kDirect, 2);
    std::shared_ptr<vemu::I2cPmbusDevice> behind =
        std::make_shared<vemu::I2cPmbusDevice>(kBehind, 2);
    std::shared_ptr<vemu::I2cBridge> bridge = std::make_shared<vemu::I2cBridge>(1);
    boardtest::EmuSystem sys{1};
    std::unique_ptr<boardtest::Host> host;
};

}  // namespace pmbustest

#endif
