// The FPGA-module status record in named quantities and flags: the family's tables name the
// converters and the power-good inputs.
#include <cstdio>

#include "health/health_reading.h"
#include "power/families/fm_family.h"
#include "vextrel/constants.h"
#include "vextrel/fm_power.h"
#include "vextrel/pmbus.h"

namespace health {
namespace {

// STATUS_WORD bits the report judges.
enum : uint16_t { kPowerGoodN = 0x0800, kOff = 0x0040, kTemperature = 0x0004 };

std::string rail_name(const fm_power::Rail* rail, const vextrel_fm_rail_status& r) {
    if (rail && rail->name) return rail->name;
    char name[32];
    if (r.page < 0) {
        std::snprintf(name, sizeof name, "converter 0x%02x", r.address);
    } else {
        std::snprintf(name, sizeof name, "converter 0x%02x/%d", r.address, r.page);
    }
    return name;
}

// True for a rail the host switches on; the module sequences the others itself and only they
// may be off while it runs.
bool host_switched(const fm_power::Rail* rail) {
    return rail && rail->name && !rail->checked_only;
}

void add_rail(const fm_power::Rail* rail, const vextrel_fm_rail_status& r, Board& b) {
    const std::string name = rail_name(rail, r);
    const bool on = !(r.status_word & kOff);
    b.quantities.push_back({name, VEXTREL_HEALTH_VOLTAGE, pmbus_linear16_to_value(r.vout),
                            std::nullopt, std::nullopt});
    b.quantities.push_back({name, VEXTREL_HEALTH_CURRENT,
                            pmbus_linear11_to_value(static_cast<uint16_t>(r.iout)), std::nullopt,
                            std::nullopt});
    b.flags.push_back({name + " off", !on, Trouble::none});
    if (host_switched(rail))
        b.flags.push_back(
            {name + " power fail", on && (r.status_word & kPowerGoodN) != 0, Trouble::power_fail});
    b.flags.push_back({name + " over-temperature", (r.status_word & kTemperature) != 0,
                       Trouble::over_temperature});
}

bool pin_set(const vextrel_fm_status& s, const fm_power::Bit& bit) {
    if (bit.expander < 0 || bit.expander >= static_cast<int>(s.expander_count)) return false;
    return (s.expander_pins[bit.expander] & bit.mask) != 0;
}

// A module is powered once any supply the host switches is on.
bool any_host_rail_on(const fm_power::Family* family, const vextrel_fm_status& s) {
    for (uint32_t i = 0; i < s.rail_count && family && i < family->rails.size(); ++i)
        if (host_switched(&family->rails[i]) && !(s.rails[i].status_word & kOff)) return true;
    return false;
}

}  // namespace

Board decode_module(const vextrel_motherboard& mb, int32_t con, const vextrel_fm_status& status) {
    Board b;
    b.motherboard = mb.index;
    b.connector = con;
    const char* site = vextrel_site_name_for_rev(mb.hw_rev, con);
    b.site = site ? site : "";
    const int32_t family_bit = static_cast<int32_t>(status.family);
    const fm_power::Family* family = fm_power::family_of_code(vextrel_fm_family_code(family_bit));
    b.family = family ? family->name : "";
    // The monitor reads 0 until the power-up has set its shutdown temperature.
    if (status.temperature_shutdown != 0) b.revision[0] = status.temperature_shutdown;
    b.powered = any_host_rail_on(family, status);
    for (uint32_t i = 0; i < status.rail_count && i < VEXTREL_FM_STATUS_RAILS; ++i) {
        const fm_power::Rail* rail =
            family && i < family->rails.size() ? &family->rails[i] : nullptr;
        add_rail(rail, status.rails[i], b);
    }
    if (!family) return b;
    // An unpowered module reads its power-good inputs low: only a powered one can fail them.
    for (const fm_power::PowerGood& pg : family->power_good)
        b.flags.push_back({std::string(pg.name) + " power fail",
                           b.powered && !pin_set(status, pg.bit), Trouble::power_fail});
    return b;
}

}  // namespace health
