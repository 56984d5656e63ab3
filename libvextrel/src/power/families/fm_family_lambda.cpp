// Family lambda: the steps of mu with a PVIO enable of its own after them, and PVIO converters
// that also take 2.5 V and 3.3 V.
#include "power/families/fm_family.h"

namespace fm_power {
namespace {

constexpr uint16_t kPvioEnable = 0x4000;  // expander 1

Family make_lambda() {
    Family f = mu_family();
    f.name = "lambda";
    f.env_name = "LAMBDA";
    f.bits = 4096;
    f.expanders[1].direction = 0x0F04;
    f.skip_pmbus_env = "LIBVEXTREL_LAMBDA_SKIP_PMBUS_PSU";
    f.pmbus_file_env = "LIBVEXTREL_LAMBDA_PMBUS_FILE";
    f.steps.push_back(gpio(6, 1, {{"  Enable PVIO PSU\n", 1, kPvioEnable, 0}}));
    f.pvio_millivolts = {1000, 1100, 1200, 1250, 1350, 1500, 1800, 2500, 3300};
    return f;
}

}  // namespace

const Family& lambda_family() {
    static const Family f = make_lambda();
    return f;
}

}  // namespace fm_power
