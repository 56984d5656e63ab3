// vextrel modules: the table of identified modules, as the library prints it, or as JSON.
#include <cinttypes>
#include <cstdio>

#include "arguments.h"
#include "cli_system.h"
#include "commands.h"
#include "exit_status.h"
#include "quelt/identify.h"
#include "quelt/msg.h"
#include "vextrel/errors.h"

namespace vcli {
namespace {

// Module types whose info provider the table can call; a module of any other type gets an empty
// info text.
constexpr struct {
    uint32_t type;
    quelt_info_provider info;
} kInfo[] = {
    {QUELT_MODULE_ROUTER, quelt_router_info},           {QUELT_MODULE_REGIF, quelt_regif_info},
    {QUELT_MODULE_SELECTMAPIF, quelt_selectmapif_info}, {QUELT_MODULE_MBOX, quelt_mbox_info},
    {QUELT_MODULE_DEVZERO, quelt_devzero_info},
};

// The table's description of a module of a common type, "" for the others.
std::string info_of(quelt_module* m) {
    // The buffer starts empty. For each entry whose type matches, the provider fills it; a
    // provider that fails is skipped, and if none succeeds the result is "".
    char text[QUELT_INFO_TEXT_SIZE] = "";
    for (const auto& k : kInfo)
        if (k.type == m->type && k.info(m, text) == E_QUELT_OK) return text;
    return "";
}

// Addresses and info texts go through json_string, while id and type are plain numbers. A comma
// before every entry after the first keeps the list valid, and zero modules give "[\n]".
void print_json(quelt_domain* domain) {
    const uint32_t count = quelt_identify_count(domain);
    std::printf("[");
    for (uint32_t i = 0; i < count; ++i) {
        quelt_module* m = quelt_identify_get(domain, i);
        std::printf("%s\n  {\"address\": %s, \"id\": %" PRIu32 ", \"type\": %" PRIu32
                    ", \"info\": %s}",
                    i ? "," : "", json_string(quelt_addr_to_string(m->address)).c_str(), m->id,
                    m->type, json_string(info_of(m)).c_str());
    }
    std::printf("\n]\n");
}

void usage() {
    std::printf(
        "Usage: vextrel modules CONFIG_FILE [--json]\n"
        "Identifies the modules of the system and prints their table: address, module ID,\n"
        "type and what the module tells of itself.\n\n"
        "  --json    a JSON list of {address, id, type, info} instead (messages on stderr)\n"
        "  --help    this text\n");
}

}  // namespace

int modules_command(int argc, char** argv) {
    Arguments a;
    const int line =
        parse_command_line(argc, argv, {"--json"}, {}, 1, "one configuration file", usage, a);
    if (line >= 0) return line;
    const bool json = a.has("--json");
    // In JSON mode the library's messages go to stderr, so stdout holds only the list.
    messages_to(json ? stderr : stdout);
    vextrel_handle* system = nullptr;
    int32_t s = open_scanned("modules", a.operands[0], &system);
    if (s != E_VEXTREL_OK) return exit_code(s);
    // print_json returns no status, so only the library's text table can fail; that failure is
    // reported, and close_system then keeps it over the close's status.
    if (json) {
        print_json(system->domain);
    } else if ((s = quelt_identify_print(system->domain)) != E_QUELT_OK) {
        report("modules", s);
    }
    return exit_code(close_system(&system, s));
}

}  // namespace vcli
