// Power-down of kappa-family modules: supplies on the run/pg expander, the PVIO enables of the
// connectors and the power groups of the module controller are switched off in the module's
// order, with the settle times its supplies need.
#include <chrono>
#include <thread>

#include "core/log_macros.h"
#include "power/fm_power_down_site.h"
#include "vextrel/errors.h"
#include "vextrel/i2c.h"
#include "vextrel/up_down.h"

namespace {

// I2C address handed to open_module; its failure text calls this device the hw_tile_done_uc
// expander.
constexpr uint8_t kDevTileDone = 0x20;
constexpr uint8_t kDevRunPg = 0x21;
constexpr uint8_t kDevInt = 0x24;
constexpr uint8_t kDevExt = 0x25;
constexpr uint8_t kDevController = 0x28;
constexpr uint8_t kRegPowerGroup = 5;
// Output word the run/pg expander starts from on every call. Each run_pg step clears one more bit
// of the same local copy, so every write keeps the earlier clears: the first step writes 0xE0EF
// and the last writes 0x000F.
constexpr uint16_t kRunPgStart = 0xE0FF;

enum class Target { run_pg, ext, internal, controller };

// One write of the sequence. failure is the printf format logged with the error name when the
// write fails, and pause_ms is the sleep after a successful write, with 0 meaning none.
struct Step {
    Target target;
    // Bit cleared in the run/pg word. Steps for other targets ignore it.
    int clear_bit;  // run/pg only
    const char* failure;
    int pause_ms;
};

// Steps run from top to bottom and stop at the first failure, so a failure leaves every later
// supply on. All controller steps write the same value 1 to the power-group register; the group
// named in each failure text follows only from the step's position.
constexpr Step kSteps[] = {
    {Target::run_pg, 4, "Failed to disable P2V4 PSU: %s\n", 100},
    {Target::ext, 0, "Failed to disable all PVIO voltages on GPIO expander EXT: %s\n", 0},
    {Target::internal, 0, "Failed to disable all PVIO voltages on GPIO expander INT: %s\n", 0},
    {Target::controller, 0, "Failed to disable power group 3: %s\n", 0},
    {Target::run_pg, 6, "Failed to disable P1V8 PSU: %s\n", 1},
    {Target::run_pg, 5, "Failed to disable P1V8_HGXB PSU: %s\n", 0},
    {Target::controller, 0, "Failed to disable power group 2: %s\n", 0},
    {Target::run_pg, 15, "Failed to disable TGXB PSU: %s\n", 1},
    {Target::run_pg, 13, "Failed to disable RGXB PSU: %s\n", 1},
    {Target::run_pg, 7, "Failed to disable P0V9 PSU: %s\n", 1},
    {Target::run_pg, 14, "Failed to disable P0V88 PSU: %s\n", 0},
    {Target::controller, 0, "Failed to disable power group 1: %s\n", 0},
};

// Updates run_pg in place before writing it, and returns the write's status unchanged.
int32_t write_step(vextrel_motherboard* mb, const uint8_t* partial, const Step& step,
                   uint16_t& run_pg) {
    switch (step.target) {
        case Target::run_pg:
            run_pg = static_cast<uint16_t>(run_pg & ~(1u << step.clear_bit));
            if (step.clear_bit == 5)
                VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "Disabling P1V8_HGXB PSU.\n");
            VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM,
                          "  writing to gpio expander run/pg (0x%02x): 0x%.4X\n", kDevRunPg,
                          run_pg);
            return pca9535_write_outputs(mb, partial, kDevRunPg, run_pg);
        case Target::ext:
            VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "  writing to gpio expander EXT (0x%02x): 0x%.4X\n",
                          kDevExt, 0);
            // EXT and INT each get all of their outputs cleared in a single write of 0.
            return pca9535_write_outputs(mb, partial, kDevExt, 0);
        case Target::internal:
            VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "  writing to gpio expander INT (0x%02x): 0x%.4X\n",
                          kDevInt, 0);
            return pca9535_write_outputs(mb, partial, kDevInt, 0);
        case Target::controller:
            VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM,
                          "  writing to gpio expander A7 (0x%02x): reg 0x%.2X: 0x%.2X\n",
                          kDevController, kRegPowerGroup, 1);
            return i2c_reg_write8(mb, partial, kDevController, kRegPowerGroup, 1);
    }
    // Reached only when step.target holds a value outside the enum.
    return E_VEXTREL_INTERNAL_ERROR;
}

}  // namespace

// Returns open_module's status if that fails, and the first failing step's status otherwise. If
// the controller does not answer, it returns E_VEXTREL_OK without writing anything.
extern "C" int32_t kappa_power_down(vextrel_handle* system, int32_t mb, int32_t con) {
    vextrel_fm::Module m{};
    int32_t s = vextrel_fm::open_module(system, mb, con, kDevTileDone,
                                        "Failed to read GPIO expander hw_tile_done_uc: %s\n", m);
    if (s != E_VEXTREL_OK) return s;
    // A module whose controller does not answer has nothing switched on to switch off.
    uint8_t probe = 0;
    // Any failed read counts as an absent controller, bus errors included.
    if (mbox_i2c_read(m.mb, m.partial, kDevController, 0, 0, &probe, 1) != E_VEXTREL_OK) {
        return E_VEXTREL_OK;
    }
    uint16_t run_pg = kRunPgStart;
    for (const Step& step : kSteps) {
        s = write_step(m.mb, m.partial, step, run_pg);
        if (s != E_VEXTREL_OK) {
            VEXTREL_ERROR(step.failure, vextrel_error_name(s));
            return s;
        }
        // Pauses only after a write that succeeded, since a failure has already returned.
        if (step.pause_ms) std::this_thread::sleep_for(std::chrono::milliseconds(step.pause_ms));
    }
    return E_VEXTREL_OK;
}
