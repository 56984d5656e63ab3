// Writes a register of the user design at 01-00 and reads it back.
#include <vextrel/vextrel.h>

#include <cstdint>
#include <cstdio>

int main(int argc, char** argv) {
    vextrel_handle* system = nullptr;
    // Uses the configuration file named by the first argument, or "vextrel.cfg"; on failure the
    // comma expression prints the error name and exits with 1.
    if (int32_t s = vextrel_open(&system, argc > 1 ? argv[1] : "vextrel.cfg"); s != E_VEXTREL_OK)
        return std::fprintf(stderr, "%s\n", vextrel_error_name(s)), 1;
    const quelt_addr_t user[QUELT_ADDR_SIZE] = {2, 0x01, 0x00};
    quelt_module* regs = nullptr;
    quelt_identify_by_address(system->domain, user, &regs);
    uint64_t value = 0xBEEF, back = 0;
    int32_t s = quelt_regif_write_64(regs, 0x14, 1, &value);
    // The read-back runs only after a successful write; otherwise back stays 0, and that 0 is
    // printed.
    if (s == E_QUELT_OK) s = quelt_regif_read_64(regs, 0x14, 1, &back);
    std::printf("%s %s: register 0x14 = 0x%llx\n", VEXTREL_VERSION_STRING, vextrel_error_name(s),
                (unsigned long long)back);
    vextrel_close(&system);
    // Exit status 0 only when both the write and the read succeeded.
    return s != E_QUELT_OK;
}
