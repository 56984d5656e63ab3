/* Opens the system of a configuration file and reads register 6 of the user design at 01-00. */
#include <inttypes.h>
#include <stdio.h>
#include <vextrel/vextrel.h>

int main(int argc, char** argv) {
    vextrel_handle* system = NULL;
    int32_t s = vextrel_open(&system, argc > 1 ? argv[1] : "vextrel.cfg");
    if (s != E_VEXTREL_OK) return fprintf(stderr, "%s\n", vextrel_error_name(s)), 1;
    const quelt_addr_t user[QUELT_ADDR_SIZE] = {2, 0x01, 0x00};
    quelt_module* regs = NULL;
    uint64_t value = 0;
    quelt_identify_by_address(system->domain, user, &regs);
    s = quelt_regif_read_64(regs, 6, 1, &value);
    printf("register 6: 0x%" PRIx64 " (%s)\n", value, vextrel_error_name(s));
    vextrel_close(&system);
    return s != E_QUELT_OK;
}
