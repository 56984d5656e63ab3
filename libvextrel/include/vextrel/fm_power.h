/* Powering the FPGA modules: the family code of a module product, the modules the bring-up
 * powers, and the three dispatchers that run each module's board-family sequence.
 *
 * Everything here runs on the thread that owns the handle, inside the system resource lock the
 * bring-up holds. All I2C traffic goes to the devices on the module through its site's I2C
 * position. */
#ifndef VEXTREL_FM_POWER_H
#define VEXTREL_FM_POWER_H

#include <stdint.h>

#include "vextrel/handle.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* Board-family codes of the dispatchers. */
enum {
    VEXTREL_FM_CODE_ALPHA = 1,
    VEXTREL_FM_CODE_BETA = 2,
    VEXTREL_FM_CODE_BETA_PS = 3,
    VEXTREL_FM_CODE_GAMMA = 4,
    VEXTREL_FM_CODE_DELTA = 5,
    VEXTREL_FM_CODE_ZETA = 6,
    VEXTREL_FM_CODE_ETA = 7,
    VEXTREL_FM_CODE_IOTA = 8,
    VEXTREL_FM_CODE_KAPPA = 9,
    VEXTREL_FM_CODE_THETA = 10,
    VEXTREL_FM_CODE_MU = 11,
    VEXTREL_FM_CODE_LAMBDA = 12
};

/* Family code of a family bit of the family table (1 alpha, 2 and 4 beta, 8 gamma, 16 mu,
 * 32 and 128 zeta, 64 eta, 256 theta, 512 iota, 1024 kappa, 2048 delta, 4096 lambda), or -1. */
int32_t vextrel_fm_family_code(int32_t family_bit);

#define VEXTREL_FM_MAX_CONNECTORS 16

/* One connector of a module as the bring-up decided it. */
typedef struct vextrel_fm_connector {
    uint32_t con;          /* connector code relative to the motherboard (site base + k) */
    int32_t millivolt;     /* the I/O voltage assigned to it */
    int32_t provides_pvio; /* 1 when the board on it drives PVIO itself */
} vextrel_fm_connector;

/* One FPGA module of the system as the bring-up found and configured it. Texts are borrowed
 * (from the PROM records and the configuration) and must outlive the calls. */
typedef struct vextrel_fm_module {
    int32_t mb;                        /* 0-based motherboard */
    uint32_t con;                      /* site base: 0, 4, 8 or 12 */
    int32_t family_code;               /* VEXTREL_FM_CODE_* */
    const char* product;               /* PROM product name */
    const char* speed_grade;           /* speed grade text of the PROM ("1", "L2", "3", ...) */
    int32_t over_temperature_shutdown; /* degrees Celsius, from the PROM */
    const char* config_path;           /* the module's configuration section, or null */
    int32_t connector_count;           /* in configuration order */
    vextrel_fm_connector connectors[VEXTREL_FM_MAX_CONNECTORS];
} vextrel_fm_module;

typedef struct vextrel_fm_module_list {
    int32_t count;
    vextrel_fm_module* modules;
} vextrel_fm_module_list;

/* Powers up the module of `modules` in `site` (0..3) of motherboard `mb` by its family's
 * sequence. With `override_flag` the temperature monitor's shutdown is `override_temperature`
 * instead of the module's own value. Every failure ends the sequence at once with the supplies
 * already on left on. E_VEXTREL_INTERNAL_ERROR for an unknown family code or a site the list has
 * no module for. */
int32_t anyboard_power_up(vextrel_handle* system, const vextrel_fm_module_list* modules, int32_t mb,
                          int32_t site, int32_t override_flag, int32_t override_temperature);

/* Checks the power-good inputs and rails of that module after its power-up;
 * E_VEXTREL_POWER_FAIL (after the module's complete status) when one is not good. */
int32_t anyboard_check_power_good(vextrel_handle* system, const vextrel_fm_module_list* modules,
                                  int32_t mb, int32_t site);

/* Releases the processor reset of a module whose family has a processor part; succeeds at once
 * for the other families. */
int32_t anyboard_release_reset(vextrel_handle* system, const vextrel_fm_module_list* modules,
                               int32_t mb, int32_t site);

/* Writes the initial output word and then the direction word of both mu expanders of the module
 * at the partial I2C address `partial` of motherboard `mb`. */
int32_t mu_init_gpio(vextrel_motherboard* mb, const uint8_t partial[4]);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
