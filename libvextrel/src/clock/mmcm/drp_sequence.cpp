// The reconfiguration sequence of a first-generation clock generator (and of the clock managers
// in user designs, which share its register map).
#include "clock/mmcm/mmcm_internal.h"
#include "quelt/status.h"
#include "vextrel/mmcm.h"

namespace {

// Register numbers of the counter pairs in the order they are written: outputs 0..6 (output 5
// sits below output 0), then the feedback counter.
constexpr uint16_t kCounterRegs[8] = {0x08, 0x0A, 0x0C, 0x0E, 0x10, 0x06, 0x12, 0x14};
constexpr uint16_t kMaskFirst = 0xEFFF, kMaskSecond = 0x03FF;

struct Builder {
    uint16_t base;
    vextrel_drp_step* steps;
    int n = 0;
    void add(uint16_t reg, uint16_t mask, uint16_t value) {
        steps[n++] = {static_cast<uint16_t>(base + 8 * reg), mask, value};
    }
    void counter(uint16_t reg, const vextrel_drp_counter& c) {
        uint16_t first = 0, second = 0;
        if (c.divide != 0) {
            vextrel_mmcm_count count;
            vextrel_mmcm_phase phase;
            vextrel_mmcm_count_calc(c.divide, c.duty, &count);
            vextrel_mmcm_phase_calc(c.divide, c.phase, &phase);
            first = clockmgmt::counter_first(count, phase);
            second = clockmgmt::counter_second(count, phase);
        }
        add(reg, kMaskFirst, first);
        add(static_cast<uint16_t>(reg + 1), kMaskSecond, second);
    }
};

}  // namespace

extern "C" {

int32_t vextrel_drp_sequence_create(uint16_t base, uint16_t ref_select,
                                    const vextrel_drp_counter outputs[VEXTREL_DRP_OUTPUTS],
                                    int32_t multiply, vextrel_drp_step* steps) {
    uint16_t lock_filter[5];
    if (!clockmgmt::lock_filter_bits(multiply, lock_filter)) return E_QUELT_WRONG_PARAMETER;
    Builder b{base, steps};
    b.add(0, 0xFFFF, static_cast<uint16_t>(ref_select | 0x8000));
    b.add(0x28, 0xFFFF, 0xFFFF);
    const vextrel_drp_counter feedback = {multiply, 50000, 0};
    for (int i = 0; i < 8; ++i) b.counter(kCounterRegs[i], i < 7 ? outputs[i] : feedback);
    b.add(0x16, 0x3FFF, 0x1041);
    b.add(0x18, 0x03FF, lock_filter[0]);
    b.add(0x19, 0x7FFF, lock_filter[1]);
    b.add(0x1A, 0x7FFF, lock_filter[2]);
    b.add(0x4E, 0x9900, lock_filter[3]);
    b.add(0x4F, 0x9990, lock_filter[4]);
    b.add(0, 0xFFFF, ref_select);
    return E_QUELT_OK;
}
}
