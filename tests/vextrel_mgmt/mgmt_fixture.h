// A system handle with one motherboard filled in by hand, on an in-process emulator: the open
// sequence is not needed to exercise the board services. The motherboard's management controller
// sits behind a mailbox (general board) or behind the SLT4-R3 register window with its answers
// on the housekeeping upstream interface.
#ifndef TESTS_VEXTREL_MGMT_MGMT_FIXTURE_H
#define TESTS_VEXTREL_MGMT_MGMT_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>

#include "emu/mgmt_firmware.h"
#include "emu/motherboard.h"
#include "support/emulated_handle.h"

namespace mgmttest {

enum class Path { mailbox, slt4_r3 };

// Module ports of motherboard 1 (the root router stands in for it).
constexpr uint8_t kLockPort = 1;

struct Board {
    std::shared_ptr<vemu::MgmtFirmware> fw = std::make_shared<vemu::MgmtFirmware>("2.7.1-emu");
    std::shared_ptr<vemu::MailboxQueue::State> mailbox;
    std::shared_ptr<vemu::HkChannel> channel;
    std::shared_ptr<vemu::LockModule::State> lock;
    vemu::Tree tree{16};

    explicit Board(Path path, bool with_lock = false) {
        if (path == Path::mailbox) {
            auto box = std::make_unique<vemu::MailboxQueue>(512);
            mailbox = box->state();
            vemu::attach_to_mailbox(*mailbox, fw);
            tree.add_regif({VEXTREL_PORT_CTRL}, 16, 0x10000);
            tree.add({VEXTREL_PORT_MBOX}, std::move(box));
        } else {
            channel = std::make_shared<vemu::HkChannel>(fw);
            tree.add({VEXTREL_PORT_CTRL}, std::make_unique<vemu::HkController>(channel));
            tree.add({VEXTREL_PORT_CLK45}, std::make_unique<vemu::HkUpstream>(channel));
        }
        if (with_lock) {
            auto l = std::make_unique<vemu::LockModule>();
            lock = l->state();
            tree.add({kLockPort}, std::move(l));
        }
    }
};

// One host: a domain on its own emulator (copies of one Board's tree share firmware and lock),
// and a handle whose motherboard 0 holds the modules found there.
class Host : public testsupport::EmulatedHandle {
  public:
    Host(const Board& board, Path path) : EmulatedHandle(board.tree, 1) {
        mb()->ctrl = module(0, VEXTREL_PORT_CTRL);
        if (path == Path::mailbox) {
            mb()->type = VEXTREL_MB_SLT4;
            mb()->mbox = module(0, VEXTREL_PORT_MBOX);
        } else {
            mb()->type = VEXTREL_MB_SLT4_R3;
            mb()->hk_upstream = module(0, VEXTREL_PORT_CLK45);
        }
    }
    vextrel_motherboard* mb() { return EmulatedHandle::mb(0); }
};

}  // namespace mgmttest

#endif
