// Entry of the configuration analysis: the match keys, each motherboard with its FPGA sites,
// then the synchronisation events and the extension boards.
#include <new>

#include "config/analysis.h"
#include "core/log_macros.h"
#include "vextrel/config.h"
#include "vextrel/config_analysis.h"
#include "vextrel/constants.h"
#include "vextrel/log.h"

namespace config_analysis {
namespace {

const char* const kMatch[] = {"EXACT", "FIT", nullptr};
// The list is null-terminated for check_enum, and its names map to variants through
// mb_variant_from_name.
const char* const kMotherboardTypes[] = {"SLT4-R1", "SLT4-R2", "SLT4-R3", "SLT2-R1",
                                         "SLT2-R3", "SLT1-R1", "SLT1-R2", nullptr};

struct Site {
    const char* name;
    int32_t variants;  // motherboard variants that have the site
};

constexpr int32_t kFirstGeneration = VEXTREL_MB_SLT1 | VEXTREL_MB_SLT2 | VEXTREL_MB_SLT4;
// These are the sites of boards without an R3 bit. `variants` is a bitmask tested against the
// board variant with &.
constexpr Site kSitesR1[] = {
    {"ta1", kFirstGeneration},
    {"tc1", VEXTREL_MB_SLT2 | VEXTREL_MB_SLT4},
    {"ta3", VEXTREL_MB_SLT4},
    {"tc3", VEXTREL_MB_SLT4},
};
// These sites are used when the variant has a bit of VEXTREL_MB_R3_MASK.
constexpr Site kSitesR3[] = {
    {"fa1", VEXTREL_MB_R3_MASK},
    {"fb1", VEXTREL_MB_SLT2_R3 | VEXTREL_MB_SLT4_R3},
    {"fa2", VEXTREL_MB_SLT4_R3},
    {"fb2", VEXTREL_MB_SLT4_R3},
};

// The FPGA module at `site`, if configured; false when the site does not exist on the board.
bool analyse_site(Run& run, int32_t number, int32_t variant, const Site& site, bool* present) {
    VEXTREL_DEBUG(VEXTREL_DEBUG_CONFIG_ANALYSIS, "checking %s\n", site.name);
    const std::string fm = key_of(VEXTREL_KEY_FPGA_MODULE_FMT, number, site.name);
    announce_exists(fm);
    *present = exists(run, fm);
    // An absent site is not an error, so it returns true with *present false.
    if (!*present) return true;
    if (!(site.variants & variant)) {
        VEXTREL_ERROR("Invalid entry <%s> in configuration file\n", fm.c_str());
        VEXTREL_ERROR("  FPGA module %s does not exist on %s motherboards!\n", site.name,
                      mb_variant_name(variant));
        // The result of run.record decides whether this misplaced module counts toward the
        // caller's `any`.
        return run.record(E_VEXTREL_CONFIG_TO_MUCH_ENTRIES);
    }
    analyse_fpga_module(run, fm);
    return true;
}

void analyse_sites(Run& run, int32_t number, int32_t variant) {
    const bool r3 = (variant & VEXTREL_MB_R3_MASK) != 0;
    bool any = false;
    // Only one of the two site tables is tried for a board, never both.
    for (const Site& site : r3 ? kSitesR3 : kSitesR1) {
        bool present = false;
        if (analyse_site(run, number, variant, site, &present) && present) any = true;
    }
    if (!any) {
        const std::string mb = key_of(VEXTREL_KEY_MOTHERBOARD_FMT, number);
        VEXTREL_ERROR("Invalid contents within section <%s> of the configuration file\n",
                      mb.c_str());
        VEXTREL_ERROR("  At least one fpga_module per motherboard has to be present!\n");
        run.record(E_VEXTREL_CONFIG_MISSING_ENTRY);
    }
}

void analyse_all(Run& run) {
    announce_exists(VEXTREL_KEY_SYSTEM_CONFIGURATION);
    // Without system_configuration nothing else is checked, not even the motherboards.
    if (!exists(run, VEXTREL_KEY_SYSTEM_CONFIGURATION)) {
        report_missing(run, VEXTREL_KEY_SYSTEM_CONFIGURATION);
        return;
    }
    check_enum(run, VEXTREL_KEY_SYSCONFIG_MATCH, kMatch);
    check_enum(run, VEXTREL_KEY_FPGA_SPEEDGRADE_MATCH, kMatch);
    const std::string first = key_of(VEXTREL_KEY_MOTHERBOARD_FMT, 1);
    announce_exists(first);
    // A missing first motherboard is reported, and the loop below then runs zero times.
    if (!exists(run, first)) report_missing(run, first);
    // Motherboards are numbered from 1 and must be contiguous: the loop stops at the first missing
    // number, so sections after a gap are never analysed.
    for (int32_t n = 1; exists(run, key_of(VEXTREL_KEY_MOTHERBOARD_FMT, n)); ++n) {
        analyse_motherboard(run, n);
    }
    // Sync events and extension boards are checked whatever the motherboard checks found.
    analyse_sync_events(run);
    analyse_x_board_list(run);
}

}  // namespace

void analyse_motherboard(Run& run, int32_t number) {
    const std::string type = key_of(VEXTREL_KEY_MOTHERBOARD_FMT ".%s", number, VEXTREL_MEMBER_TYPE);
    // Sites and clocks need the variant, which comes only from a valid type. The sync
    // configuration below is checked even when the type is bad.
    if (check_enum(run, type, kMotherboardTypes)) {
        const int32_t variant = mb_variant_from_name(string_at(run, type));
        analyse_sites(run, number, variant);
        analyse_clock_configuration(run, number, variant);
    }
    analyse_sync_configuration(run, number);
}

}  // namespace config_analysis

extern "C" int32_t xr_vextrel_analyse_config_file(const config_t* config) {
    config_analysis::Run run{config};
    int32_t status = E_VEXTREL_OK;
    // A Stop thrown anywhere in the analysis ends it early and carries the status to return.
    // Otherwise the status stays E_VEXTREL_OK.
    try {
        config_analysis::analyse_all(run);
    } catch (const config_analysis::Stop& stop) {
        status = stop.status;
    } catch (const std::bad_alloc&) {
        VEXTREL_ERROR("out of memory\n");
        status = E_VEXTREL_OUT_OF_MEMORY;
    }
    VEXTREL_DEBUG(VEXTREL_DEBUG_CONFIG_ANALYSIS, "Leaving analysis routine with status %s\n",
                  vextrel_error_name(status));
    return status;
}
