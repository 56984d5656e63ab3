// A system handle over emulated motherboards, filled the way the open fills it: the domain is
// opened on an in-process emulator and scanned, and the records of the motherboards get their
// controller and clock FPGA handles, revisions and variant.
#ifndef TESTS_VEXTREL_CTRL_BOARD_FIXTURE_H
#define TESTS_VEXTREL_CTRL_BOARD_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "emu/motherboard.h"
#include "modules/emu_domain.h"
#include "quelt/regif.h"
#include "vextrel/handle.h"
#include "vextrel/housekeeping.h"

namespace ctrltest {

class System {
  public:
    System(const vemu::Tree& tree, int mb_count) : link_(modtest::open_scanned(tree)) {
        h_.domain = link_->domain();
        h_.mb_count = mb_count;
        for (int i = 0; i < mb_count; ++i) {
            vextrel_mb_record_init(&h_.mb[i], &h_, i);
            fill(i);
        }
    }
    ~System() {
        for (int i = 0; i < h_.mb_count; ++i) hk_deinit(&h_.mb[i]);
        std::free(h_.scratch);
    }

    // Looks the board's modules up again and reads its revisions (after a rescan).
    void fill(int i) {
        vextrel_motherboard& mb = h_.mb[i];
        mb.ctrl = module(i, VEXTREL_PORT_CTRL);
        uint16_t r[2] = {0, 0};
        ASSERT_EQ(quelt_regif_read_16(mb.ctrl, VEXTREL_REG_CTRL_HW_REV, 1, r), E_QUELT_OK);
        mb.hw_rev = vextrel_hw_rev_from_register(r[0]);
        mb.type = vextrel_mb_type_from_hw_rev(mb.hw_rev);
        ASSERT_EQ(quelt_regif_read_16(mb.ctrl, VEXTREL_REG_CTRL_REV_LOW, 2, r), E_QUELT_OK);
        mb.ctrl_rev = r[0] | (uint32_t{r[1]} << 16);
        mb.clk01 = module(i, VEXTREL_PORT_CLK01);
        mb.clk23 = module(i, VEXTREL_PORT_CLK23);
        if (mb.type != VEXTREL_MB_SLT4_R3) {
            mb.clk45 = module(i, VEXTREL_PORT_CLK45);
            mb.clk67 = module(i, VEXTREL_PORT_CLK67);
            mb.mbox = module(i, VEXTREL_PORT_MBOX);
        } else {
            mb.hk_upstream = module(i, VEXTREL_PORT_CLK45);
        }
    }

    // Opens the management channel of an SLT4-R3 motherboard (the others use their mailbox).
    void start_housekeeping(int i) { ASSERT_EQ(hk_init(&h_.mb[i]), 0); }

    quelt_module* module(int mb, uint8_t port) {
        quelt_addr_t a[QUELT_ADDR_SIZE];
        vextrel_mb_module_addr(mb, port, a);
        quelt_module* m = nullptr;
        quelt_identify_by_address(h_.domain, a, &m);
        return m;
    }

    vextrel_handle* h() { return &h_; }
    vextrel_motherboard* mb(int i) { return &h_.mb[i]; }
    vemu::Emulator& emu() { return link_->emu(); }
    // Register accesses (reads and writes) the emulator received so far.
    size_t accesses() { return emu().received().size(); }

  private:
    std::unique_ptr<modtest::Link> link_;
    vextrel_handle h_{};
};

// A tree holding one motherboard like `o`, and its state.
struct OneBoard {
    vemu::Tree tree;
    std::shared_ptr<vemu::MotherboardState> state;
    explicit OneBoard(vemu::MotherboardOptions o = {}) {
        state = vemu::add_motherboard(tree, 0, o);
    }
};

inline vemu::MotherboardOptions variant(vemu::MbVariant v, uint32_t ctrl_rev = 0) {
    vemu::MotherboardOptions o;
    o.variant = v;
    o.ctrl_rev = ctrl_rev;
    o.clock_links_up = true;
    return o;
}

}  // namespace ctrltest

#endif
