// The explanation of a PROM that could not be read.
#include "boardio/idprom_failure.h"

#include "core/log_macros.h"
#include "vextrel/errors.h"
#include "vextrel/i2c.h"

// Logs the position of the PROM, then an explanation chosen by status s: CRC-invalid and
// wrong-version statuses each get their own lines of advice, and any other status is logged by its
// error name.
void report_idprom_read_failure(vextrel_handle* system, const vextrel_prompath& path, int32_t s) {
    VEXTREL_ERROR("Failed to read IDPROM <%s>:\n", vextrel_prompath_to_text(system, &path));
    if (s == E_VEXTREL_IDPROM_CRC_INVALID) {
        VEXTREL_ERROR("  The IDPROM contains invalid data or the CRC check failed\n");
        VEXTREL_ERROR("  Potentially the IDPROM is not programmed yet\n");
    } else if (s == E_VEXTREL_IDPROM_WRONG_VERSION) {
        VEXTREL_ERROR("  A valid IDPROM contents was found but the version is wrong\n");
        VEXTREL_ERROR("  Potentially this IDPROM was created with a newer version of\n");
        VEXTREL_ERROR("  the host software or the libvextrel. Please check for an software\n");
        VEXTREL_ERROR("  update.\n");
    } else {
        VEXTREL_ERROR("  %s\n", vextrel_error_name(s));
    }
}
