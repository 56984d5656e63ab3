// Keys that only some module families have: processor settings, transceiver supplies, I/O
// tiles and the bitstream option.
#include "config/analysis.h"
#include "core/log_macros.h"
#include "power/families/fm_setting_values.h"
#include "vextrel/config.h"

namespace config_analysis {
namespace {

using fm_power::kBootModes;
using fm_power::kGeth2;
using fm_power::kGeth3;
using fm_power::kLanes;
using fm_power::kPudcB;
using fm_power::kResetSwitches;
using fm_power::kUsbIds;
using fm_power::kUsbModes;

using fm_power::kBitstreamOptions;
using fm_power::kTileIo;
// Family 512 takes its own GXB supply voltage list, while families 32 and 128 share kGxb.
constexpr const char* const* kGxb512 = fm_power::kGxbIota;
constexpr const char* const* kGxb = fm_power::kGxbZeta;

// Keys the family cannot do without: a missing one is a wrong entry of the module.
void check_family_enum(Run& run, const std::string& key, const char* const* values) {
    // Absence is announced and recorded here as a wrong entry, so a family cannot leave out one of
    // these keys.
    if (!exists(run, key)) {
        announce(key);
        VEXTREL_ERROR("  Entry <%s> does not exists in the configuration file\n", key.c_str());
        run.record(E_VEXTREL_CONFIG_WRONG_ENTRY);
        return;
    }
    check_enum(run, key, values);
}

void analyse_processor(Run& run, const std::string& fm, int32_t family) {
    const auto key = [&](const char* name) { return fm + "." + name; };
    check_enum(run, key(VEXTREL_MEMBER_BOOT_MODE), kBootModes);
    // Only family 4 has USB settings; family 64 gets PUDC_B and the lanes instead.
    if (family == 4) {
        check_enum(run, key(VEXTREL_MEMBER_USB_MODE), kUsbModes);
        check_enum(run, key(VEXTREL_MEMBER_USB_ID), kUsbIds);
    }
    check_enum(run, key(VEXTREL_MEMBER_PS_NPOR), kResetSwitches);
    check_enum(run, key(VEXTREL_MEMBER_PS_NSRST), kResetSwitches);
    if (family == 4) {
        check_enum(run, key(VEXTREL_MEMBER_GETH_CONFIG2), kGeth2);
        check_enum(run, key(VEXTREL_MEMBER_GETH_CONFIG3), kGeth3);
        // Family 4 stops here, so PUDC_B and the MGT lanes are checked only for family 64.
        return;
    }
    // Most eta modules strap PUDC_B on the board; the key is there for those that do not.
    check_optional_enum(run, key(VEXTREL_MEMBER_PUDC_B), kPudcB);
    for (int lane = 0; lane < 4; ++lane) {
        // Each of the four lanes has its own list of allowed values, kLanes[lane].
        check_enum(run, key_of("%s." VEXTREL_MEMBER_PS_MGT_LANE_FMT, fm.c_str(), lane),
                   kLanes[lane]);
    }
}

void analyse_intel(Run& run, const std::string& fm, int32_t family) {
    // family is tested as a bit: families 32, 128 and 512 may have a GXB supply key.
    if (family & (32 | 128 | 512)) {
        check_optional_enum(run, fm + "." VEXTREL_MEMBER_GXB_SUPPLY_VOLTAGE,
                            family == 512 ? kGxb512 : kGxb);
    }
    if (family & (128 | 512)) check_family_enum(run, fm + "." VEXTREL_MEMBER_TILE_IO, kTileIo);
    // Family 1024 has four numbered tile I/O keys, 1..4, instead of the single tile I/O key.
    if (family == 1024) {
        for (int tile = 1; tile <= 4; ++tile) {
            check_family_enum(run, key_of("%s." VEXTREL_MEMBER_TILE_N_IO_FMT, fm.c_str(), tile),
                              kTileIo);
        }
    }
    if (family == 512) {
        check_family_enum(run, fm + "." VEXTREL_MEMBER_BITSTREAM_OPTION, kBitstreamOptions);
    }
}

}  // namespace

void analyse_fm_family_keys(Run& run, const std::string& fm, int32_t family) {
    // Only families 4 and 64 have processor keys. analyse_intel runs for every family, and its bit
    // tests skip the families it does not name.
    if (family == 4 || family == 64) analyse_processor(run, fm, family);
    analyse_intel(run, fm, family);
}

}  // namespace config_analysis
