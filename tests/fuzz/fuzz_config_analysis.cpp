// Configuration files typed by users: the analysis of any file that parses ends with one of its
// statuses, and every refusal comes with at least one ERROR line that tells the user why.
#include <libconfig.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "vextrel/config_analysis.h"
#include "vextrel/errors.h"
#include "vextrel/log.h"

namespace {

std::atomic<int> errors{0};

int count_errors(int level, const char*, ...) {
    if (level == VEXTREL_LEVEL_ERROR) ++errors;
    return 0;
}

bool known(int32_t status) {
    return status == E_VEXTREL_OK || status == E_VEXTREL_CONFIG_MISSING_ENTRY ||
           status == E_VEXTREL_CONFIG_WRONG_ENTRY || status == E_VEXTREL_CONFIG_TO_MUCH_ENTRIES ||
           status == E_VEXTREL_OUT_OF_MEMORY;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    config_t config;
    config_init(&config);
    if (config_read_string(&config, text.c_str()) == CONFIG_TRUE) {
        vextrel_set_message_handler(count_errors);
        errors = 0;
        const int32_t status = xr_vextrel_analyse_config_file(&config);
        if (!known(status) || (status != E_VEXTREL_OK && errors == 0)) std::abort();
        vextrel_set_message_handler(nullptr);
    }
    config_destroy(&config);
    return 0;
}
