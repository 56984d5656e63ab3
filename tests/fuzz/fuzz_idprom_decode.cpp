// PROM images from the I2C bus: decoding never reads or writes outside the record, and a
// decoded PROM prints.
#include <cstring>

#include "vextrel/idprom.h"
#include "vextrel/log.h"

namespace {
int quiet(int, const char*, ...) {
    return 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int installed = vextrel_set_message_handler(quiet);
    (void)installed;
    uint8_t image[IDPROM_IMAGE_SIZE] = {};
    std::memcpy(image, data, size < sizeof(image) ? size : sizeof(image));
    idprom decoded;
    if (idprom_decode(image, &decoded) == 0) idprom_print(&decoded);
    return 0;
}
