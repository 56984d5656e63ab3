/*
 * Turns a motherboard and connector code into the four-byte I2C address of that site's FPGA
 * module, opens a module by also reading one expander's inputs, and maps a product name to its
 * family bit. open_module checks the site and motherboard through module_address before any I2C
 * access. As a result, a bad connector code or motherboard index never reaches the expander read.
 */
#include "power/fm_power_down_site.h"

#include "core/log_macros.h"
#include "vextrel/errors.h"
#include "vextrel/i2c.h"

// Declared here rather than through the constant tables' header, whose motherboard variant
// names collide with the handle's.
extern "C" int32_t fm_family_from_name(const char* product);

namespace vextrel_fm {

int32_t module_address(const vextrel_handle* system, int32_t mb, int32_t con, uint8_t partial[4]) {
    if (!system) return E_VEXTREL_MISSING_HANDLE;
    // The four sites are connector codes 0, 4, 8 and 12, so con / 4 gives 0 to 3; con 8 becomes
    // {3, 2, 0, 0}. The site is checked before the motherboard index.
    if (con != 0 && con != 4 && con != 8 && con != 12) {
        VEXTREL_CRITICAL("Site does not exist????n");
        return E_VEXTREL_INTERNAL_ERROR;
    }
    if (mb < 0 || mb >= system->mb_count) return E_VEXTREL_WRONG_PARAMETER;
    partial[0] = 3;
    partial[1] = static_cast<uint8_t>(con / 4);
    partial[2] = 0;
    partial[3] = 0;
    return E_VEXTREL_OK;
}

int32_t open_module(vextrel_handle* system, int32_t mb, int32_t con, uint8_t dev,
                    const char* failure, Module& out) {
    int32_t s = module_address(system, mb, con, out.partial);
    if (s != E_VEXTREL_OK) return s;
    // out.mb is set before the read, so it is filled in even when the read fails.
    out.mb = &system->mb[mb];
    s = pca9535_read_inputs(out.mb, out.partial, dev, &out.inputs);
    if (s != E_VEXTREL_OK) VEXTREL_ERROR(failure, vextrel_error_name(s));
    return s;
}

int32_t family_of(const char* product) {
    return fm_family_from_name(product);
}

}  // namespace vextrel_fm
