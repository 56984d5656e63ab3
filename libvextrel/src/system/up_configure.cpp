// Loading the bitstreams the configuration names: the Intel-device families through their own
// configuration, every other module through its site's SelectMAP interface.
#include <chrono>
#include <string>
#include <thread>

#include "core/log_macros.h"
#include "quelt/fpga_conf_if.h"
#include "quelt/identify.h"
#include "quelt/selectmapif.h"
#include "quelt/status.h"
#include "system/up_steps.h"
#include "vextrel/config.h"
#include "vextrel/constants.h"
#include "vextrel/errors.h"
#include "vextrel/fm_power.h"
#include "vextrel/intel_config.h"
#include "vextrel/log.h"

namespace up {
namespace {

// The pause taken before each module that has a configuration path, before any lookup or scan.
constexpr auto kBeforeConfiguration = std::chrono::milliseconds(500);
// DONE polls of about 200 ms each: a design that is not done after 10 s never will be.
constexpr uint32_t kDonePolls = 50;

// Maps a site base to that site's SelectMAP module: con 0, 4, 8 and 12 give smap_ta1, smap_tc1,
// smap_ta3 and smap_tc3. For example, con 8 gives site 2, which is smap_ta3. Any other con gives
// nullptr.
quelt_module* selectmap_of(const vextrel_motherboard& mb, uint32_t con) {
    quelt_module* const sites[] = {mb.smap_ta1, mb.smap_tc1, mb.smap_ta3, mb.smap_tc3};
    const int32_t site = site_of(con);
    return site < 0 ? nullptr : sites[site];
}

// Returns nullptr when vextrel_config_string reports the key as absent, so callers can treat a
// missing key as "no bitstream".
const char* key_text(const vextrel_handle* system, const std::string& key) {
    const char* text = nullptr;
    return vextrel_config_string(vextrel_config(system), key.c_str(), &text) ? text : nullptr;
}

// The detail line under "Programming FPGA on site ... failed" for the failures that concern
// the file.
struct FileFailure {
    // Status matched against the failure that loading returned.
    int32_t status;
    const char* detail;  // takes the file name
};

// Only these three statuses get a file detail line; any other failure is reported by its headline
// alone.
constexpr FileFailure kFileFailures[] = {
    {E_QUELT_FPGA_CONF_IF_UNSUPPORTED_FILE, "  Unsupported file '%s' for xilinx fpgas\n"},
    {E_QUELT_SELECTMAPIF_NO_SUCH_FILE, "  Failed to open file '%s'\n"},
    {E_QUELT_SELECTMAPIF_FILE, "  Failed to read file '%s'\n"}};

// A status not in the table prints nothing.
void explain(int32_t s, const char* file) {
    for (const FileFailure& f : kFileFailures)
        if (f.status == s) VEXTREL_ERROR(f.detail, file);
}

// Through the configuration-interface dispatcher, which takes only files of a type it knows.
int32_t load_selectmap(vextrel_handle* system, quelt_module* smap, const char* file,
                       const std::string& site, int32_t progress) {
    VEXTREL_INFO(
        "    loading bitstream \"%s\" into FPGA <%s> ... on QUELT address %s with id "
        "0x%08x please wait\n",
        file, site.c_str(), vextrel_addr_text(&system->scratch, smap->address), smap->id);
    // The DONE-poll budget, handed to the dispatcher by address.
    uint32_t polls = kDonePolls;
    // A nonzero `progress` passes quelt_progress_bar as the progress callback; zero passes none.
    int32_t s = quelt_fpga_conf_if_configure_fpga(smap, file, &polls,
                                                  progress ? quelt_progress_bar : nullptr,
                                                  QUELT_CONF_IF_XILINX_SELECTMAP, 0);
    if (s != E_VEXTREL_OK) {
        VEXTREL_ERROR("Programming FPGA on site <%s> failed: %s\n", site.c_str(),
                      vextrel_error_name(s));
        explain(s, file);
        return s;
    }
    VEXTREL_INFO("    done\n");
    // The configuration reset is released only after a successful load. A failure here is logged
    // and returned.
    if ((s = quelt_fpga_conf_if_release_reset(smap, QUELT_CONF_IF_XILINX_SELECTMAP)) !=
        E_VEXTREL_OK) {
        VEXTREL_ERROR("Release FPGA config reset on site <%s> failed: %s\n", site.c_str(),
                      vextrel_error_name(s));
    }
    return s;
}

// The Intel-device families configure and release their FPGAs themselves.
int32_t load_family(vextrel_handle* system, Description& d, size_t index, int32_t progress,
                    bool& handled) {
    // Sets `handled` to false only in the default branch, which tells the caller to use SelectMAP
    // instead. Each family loads first and releases its reset only on success. KAPPA takes two
    // keys, `.bitstream_f1` and `.bitstream_f2`, either of which may be nullptr. `i` is the
    // module's index in `list`, which is built over d.modules.
    const vextrel_fm_module& m = d.modules[index];
    const vextrel_fm_module_list list = d.list();
    const std::string base = m.config_path;
    const int32_t i = static_cast<int32_t>(index);
    int32_t s = E_VEXTREL_OK;
    handled = true;
    switch (m.family_code) {
        case VEXTREL_FM_CODE_ZETA:
            s = zeta_configure_user_fpga(system, &list, m.mb, i,
                                         key_text(system, base + ".bitstream"), progress);
            return s == E_VEXTREL_OK ? zeta_release_fpga_reset(system, &list, m.mb, i) : s;
        case VEXTREL_FM_CODE_IOTA:
            s = iota_configure_user_fpga(system, &list, m.mb, i,
                                         key_text(system, base + ".bitstream"), progress);
            return s == E_VEXTREL_OK ? iota_release_fpga_reset(system, &list, m.mb, i) : s;
        case VEXTREL_FM_CODE_KAPPA:
            s = kappa_configure_user_fpga(system, &list, m.mb, i,
                                          key_text(system, base + ".bitstream_f1"),
                                          key_text(system, base + ".bitstream_f2"), progress);
            return s == E_VEXTREL_OK ? kappa_release_fpga_reset(system, &list, m.mb, i) : s;
        default:
            handled = false;
            return E_VEXTREL_OK;
    }
}

// The SelectMAP interface of the module's site, by the site's name on the motherboard.
quelt_module* find_selectmap(vextrel_handle* system, const vextrel_fm_module& m) {
    // Returns null when con is not a site base or the board's SelectMAP pointer for that site is
    // null. The error names the site by hw_rev, or "?" when there is no name.
    quelt_module* smap = selectmap_of(system->mb[m.mb], m.con);
    if (smap) return smap;
    const char* name =
        vextrel_site_name_for_rev(system->mb[m.mb].hw_rev, static_cast<int32_t>(m.con));
    VEXTREL_ERROR("Failed to find QUELT select map module for FPGA %s on motherboard %d: %s\n",
                  name ? name : "?", m.mb + 1, vextrel_error_name(E_VEXTREL_MISSING_HANDLE));
    return nullptr;
}

// A module without config_path is skipped with E_VEXTREL_OK and no pause. The SelectMAP lookup
// comes before the family dispatch, so a module whose site has no SelectMAP module fails even if
// its family would load it.
int32_t configure_module(vextrel_handle* system, Description& d, size_t index, int32_t progress) {
    const vextrel_fm_module& m = d.modules[index];
    if (!m.config_path) return E_VEXTREL_OK;
    std::this_thread::sleep_for(kBeforeConfiguration);
    quelt_module* smap = find_selectmap(system, m);
    if (!smap) return E_VEXTREL_MISSING_HANDLE;
    const std::string site = site_key(system, m.mb, m.con);
    const bool kappa = m.family_code == VEXTREL_FM_CODE_KAPPA;
    const char* file = key_text(system, std::string(m.config_path) + ".bitstream");
    // A non-KAPPA module needs `.bitstream`. A KAPPA module also proceeds with only
    // `.bitstream_f1` or `.bitstream_f2`. For example, a KAPPA with just `.bitstream_f2` goes on
    // with `file` null, which is never used because load_family handles KAPPA.
    if (!file && !(kappa && (key_text(system, std::string(m.config_path) + ".bitstream_f1") ||
                             key_text(system, std::string(m.config_path) + ".bitstream_f2")))) {
        VEXTREL_WARNING(
            "    configuration of FPGA <%s> skipped because there is no bitstream in "
            "configuration file\n",
            site.c_str());
        return E_VEXTREL_OK;
    }
    // Loading a user FPGA changes what its site's port reaches: start from the tree as it is.
    int32_t s = quelt_identify_scan(system->domain);
    if (s != E_QUELT_OK) {
        VEXTREL_ERROR("Failed to scan QUELT domain: %s\n", vextrel_error_name(s));
        return s;
    }
    // The families report their own failures, "Programming FPGA on site" included.
    bool handled = false;
    s = load_family(system, d, index, progress, handled);
    // A module reaches load_selectmap only when it is not a family module, so the check above has
    // already ensured that `file` is non-null.
    return handled ? s : load_selectmap(system, smap, file, site, progress);
}

}  // namespace

// Returns E_VEXTREL_OK without touching hardware when skip_step says so. On each motherboard it
// switches the links to SelectMAP, then configures that board's modules in d.modules order,
// numbering them from 1 per board. The first failure returns, leaving later modules and
// motherboards unconfigured.
int32_t configure_fpgas(vextrel_handle* system, Description& d, int32_t step, int32_t progress) {
    if (skip_step(system, step, "FPGA configuration")) return E_VEXTREL_OK;
    for (int32_t mb = 0; mb < system->mb_count; ++mb) {
        VEXTREL_INFO("  configure FPGAs on motherboard_%d\n", mb + 1);
        int32_t s = links_to_selectmap(system->mb[mb]);
        int32_t j = 0;
        // Testing `s` here means a failed links_to_selectmap skips every module on the board and
        // returns.
        for (size_t i = 0; s == E_VEXTREL_OK && i < d.modules.size(); ++i) {
            if (d.modules[i].mb != mb) continue;
            VEXTREL_INFO("  configure FPGAs %d\n", ++j);
            s = configure_module(system, d, i, progress);
        }
        if (s != E_VEXTREL_OK) return s;
    }
    return E_VEXTREL_OK;
}

}  // namespace up
