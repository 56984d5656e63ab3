// The emulated system read from the host's own configuration file, so that one file describes
// both sides: the motherboards, FPGA modules and extension boards of "system_configuration".
#include <libconfig.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "core/configured_xboards.h"
#include "emu/description.h"

namespace vemu {

namespace {

// Sections whose names start with this prefix describe a module; the rest of the name is the site.
constexpr const char* kModulePrefix = "fpga_module_";

// Pairs config_init with config_destroy, so the parsed configuration is freed even when fail
// throws.
struct Config {
    config_t cfg;
    Config() { config_init(&cfg); }
    ~Config() { config_destroy(&cfg); }
};

// Every configuration error becomes a std::runtime_error of the form "path: reason".
[[noreturn]] void fail(const std::string& path, const std::string& why) {
    throw std::runtime_error(path + ": " + why);
}

// The emulated variant of a motherboard type of the configuration.
MbVariant variant_of(const std::string& path, const std::string& type) {
    if (type == "SLT4-R3") return MbVariant::slt4_r3;
    if (type == "SLT1-R1" || type == "SLT1-R2") return MbVariant::slt1;
    if (type == "SLT4-R1" || type == "SLT4-R2" || type == "SLT2-R1") return MbVariant::general;
    fail(path, "motherboard type '" + type + "' cannot be emulated");
}

// The zeta, iota and kappa families are counted as Intel modules; system_from_configuration uses
// this to turn the user design off.
bool intel_family(const std::string& product) {
    const std::string family = fm_family_of_product(product);
    return family == "zeta" || family == "iota" || family == "kappa";
}

// The "fpga_module_<site>" sections of motherboard `index` (0-based).
void add_modules(const std::string& path, const config_setting_t* board, int index,
                 SystemOptions& o) {
    for (int i = 0; i < config_setting_length(board); ++i) {
        const config_setting_t* member = config_setting_get_elem(board, i);
        const char* name = config_setting_name(member);
        if (!name || std::strncmp(name, kModulePrefix, std::strlen(kModulePrefix)) != 0) continue;
        const std::string site = name + std::strlen(kModulePrefix);
        const char* product = nullptr;
        if (fm_site_index(site) < 0) fail(path, std::string("no FPGA module site '") + site + "'");
        if (!config_setting_lookup_string(member, "type", &product) ||
            fm_family_of_product(product).empty())
            fail(path, std::string(name) + " needs the type of a known FPGA module product");
        FpgaModuleSpec m;
        m.motherboard = index;
        m.site = fm_site_index(site);
        m.product = product;
        o.fpga_modules.push_back(m);
    }
}

// backends.tcp.port when the configuration speaks "tcp", else -1.
int tcp_port(const config_t* cfg) {
    const char* backend = nullptr;
    int port = -1;
    if (!config_lookup_string(cfg, "backend", &backend) || std::strcmp(backend, "tcp") != 0)
        return -1;
    return config_lookup_int(cfg, "backends.tcp.port", &port) ? port : -1;
}

}  // namespace

// Reads motherboard_1, motherboard_2 and so on, up to 8, and stops at the first one that is
// missing, so a gap hides the later boards. Every board must map to the same variant as the first.
// The modules in base are replaced by those in the file; the other options in base are kept. The
// user design is turned off when board 0, site 0 holds an Intel-family module.
ConfiguredSystem system_from_configuration(const std::string& path, SystemOptions base) {
    Config c;
    if (!config_read_file(&c.cfg, path.c_str())) {
        // The parse error's line number is added to the path only when libconfig gives a positive
        // one.
        const int line = config_error_line(&c.cfg);
        fail(path + (line > 0 ? ":" + std::to_string(line) : ""), config_error_text(&c.cfg));
    }
    ConfiguredSystem out{std::move(base), tcp_port(&c.cfg)};
    SystemOptions& o = out.options;
    o.fpga_modules.clear();
    int boards = 0;
    std::string first_type;
    for (; boards < 8; ++boards) {
        const std::string key = "system_configuration.motherboard_" + std::to_string(boards + 1);
        const config_setting_t* board = config_lookup(&c.cfg, key.c_str());
        if (!board) break;
        const char* type = nullptr;
        if (!config_setting_lookup_string(board, "type", &type)) fail(path, key + " needs a type");
        if (boards == 0) first_type = type;
        if (variant_of(path, type) != variant_of(path, first_type))
            fail(path, "the emulator builds chains of motherboards of one variant");
        add_modules(path, board, boards, o);
    }
    if (boards == 0) fail(path, "no system_configuration.motherboard_1");
    o.motherboards = boards;
    o.board.variant = variant_of(path, first_type);
    add_configured_xboards(path, &c.cfg, o);
    for (const FpgaModuleSpec& m : o.fpga_modules)
        if (m.motherboard == 0 && m.site == 0 && intel_family(m.product)) o.user_design = false;
    return out;
}

}  // namespace vemu
