// A system handle over emulated motherboards, filled the way the open fills it: the domain is
// opened on an in-process emulator and scanned, and the records of the motherboards get their
// controller and clock FPGA handles, revisions and variant.
#ifndef TESTS_VEXTREL_CTRL_CTRL_FIXTURE_H
#define TESTS_VEXTREL_CTRL_CTRL_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>

#include "emu/motherboard.h"
#include "support/emulated_handle.h"

namespace ctrltest {

// Every motherboard record filled from the hardware, as the open fills it.
class System : public testsupport::EmulatedHandle {
  public:
    System(const vemu::Tree& tree, int mb_count) : EmulatedHandle(tree, mb_count) {
        for (int i = 0; i < mb_count; ++i) fill(i);
    }
    // Looks the board's modules up again and reads its revisions (after a rescan).
    void fill(int i) { fill_from_hardware(i); }

    // Opens the management channel of an SLT4-R3 motherboard (the others use their mailbox).
    void start_housekeeping(int i) { ASSERT_EQ(hk_init(mb(i)), 0); }

    vextrel_handle* h() { return handle(); }
    // Register accesses (reads and writes) the emulator received so far.
    size_t accesses() { return emu().received().size(); }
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
