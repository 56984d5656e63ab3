// A system handle over a domain on an in-process emulator, with motherboard records filled the
// way the open fills them, for the suites that exercise board services without running the
// whole open. Suites that do open the system use system_fixture.h instead.
#ifndef TESTS_SUPPORT_EMULATED_HANDLE_H
#define TESTS_SUPPORT_EMULATED_HANDLE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "emu/motherboard.h"
#include "modules/emu_domain.h"
#include "quelt/regif.h"
#include "vextrel/handle.h"
#include "vextrel/housekeeping.h"
#include "vextrel/scan.h"

namespace testsupport {

class EmulatedHandle {
  public:
    // Serves `tree`, opens and scans a domain on it, and initialises `mb_count` records. The
    // records are left for the suite to fill (fill_from_hardware, or by hand).
    EmulatedHandle(const vemu::Tree& tree, int mb_count) : link_(modtest::open_scanned(tree)) {
        h_.domain = link_->domain();
        h_.mb_count = mb_count;
        for (int i = 0; i < mb_count; ++i) vextrel_mb_record_init(&h_.mb[i], &h_, i);
    }
    ~EmulatedHandle() {
        for (int i = 0; i < h_.mb_count; ++i) {
            hk_deinit(&h_.mb[i]);
            std::free(h_.mb[i].arm_fw_rev);
        }
        vextrel_board_list_free(&h_);
        std::free(h_.scratch);
    }
    EmulatedHandle(const EmulatedHandle&) = delete;
    EmulatedHandle& operator=(const EmulatedHandle&) = delete;

    // Fills record `i` as the open does: the controller, the revisions and variant it reports,
    // the clock FPGAs and the management channel's module (mailbox, or on SLT4-R3 boards the
    // housekeeping upstream interface). Also after a rescan, which replaces the module handles.
    void fill_from_hardware(int i) {
        vextrel_motherboard& m = h_.mb[i];
        m.ctrl = module(i, VEXTREL_PORT_CTRL);
        uint16_t r[2] = {0, 0};
        ASSERT_EQ(quelt_regif_read_16(m.ctrl, VEXTREL_REG_CTRL_HW_REV, 1, r), E_QUELT_OK);
        m.hw_rev = vextrel_hw_rev_from_register(r[0]);
        m.type = vextrel_mb_type_from_hw_rev(m.hw_rev);
        ASSERT_EQ(quelt_regif_read_16(m.ctrl, VEXTREL_REG_CTRL_REV_LOW, 2, r), E_QUELT_OK);
        m.ctrl_rev = r[0] | (uint32_t{r[1]} << 16);
        m.clk01 = module(i, VEXTREL_PORT_CLK01);
        m.clk23 = module(i, VEXTREL_PORT_CLK23);
        if (m.type != VEXTREL_MB_SLT4_R3) {
            m.clk45 = module(i, VEXTREL_PORT_CLK45);
            m.clk67 = module(i, VEXTREL_PORT_CLK67);
            m.mbox = module(i, VEXTREL_PORT_MBOX);
        } else {
            m.hk_upstream = module(i, VEXTREL_PORT_CLK45);
        }
    }

    // The identified module at `port` of motherboard `mb`, or null.
    quelt_module* module(int mb, uint8_t port) {
        quelt_addr_t a[QUELT_ADDR_SIZE];
        vextrel_mb_module_addr(mb, port, a);
        quelt_module* m = nullptr;
        quelt_identify_by_address(h_.domain, a, &m);
        return m;
    }

    vextrel_handle* handle() { return &h_; }
    vextrel_motherboard* mb(int i) { return &h_.mb[i]; }
    modtest::Link& link() { return *link_; }
    vemu::Emulator& emu() { return link_->emu(); }

  private:
    std::unique_ptr<modtest::Link> link_;
    vextrel_handle h_{};
};

}  // namespace testsupport

#endif
