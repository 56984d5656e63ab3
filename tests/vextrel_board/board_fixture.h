// A chain of motherboards on an in-process emulator, each with its management controller behind
// a mailbox and an I2C tree, and a system handle whose motherboard records are filled by hand
// from the modules found there (the open sequence is not needed for board I/O).
#ifndef TESTS_VEXTREL_BOARD_BOARD_FIXTURE_H
#define TESTS_VEXTREL_BOARD_BOARD_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "emu/i2c.h"
#include "emu/mgmt_firmware.h"
#include "emu/motherboard.h"
#include "support/emulated_handle.h"
#include "vextrel/errors.h"
#include "vextrel/handle.h"
#include "vextrel/idprom.h"
#include "vextrel/mgmt.h"
#include "vextrel/scan.h"

namespace boardtest {

// A 256-byte PROM image with a valid CRC, made by the library's own encoder.
inline std::vector<uint8_t> prom_image(uint8_t board_type, const char* name, uint8_t version = 5) {
    idprom r;
    std::memset(&r, 0, sizeof r);
    r.struct_size = 200;
    r.prom_version = version;
    r.board_type = board_type;
    std::strcpy(r.vendor, "vendor");
    std::strncpy(r.name, name, sizeof r.name - 1);
    std::strcpy(r.serial_no, "S-0001");
    r.revision_major = 1;
    r.crc = idprom_crc(&r);
    std::vector<uint8_t> image(IDPROM_IMAGE_SIZE);
    idprom_encode(&r, image.data());
    return image;
}

struct EmuBoard {
    std::shared_ptr<vemu::MgmtFirmware> fw;
    std::shared_ptr<vemu::I2cTree> i2c = std::make_shared<vemu::I2cTree>();
};

// The emulated side: `count` motherboards whose firmware reports `fw_rev`.
struct EmuSystem {
    static constexpr uint8_t kLockPort = 1;
    vemu::Tree tree;
    std::vector<EmuBoard> boards;
    std::shared_ptr<vemu::LockModule::State> lock;
    std::vector<std::shared_ptr<vemu::MotherboardState>> states;

    explicit EmuSystem(int count, const std::string& fw_rev = "2021A") {
        states = vemu::add_motherboard_chain(tree, count);
        for (int i = 0; i < count; ++i) {
            EmuBoard b;
            b.fw = std::make_shared<vemu::MgmtFirmware>(fw_rev);
            vemu::install_i2c(*b.fw, b.i2c);
            auto box = std::make_unique<vemu::MailboxQueue>(512);
            vemu::attach_to_mailbox(*box->state(), b.fw);
            tree.add(vemu::mb_addr(i, VEXTREL_PORT_MBOX), std::move(box));
            boards.push_back(std::move(b));
        }
    }
    vemu::I2cTree& i2c(int mb) { return *boards[mb].i2c; }
    // A lock module on the first motherboard's router, for the resource lock.
    std::shared_ptr<vemu::LockModule::State> add_lock() {
        auto module = std::make_unique<vemu::LockModule>();
        lock = module->state();
        tree.add({kLockPort}, std::move(module));
        return lock;
    }
    // Requests of `msgtype` the firmware of motherboard `mb` received.
    size_t requests(int mb, uint16_t msgtype) {
        size_t n = 0;
        for (const auto& r : boards[mb].fw->requests()) n += r.msgtype == msgtype;
        return n;
    }
    size_t all_requests() {
        size_t n = 0;
        for (auto& b : boards) n += b.fw->requests().size();
        return n;
    }
};

// The host side: a domain on the emulator and a handle with one record per motherboard, the
// firmware revision read from the controller.
class Host : public testsupport::EmulatedHandle {
  public:
    explicit Host(EmuSystem& sys, uint32_t hw_rev = 5, uint32_t ctrl_rev = 2330)
        : EmulatedHandle(sys.tree, static_cast<int>(sys.boards.size())) {
        for (int i = 0; i < handle()->mb_count; ++i) {
            vextrel_motherboard* m = mb(i);
            m->type = VEXTREL_MB_SLT4;
            m->hw_rev = hw_rev;
            m->ctrl_rev = ctrl_rev;
            m->ctrl = module(i, VEXTREL_PORT_CTRL);
            m->mbox = module(i, VEXTREL_PORT_MBOX);
            EXPECT_EQ(read_arm_fw_revision(m), E_VEXTREL_OK);
        }
        if (sys.lock) handle()->lock_module = link().module(modtest::Addr{EmuSystem::kLockPort});
    }
};

}  // namespace boardtest

#endif
