// The three dispatchers over the family codes, and the family code of a family bit.
#include "core/log_macros.h"
#include "power/fm_sequence.h"
#include "vextrel/errors.h"
#include "vextrel/fm_power.h"

namespace fm_power {

// Maps a family code to its static description. BETA and BETA_PS share beta's, and any code not
// listed gives nullptr.
const Family* family_of_code(int32_t code) {
    switch (code) {
        case VEXTREL_FM_CODE_ALPHA:
            return &alpha_family();
        case VEXTREL_FM_CODE_BETA:
        case VEXTREL_FM_CODE_BETA_PS:
            return &beta_family();
        case VEXTREL_FM_CODE_GAMMA:
            return &gamma_family();
        case VEXTREL_FM_CODE_DELTA:
            return &delta_family();
        case VEXTREL_FM_CODE_ZETA:
            return &zeta_family();
        case VEXTREL_FM_CODE_ETA:
            return &eta_family();
        case VEXTREL_FM_CODE_IOTA:
            return &iota_family();
        case VEXTREL_FM_CODE_KAPPA:
            return &kappa_family();
        case VEXTREL_FM_CODE_THETA:
            return &theta_family();
        case VEXTREL_FM_CODE_MU:
            return &mu_family();
        case VEXTREL_FM_CODE_LAMBDA:
            return &lambda_family();
        default:
            return nullptr;
    }
}

}  // namespace fm_power

extern "C" {

// Only an exact single bit matches. Both 32 and 128 give zeta, but their combination 32 | 128 =
// 160 reaches the default and gives -1, so a caller holding a bit set must pass one bit at a time.
int32_t vextrel_fm_family_code(int32_t family_bit) {
    switch (family_bit) {
        case 1:
            return VEXTREL_FM_CODE_ALPHA;
        case 2:
            return VEXTREL_FM_CODE_BETA;
        case 4:
            return VEXTREL_FM_CODE_BETA_PS;
        case 8:
            return VEXTREL_FM_CODE_GAMMA;
        case 16:
            return VEXTREL_FM_CODE_MU;
        case 32:
        case 128:
            return VEXTREL_FM_CODE_ZETA;
        case 64:
            return VEXTREL_FM_CODE_ETA;
        case 256:
            return VEXTREL_FM_CODE_THETA;
        case 512:
            return VEXTREL_FM_CODE_IOTA;
        case 1024:
            return VEXTREL_FM_CODE_KAPPA;
        case 2048:
            return VEXTREL_FM_CODE_DELTA;
        case 4096:
            return VEXTREL_FM_CODE_LAMBDA;
        default:
            return -1;
    }
}

// A failed open returns its status before anything else runs. The override flag and temperature
// are stored into the Run only after a successful open, just before power_up is called.
int32_t anyboard_power_up(vextrel_handle* system, const vextrel_fm_module_list* modules, int32_t mb,
                          int32_t site, int32_t override_flag, int32_t override_temperature) {
    fm_power::Run run;
    int32_t s = fm_power::open_run(run, system, modules, mb, site);
    if (s != E_VEXTREL_OK) return s;
    run.override_flag = override_flag;
    run.override_temperature = override_temperature;
    return fm_power::power_up(run);
}

// The same open as power-up; an open failure is returned unchanged, otherwise the power-good
// check's result.
int32_t anyboard_check_power_good(vextrel_handle* system, const vextrel_fm_module_list* modules,
                                  int32_t mb, int32_t site) {
    fm_power::Run run;
    const int32_t s = fm_power::open_run(run, system, modules, mb, site);
    return s != E_VEXTREL_OK ? s : fm_power::check_power_good(run);
}

int32_t anyboard_release_reset(vextrel_handle* system, const vextrel_fm_module_list* modules,
                               int32_t mb, int32_t site) {
    fm_power::Run run;
    const int32_t s = fm_power::open_run(run, system, modules, mb, site);
    if (s != E_VEXTREL_OK) return s;
    // A negative expander index marks a family with no processor reset bit. The call then succeeds
    // without touching the module, so it is accepted for every family.
    if (run.family->ps_reset_release.expander < 0) {
        VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM,
                      "This fpga module (type:%d) has no PS part. There is no need to release of a "
                      "reset.\n",
                      run.module->family_code);
        return E_VEXTREL_OK;
    }
    // Reads the expander pins and writes them back with the release mask set.
    return fm_power::release_processor_reset(run);
}
}
