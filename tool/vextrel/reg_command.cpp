// vextrel reg: registers of a register interface read, written and dumped by name or address.
#include <cstdio>

#include "arguments.h"
#include "cli_system.h"
#include "commands.h"
#include "exit_status.h"
#include "quelt/msg.h"
#include "reg_access.h"
#include "vextrel/errors.h"

namespace vcli {
namespace {

void usage() {
    std::printf(
        "Usage: vextrel reg CONFIG_FILE [--map FILE] [--at ADDRESS] [--json] OPERATION\n"
        "Reads and writes the registers of a register interface, by the names of an address\n"
        "map or by address.\n\n"
        "Operations:\n"
        "  read NAME|ADDRESS          a register or field (ADDRESS: 0x20 or 32)\n"
        "  write NAME=VALUE           a register or field; a field keeps the other bits\n"
        "  write ADDRESS=VALUE\n"
        "  dump                       every register of the map, its fields decoded (needs --map)\n"
        "\n"
        "  --map FILE    the address map of the design (docs/regmap.md)\n"
        "  --at ADDRESS  the register interface's module address (default 01-00)\n"
        "  --json        read and dump give JSON\n"
        "  --help        this text\n\n"
        "Exit status: 0 on success, 2 for a malformed command line, else the low byte of the\n"
        "failing status (1 when that is 0); the status's name is printed on standard error.\n");
}

// The operation and its operand, checked before anything is opened.
bool check_operation(const Arguments& a) {
    // operands[0] is the configuration file, [1] the operation and [2] its operand. read and write
    // need 3 operands and dump 2, so "reg cfg read" (n = 2) is refused.
    const size_t n = a.operands.size();
    const std::string op = n >= 2 ? a.operands[1] : "";
    const bool ok = ((op == "read" || op == "write") && n == 3) || (op == "dump" && n == 2);
    if (!ok) {
        std::fprintf(stderr, "vextrel reg: CONFIG_FILE read|write|dump, see vextrel reg --help\n");
        return false;
    }
    // A dump without --map is refused before anything is opened.
    if (op == "dump" && !a.values.count("--map")) {
        std::fprintf(stderr, "vextrel reg: dump needs --map FILE\n");
        return false;
    }
    return true;
}

// The module address of --at; false for text that is no address.
bool module_address(const Arguments& a, const quelt_addr_t** address) {
    // Without --at the address is 01-00. A parsed address whose first element is 0 is accepted
    // only when the text is "<root>"; otherwise it counts as not an address.
    const auto at = a.values.find("--at");
    const std::string text = at == a.values.end() ? "01-00" : at->second;
    *address = quelt_addr_from_string(text.c_str());
    if ((*address)[0] != 0 || text == "<root>") return true;
    std::fprintf(stderr, "vextrel reg: '%s' is no module address (e.g. 01-00)\n", text.c_str());
    return false;
}

int32_t run(const Arguments& a, RegTarget& t, vextrel_handle* system) {
    const quelt_addr_t* address = nullptr;
    // reg_command already validated --at before opening, so the result is not checked again here.
    module_address(a, &address);
    quelt_identify_by_address(system->domain, address, &t.module);
    // t.module starts null in reg_command, so a lookup that leaves it unset counts as no module.
    if (t.module == nullptr) {
        std::fprintf(stderr, "No module at %s\n", quelt_addr_to_string(address));
        return E_QUELT_MODULE_INVALID;
    }
    const std::string& op = a.operands[1];
    if (op == "read") return reg_read(t, a.operands[2]);
    if (op == "write") return reg_write(t, a.operands[2]);
    // check_operation let through only read, write and dump, so anything left is dump.
    return reg_dump(t);
}

}  // namespace

int reg_command(int argc, char** argv) {
    Arguments a;
    // parse_command_line is not used here because the operand count is 2 or 3, depending on the
    // operation.
    if (!parse_arguments(argc, argv, {"--json"}, {"--map", "--at"}, a)) return kUsage;
    if (a.has("--help")) {
        usage();
        return 0;
    }
    const quelt_addr_t* address = nullptr;
    // Every check of the command line comes before any file or hardware is opened, so a malformed
    // line exits with kUsage having touched nothing.
    if (!check_operation(a) || !module_address(a, &address)) return kUsage;
    // read and dump write their data to stdout, so library messages always go to stderr.
    messages_to(stderr);
    RegTarget t{nullptr, nullptr, a.has("--json")};
    vextrel_regmap* map = nullptr;
    int32_t s = E_VEXTREL_OK;
    // The map is opened before the system; if it fails to open, the failure is reported and the
    // system is never opened.
    if (a.values.count("--map") &&
        (s = vextrel_regmap_open(a.values.at("--map").c_str(), &map)) != E_VEXTREL_OK)
        return exit_code(report("reg", s));
    t.map = map;
    vextrel_handle* system = nullptr;
    // The operation runs only on a system that opened. Its failure is reported, and close_system
    // keeps that status over the close's.
    if ((s = open_scanned("reg", a.operands[0], &system)) == E_VEXTREL_OK) {
        s = run(a, t, system);
        if (s != E_VEXTREL_OK) report("reg", s);
        s = close_system(&system, s);
    }
    // The map is closed last, on every path after it was opened.
    if (map) vextrel_regmap_close(&map);
    return exit_code(s);
}

}  // namespace vcli
