// The alignment PLLs of the clock FPGAs: blocks, image writes, initialisation and training.
#include <algorithm>

#include "clock/align/align_internal.h"
#include "core/log_macros.h"
#include "motherboard/ctrlfpga_regs.h"
#include "quelt/regif.h"

using namespace ctrlfpga;

namespace clockmgmt {

namespace {

// Bit of the block's port value register that the poll in vextrel_clkfpga_pll_write waits for
// before it reports success.
constexpr uint16_t kPortDone = 0x2;

// Output counters shifted by training: towards the previous board 1 and 2, the next 3 and 4.
int first_training_counter(bool link_to_next) {
    return link_to_next ? 3 : 1;
}

// Sends one (index, mask, value) triple to the block as three consecutive 16-bit words starting at
// base, which is how every image register reaches the PLL port.
int32_t port_write(quelt_module* regif, uint16_t base, uint16_t index, uint16_t mask,
                   uint16_t value) {
    const uint16_t words[3] = {index, mask, value};
    return quelt_regif_write_16(regif, base, 3, words);
}

// The count fields come from vextrel_mmcm_count_calc for the divide value at aligned duty cycle,
// and the phase mux and delay are stored as given.
PllCounter counter_for(int32_t divide, uint8_t phase_mux, uint8_t delay_time) {
    PllCounter c{};
    vextrel_mmcm_count_calc(divide, VEXTREL_MMCM_DUTY_ALIGN, &c.count);
    c.phase_mux = phase_mux;
    c.delay_time = delay_time;
    return c;
}

// Both hop registers are cleared before any image is built. If either clear fails, the PLL image
// is never written. The image sets every counter from 0 up to the feedback counter to divide by
// clkdiv, sets the input divider to 1, and adds the lock and filter bits for clkdiv.
int32_t pll_init(int generation, quelt_module* regif, int32_t clock, int32_t clkdiv) {
    const uint16_t base = block_base(generation, clock);
    int32_t s = write_reg_noack(regif, static_cast<uint16_t>(base + kBlockHopPrev), 0);
    if (s == E_VEXTREL_OK)
        s = write_reg_noack(regif, static_cast<uint16_t>(base + kBlockHopNext), 0);
    if (s != E_VEXTREL_OK) return s;
    vextrel_pll_image image{};
    const PllCounter out = counter_for(clkdiv, 0, 0);
    // Each of these counters gets the same count, with phase mux 0 and delay 0.
    for (int c = 0; c <= kCounterFeedback; ++c) place_counter(&image, generation, c, out);
    place_counter(&image, generation, kCounterInput, counter_for(1, 0, 0));
    // clkdiv also serves as the multiply value for the lock and filter lookups.
    place_lock_filter(&image, generation, clkdiv);
    return vextrel_clkfpga_pll_write(generation, regif, base, &image);
}

// Training image of one end: the two counters of its link to the other end.
int32_t train_end(int generation, quelt_module* regif, int32_t clock, bool link_to_next,
                  int32_t clkdiv, int32_t delay, int32_t phase) {
    // The first counter takes phase and delay as given, truncated to uint8_t. The second takes
    // half the phase (integer division, so phase 5 gives 2) and a delay no smaller than the first
    // counter's high count: delay 2 with high count 4 gives 4.
    const PllCounter first =
        counter_for(clkdiv, static_cast<uint8_t>(phase), static_cast<uint8_t>(delay));
    const PllCounter second =
        counter_for(clkdiv, static_cast<uint8_t>(phase / 2),
                    static_cast<uint8_t>(std::max<int32_t>(delay, first.count.high)));
    // Only the registers touched by the two counters get nonzero masks, so the write skips every
    // other index of this image.
    vextrel_pll_image image{};
    const int counter = first_training_counter(link_to_next);
    place_counter(&image, generation, counter, first);
    place_counter(&image, generation, counter + 1, second);
    return vextrel_clkfpga_pll_write(generation, regif, block_base(generation, clock), &image);
}

}  // namespace

// The clock index is masked to 0..7, so clock 9 maps to entry 1, which is 32 for the first
// generation and 16 for the second. Any generation other than 2 uses the first-generation table.
uint16_t block_base(int generation, int clock) {
    static const uint16_t kGen1[8] = {16, 32, 16, 32, 20, 36, 2, 18};
    static const uint16_t kGen2[8] = {0, 16, 32, 48, 0, 16, 32, 48};
    return (generation == 2 ? kGen2 : kGen1)[clock & 7];
}

// On the second generation, clocks below 4 go to clk01 and the rest go to clk23. Otherwise each
// FPGA carries two clocks: clock 5 gives (5 & 7) / 2 = 2, which selects clk45.
quelt_module* block_interface(const vextrel_motherboard& mb, int generation, int clock) {
    if (generation == 2) return clock < 4 ? mb.clk01 : mb.clk23;
    quelt_module* const fpgas[4] = {mb.clk01, mb.clk23, mb.clk45, mb.clk67};
    return fpgas[(clock & 7) / 2];
}

}  // namespace clockmgmt

using namespace clockmgmt;

extern "C" {

// Sets index 0 to 1, writes each index from 1 to n - 1 whose mask is nonzero, and clears index 0
// again. It then polls the value register up to VEXTREL_ALIGN_POLLS times for kPortDone.
// First-generation images only use their first 32 indices.
int32_t vextrel_clkfpga_pll_write(int32_t generation, quelt_module* regif, uint16_t base,
                                  const vextrel_pll_image* image) {
    const int n = generation == 1 ? 32 : VEXTREL_PLL_IMAGE_SIZE;
    int32_t s = port_write(regif, base, 0, 0xFFFF, 1);
    for (int i = 1; i < n && s == E_VEXTREL_OK; ++i)
        if (image->mask[i] != 0)
            s = port_write(regif, base, static_cast<uint16_t>(i), image->mask[i], image->value[i]);
    if (s == E_VEXTREL_OK) s = port_write(regif, base, 0, 0xFFFF, 0);
    const auto value_reg = static_cast<uint16_t>(base + kBlockPortValue);
    // The loop is skipped when any earlier write failed. A failed read returns its status at once.
    for (int poll = 0; poll < VEXTREL_ALIGN_POLLS && s == E_VEXTREL_OK; ++poll) {
        uint16_t v = 0;
        if ((s = read_reg(regif, value_reg, &v)) != E_VEXTREL_OK) return s;
        if (v & kPortDone) return E_VEXTREL_OK;
    }
    // s is not OK here only when an earlier port write failed and the poll loop never ran.
    if (s != E_VEXTREL_OK) return s;
    VEXTREL_ERROR("Clock FPGA PLL at register %d did not take its new settings\n", base);
    return E_VEXTREL_TIMEOUT;
}

int32_t vextrel_mb2mb_pll_init(quelt_module* regif, int32_t clock, int32_t clkdiv) {
    return pll_init(1, regif, clock, clkdiv);
}

int32_t vextrel_gen2_mb2mb_pll_init(quelt_module* regif, int32_t clock, int32_t clkdiv) {
    return pll_init(2, regif, clock, clkdiv);
}

// The source end is trained first and then the destination end, with the direction flag inverted
// so that each end shifts the counters of the link facing the other board. Each end uses its own
// board's generation. If the source end fails, the destination is not touched.
int32_t vextrel_mb2mb_pll_train(vextrel_handle* h, int32_t src, int32_t dst, quelt_module* src_if,
                                quelt_module* dst_if, int32_t clock, int32_t towards_next,
                                int32_t clkdiv, int32_t delay, int32_t phase) {
    int32_t s = train_end(generation_of(h->mb[src]), src_if, clock, towards_next != 0, clkdiv,
                          delay, phase);
    if (s != E_VEXTREL_OK) return s;
    return train_end(generation_of(h->mb[dst]), dst_if, clock, towards_next == 0, clkdiv, delay,
                     phase);
}
}
