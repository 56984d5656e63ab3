// A system handle with one motherboard filled in by hand, on an in-process emulator: the open
// sequence is not needed to exercise the board services. The motherboard's management controller
// sits behind a mailbox (general board) or behind the SLT4-R3 register window with its answers
// on the housekeeping upstream interface.
#ifndef TESTS_VEXTREL_MGMT_BOARD_FIXTURE_H
#define TESTS_VEXTREL_MGMT_BOARD_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "emu/mgmt_firmware.h"
#include "emu/motherboard.h"
#include "modules/emu_domain.h"
#include "vextrel/handle.h"
#include "vextrel/housekeeping.h"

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
class Host {
  public:
    Host(const Board& board, Path path) : link_(modtest::open_scanned(board.tree)) {
        handle_.domain = link_->domain();
        handle_.mb_count = 1;
        vextrel_mb_record_init(mb(), &handle_, 0);
        mb()->ctrl = link_->module(modtest::Addr{VEXTREL_PORT_CTRL});
        if (path == Path::mailbox) {
            mb()->type = VEXTREL_MB_SLT4;
            mb()->mbox = link_->module(modtest::Addr{VEXTREL_PORT_MBOX});
        } else {
            mb()->type = VEXTREL_MB_SLT4_R3;
            mb()->hk_upstream = link_->module(modtest::Addr{VEXTREL_PORT_CLK45});
        }
    }
    ~Host() {
        hk_deinit(mb());
        std::free(mb()->arm_fw_rev);
        std::free(handle_.scratch);
    }
    vextrel_handle* handle() { return &handle_; }
    vextrel_motherboard* mb() { return &handle_.mb[0]; }
    vemu::Emulator& emu() { return link_->emu(); }

  private:
    std::unique_ptr<modtest::Link> link_;
    vextrel_handle handle_{};
};

}  // namespace mgmttest

#endif
