// The status reader every family shares: the pins of its expanders, the shutdown temperature of
// its temperature monitor and the readings of its converters.
#include "core/log_macros.h"
#include "power/fm_sequence.h"
#include "vextrel/errors.h"
#include "vextrel/fm_status.h"
#include "vextrel/i2c.h"
#include "vextrel/pmbus.h"

namespace fm_power {
namespace {

// Address and page are copied out before any bus access, so a rail that fails still names its
// device. The page is selected first because the status word, output voltage and output current
// reads act on the selected page; the first failure ends the chain.
int32_t read_rail(Run& run, const Rail& rail, vextrel_fm_rail_status& out) {
    out.address = rail.address;
    out.page = rail.page;
    int32_t s = select_page(run, rail);
    if (s == E_VEXTREL_OK)
        s = pmbus_read_status_word(run.mb, run.partial, rail.address, &out.status_word, 1);
    if (s == E_VEXTREL_OK) s = pmbus_read_vout(run.mb, run.partial, rail.address, &out.vout, 1);
    if (s == E_VEXTREL_OK) s = pmbus_read_iout(run.mb, run.partial, rail.address, &out.iout, 1);
    if (s != E_VEXTREL_OK)
        VEXTREL_ERROR("Failed to access PMBUS Device: %s\n", vextrel_error_name(s));
    return s;
}

}  // namespace

int32_t read_family_status(Run& run, vextrel_fm_status* status) {
    const auto& expanders = run.family->expanders;
    // expander_count holds the family's full expander count, while the loop fills at most
    // VEXTREL_FM_STATUS_EXPANDERS entries.
    status->expander_count = static_cast<uint32_t>(expanders.size());
    for (size_t i = 0; i < expanders.size() && i < VEXTREL_FM_STATUS_EXPANDERS; ++i) {
        status->expander_address[i] = expanders[i].address;
        const int32_t s = pca9535_read_inputs(run.mb, run.partial, expanders[i].address,
                                              &status->expander_pins[i]);
        // An expander failure ends the query before the temperature monitor and the rails are
        // read.
        if (s != E_VEXTREL_OK) {
            VEXTREL_ERROR("Failed to read GPIO's (%i): %s\n", static_cast<int>(i),
                          vextrel_error_name(s));
            return s;
        }
    }
    int32_t s =
        i2c_reg_read8(run.mb, run.partial, kTempMonitor, 0x19, &status->temperature_shutdown);
    if (s != E_VEXTREL_OK) {
        VEXTREL_ERROR("Failed to read temperature monitor: %s\n", vextrel_error_name(s));
        return s;
    }
    const auto& rails = run.family->rails;
    for (size_t i = 0; i < rails.size() && i < VEXTREL_FM_STATUS_RAILS; ++i) {
        s = read_rail(run, rails[i], status->rails[i]);
        if (s != E_VEXTREL_OK) return s;
        // rail_count moves only after a rail reads fully. A failure at index 2 leaves it at 2,
        // with rails[2] holding at least its address and page.
        status->rail_count = static_cast<uint32_t>(i + 1);
    }
    return E_VEXTREL_OK;
}

}  // namespace fm_power
