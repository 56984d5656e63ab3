// vextrel load: one FPGA loaded with a bitstream file, through its site's SelectMAP interface or
// an Intel configuration interface.
#include <cstdio>
#include <cstring>

#include "arguments.h"
#include "cli_system.h"
#include "commands.h"
#include "exit_status.h"
#include "vextrel/errors.h"
#include "vextrel/load.h"

namespace vcli {
namespace {

void usage() {
    std::printf(
        "Usage: vextrel load CONFIG_FILE SITE BITSTREAM [--progress] [--interface avst|fpp]\n"
        "Loads BITSTREAM into the FPGA of SITE and releases its configuration reset.\n"
        "SITE is a site of motherboard 1 (TA1, TC1, TA3, TC3; FA1 ... on SLT4-R3 boards),\n"
        "a site of another motherboard as 2:TA1, or the address of a configuration interface\n"
        "(01-03). SelectMAP sites take .bit and .bin files, Intel interfaces .rbf files.\n\n"
        "  --progress           a progress bar while the file goes out\n"
        "  --interface NAME     Intel interface: avst (default, Stratix 10) or fpp (Arria 10)\n"
        "  --help               this text\n\n"
        "Exit status: 0 on success, 2 for a malformed command line, else the low byte of the\n"
        "failing status (1 when that is 0).\n");
}

// No --interface means avst. Any name other than avst or fpp is refused with a message and false,
// which the caller turns into kUsage.
bool intel_interface(const Arguments& a, uint32_t& out) {
    const auto found = a.values.find("--interface");
    const char* name = found == a.values.end() ? "avst" : found->second.c_str();
    if (std::strcmp(name, "avst") == 0) {
        out = QUELT_CONF_IF_INTEL_AVST;
    } else if (std::strcmp(name, "fpp") == 0) {
        out = QUELT_CONF_IF_INTEL_FPP;
    } else {
        std::fprintf(stderr, "vextrel load: interface '%s' is neither avst nor fpp\n", name);
        return false;
    }
    return true;
}

}  // namespace

int load_command(int argc, char** argv) {
    Arguments a;
    const int line = parse_command_line(argc, argv, {"--progress"}, {"--interface"}, 3,
                                        "CONFIG_FILE SITE BITSTREAM", usage, a);
    if (line >= 0) return line;
    uint32_t intel = QUELT_CONF_IF_INTEL_AVST;
    // The interface name is checked before the system is opened, so a bad option exits 2 without
    // touching the hardware.
    if (!intel_interface(a, intel)) return kUsage;
    // load prints no data of its own, so the library's messages can share stdout.
    messages_to(stdout);
    vextrel_handle* system = nullptr;
    int32_t s = open_scanned("load", a.operands[0], &system);
    if (s != E_VEXTREL_OK) return exit_code(s);
    // operands[1] is the site and operands[2] the bitstream file. The Intel interface value is
    // passed for every site, and the progress callback only with --progress.
    s = vextrel_load_fpga(system, a.operands[1].c_str(), a.operands[2].c_str(), intel,
                          a.has("--progress") ? quelt_progress_bar : nullptr);
    // A failed load is reported here; close_system then keeps the load's status and uses the
    // close's only when the load succeeded.
    if (s != E_VEXTREL_OK) report("load", s);
    return exit_code(close_system(&system, s));
}

}  // namespace vcli
