// System description file: a libconfig file with a list of modules (see emu/README.md).
#include "emu/description.h"

#include <libconfig.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <memory>
#include <span>
#include <stdexcept>
#include <string_view>

#include "emu/system.h"
#include "emu/user_ctrl.h"
#include "emu/user_design.h"
#include "emu/xboard.h"

namespace vemu {

namespace {

struct Config {
    config_t cfg;
    Config() { config_init(&cfg); }
    ~Config() { config_destroy(&cfg); }
};

[[noreturn]] void fail(const std::string& path, const config_setting_t* s, const std::string& why) {
    throw std::runtime_error(path + ":" + std::to_string(s ? config_setting_source_line(s) : 0) +
                             ": " + why);
}

// Every member of `group` must be a key the format knows: a misspelt key would otherwise be
// ignored, and the emulator would serve another system than the file describes.
// `more` adds a shared list of keys to `known`.
void check_keys(const std::string& path, const config_setting_t* group, const std::string& where,
                std::initializer_list<std::string_view> known,
                std::span<const std::string_view> more = {}) {
    // Members are visited by index. Unnamed elements, such as the entries of a list, have a null
    // name and are skipped, so only the keys of a group are checked.
    for (int i = 0; i < config_setting_length(group); ++i) {
        const config_setting_t* member = config_setting_get_elem(group, i);
        const char* name = config_setting_name(member);
        // A name passes if either list holds it. An empty `known` with `more` given, as for
        // "system.user", allows only the shared keys.
        if (name && std::find(known.begin(), known.end(), name) == known.end() &&
            std::find(more.begin(), more.end(), name) == more.end())
            fail(path, member, "unknown key '" + std::string(name) + "' in " + where);
    }
}

// The keys of the user design, in "system.user" and in a module of type "user_design".
constexpr std::array<std::string_view, 7> kUserDesignKeys = {
    "fill_step", "never_fills", "probe", "reg6", "reg8", "reg10", "capture_seed"};

// Returns the member read as a 64-bit integer, or `def` when it is absent. `found` tells the
// caller whether the key was written at all, so an explicit 0 can be told apart from the default.
long long get_int(const config_setting_t* s, const char* name, long long def,
                  bool* found = nullptr) {
    const config_setting_t* v = config_setting_get_member(s, name);
    if (found) *found = v != nullptr;
    return v ? config_setting_get_int64(v) : def;
}

// A switch written as a boolean or as a number.
bool get_flag(const config_setting_t* s, const char* name, bool def) {
    const config_setting_t* v = config_setting_get_member(s, name);
    if (v == nullptr) return def;
    // A boolean is read as such, and any other type as an integer where nonzero means on, so `lock
    // = 0` and `lock = false` agree.
    if (config_setting_type(v) == CONFIG_TYPE_BOOL) return config_setting_get_bool(v) != 0;
    return config_setting_get_int64(v) != 0;
}

// Each field starts at UserDesignOptions' own default and changes only for keys that are present,
// except never_fills, whose default here is false. The "system.user" group and a "user_design"
// module share this reader and kUserDesignKeys, so both accept the same keys.
UserDesignOptions user_design_options(const config_setting_t* m) {
    UserDesignOptions o;
    o.fill_step = static_cast<uint32_t>(get_int(m, "fill_step", o.fill_step));
    o.never_fills = get_flag(m, "never_fills", false);
    o.probe = static_cast<uint64_t>(get_int(m, "probe", static_cast<long long>(o.probe)));
    o.fixed6 = static_cast<uint64_t>(get_int(m, "reg6", static_cast<long long>(o.fixed6)));
    o.fixed8 = static_cast<uint64_t>(get_int(m, "reg8", static_cast<long long>(o.fixed8)));
    o.fixed10 = static_cast<uint64_t>(get_int(m, "reg10", static_cast<long long>(o.fixed10)));
    o.seed = static_cast<uint64_t>(get_int(m, "capture_seed", static_cast<long long>(o.seed)));
    return o;
}

// One entry of the "fpga_modules" list: where the module sits, its family (or product) and the
// faults it is given.
FpgaModuleSpec fpga_module_spec(const std::string& path, const config_setting_t* m) {
    // Keys are checked before anything is read, so a misspelt fault knob fails instead of silently
    // running without its fault.
    check_keys(path, m, "an FPGA module",
               {"motherboard", "site", "product", "family", "ext12_missing", "ext12_too_high",
                "full_fan", "never_good_converter", "never_good_page"});
    FpgaModuleSpec wanted;
    // The file counts motherboards from 1 and the spec from 0: the default 1 gives index 0, and 3
    // gives 2. Writing 0 gives -1, which placed_list rejects.
    wanted.motherboard = static_cast<int>(get_int(m, "motherboard", 1)) - 1;
    const char* text = nullptr;
    // The site must be present and must be a text that fm_site_index maps to a non-negative index.
    if (!config_setting_lookup_string(m, "site", &text) || fm_site_index(text) < 0)
        fail(path, m, "an FPGA module needs a site (ta1, tc1, ta3, tc3, fa1, fb1, fa2, fb2)");
    wanted.site = fm_site_index(text);
    // "product" wins when both keys are written. A family is turned into a product by
    // fm_product_of_family. When neither is written, wanted.product keeps its default.
    if (config_setting_lookup_string(m, "product", &text)) {
        wanted.product = text;
    } else if (config_setting_lookup_string(m, "family", &text)) {
        wanted.product = fm_product_of_family(text);
    }
    // This one check covers all three paths (product given, family given, neither given). A
    // product counts as known only when fm_family_of_product gives a non-empty family.
    if (fm_family_of_product(wanted.product).empty())
        fail(path, m, "an FPGA module needs a known family or product");
    wanted.knobs.ext12_missing = get_flag(m, "ext12_missing", false);
    wanted.knobs.ext12_too_high = get_flag(m, "ext12_too_high", false);
    wanted.knobs.full_fan = get_flag(m, "full_fan", false);
    // never_good is set only when never_good_converter is written, even as 0, and then
    // never_good_page defaults to 0. For example, never_good_converter = 2 alone gives {2, 0}.
    bool has_rail = false;
    const long long rail = get_int(m, "never_good_converter", 0, &has_rail);
    if (has_rail) {
        wanted.knobs.never_good = {
            {static_cast<uint8_t>(rail), static_cast<unsigned>(get_int(m, "never_good_page", 0))}};
    }
    return wanted;
}

// config_setting_lookup_string fails both for a missing key and for a non-string value, so a
// number written for a text key silently yields `def`.
std::string get_text(const config_setting_t* s, const char* name, const std::string& def) {
    const char* text = nullptr;
    return config_setting_lookup_string(s, name, &text) ? text : def;
}

// One entry of the "x_boards" list: an extension board or cable end and where it is stacked.
XBoardSpec xboard_spec(const std::string& path, const config_setting_t* x) {
    check_keys(path, x, "an extension board",
               {"motherboard", "site", "connector", "level", "board_type", "vendor", "name", "size",
                "serial", "position", "top_connectors", "millivolt_min", "millivolt_max",
                "millivolt_default", "provides_pvio", "interconnection", "connector_type",
                "cable_end", "cable_ends"});
    XBoardSpec b;
    b.motherboard = static_cast<int>(get_int(x, "motherboard", 1)) - 1;
    // The site is read through get_text, so a non-string site reaches fm_site_index as the default
    // text. Only a non-negative index gets past the check below.
    b.site = fm_site_index(get_text(x, "site", ""));
    if (b.site < 0) fail(path, x, "an extension board needs the site of its module");
    // Fields read with the spec's own value as default change only when their key is written.
    // provides_pvio, interconnection, connector_type, cable_end and cable_ends instead take fixed
    // defaults here: false, false, 0, 0 and 2.
    b.connector = get_text(x, "connector", b.connector);
    b.level = static_cast<int>(get_int(x, "level", b.level));
    b.board_type = static_cast<uint8_t>(get_int(x, "board_type", b.board_type));
    b.vendor = get_text(x, "vendor", b.vendor);
    b.name = get_text(x, "name", b.name);
    b.size = get_text(x, "size", b.size);
    b.serial = get_text(x, "serial", b.serial);
    b.position = get_text(x, "position", b.position);
    // Each element of top_connectors must be a string. config_setting_get_string_elem gives null
    // for any other type, and the error then names the list's line.
    if (const config_setting_t* tops = config_setting_get_member(x, "top_connectors"))
        for (int i = 0; i < config_setting_length(tops); ++i) {
            const char* top = config_setting_get_string_elem(tops, i);
            if (!top) fail(path, tops, "top connectors are names");
            b.top_connectors.push_back(top);
        }
    b.millivolt_min = static_cast<int16_t>(get_int(x, "millivolt_min", b.millivolt_min));
    b.millivolt_max = static_cast<int16_t>(get_int(x, "millivolt_max", b.millivolt_max));
    b.millivolt_default =
        static_cast<int16_t>(get_int(x, "millivolt_default", b.millivolt_default));
    b.provides_pvio = get_flag(x, "provides_pvio", false);
    b.interconnection = get_flag(x, "interconnection", false);
    b.connector_type = static_cast<uint8_t>(get_int(x, "connector_type", 0));
    b.cable_end = static_cast<uint8_t>(get_int(x, "cable_end", 0));
    b.cable_ends = static_cast<uint8_t>(get_int(x, "cable_ends", 2));
    return b;
}

// Two file keys differ from their fields: used_clocks fills `used` and acm_clocks fills `acm`. The
// keys themselves are checked by the caller, load_description.
UserCtrlOptions user_ctrl_options(const config_setting_t* m) {
    UserCtrlOptions o;
    o.revision = static_cast<uint16_t>(get_int(m, "revision", o.revision));
    o.flags = static_cast<uint16_t>(get_int(m, "flags", o.flags));
    o.used = static_cast<uint8_t>(get_int(m, "used_clocks", o.used));
    o.acm = static_cast<uint8_t>(get_int(m, "acm_clocks", o.acm));
    o.acm_outputs = static_cast<uint16_t>(get_int(m, "acm_outputs", o.acm_outputs));
    o.never_locks = static_cast<uint8_t>(get_int(m, "never_locks", o.never_locks));
    return o;
}

// Cable delays and clock knobs of the "system" group.
void clock_options(const std::string& path, const config_setting_t* g, SystemOptions& o) {
    // At most 7 delays are taken, appended to cable_delay_ns in file order.
    if (const config_setting_t* d = config_setting_get_member(g, "cable_delays_ns")) {
        if (config_setting_length(d) > 7) fail(path, d, "at most 7 cable delays");
        for (int i = 0; i < config_setting_length(d); ++i)
            o.cable_delay_ns.push_back(config_setting_get_float_elem(d, i));
    }
    // Each unsettled cable must be numbered 0..6, the same range as the at most seven delays
    // above. A cable listed twice is not rejected.
    if (const config_setting_t* u = config_setting_get_member(g, "unsettled_cables"))
        for (int i = 0; i < config_setting_length(u); ++i) {
            const int link = config_setting_get_int_elem(u, i);
            if (link < 0 || link > 6) fail(path, u, "cables are numbered 0..6");
            o.unsettled_cables.push_back(link);
        }
    o.cable_seed = static_cast<uint32_t>(get_int(g, "cable_seed", o.cable_seed));
    o.never_locks = static_cast<uint8_t>(get_int(g, "never_locks", o.never_locks));
    // What the frequency counters of every board count for clocks 0, 1, ...; 0 is a clock
    // that does not run.
    if (const config_setting_t* f = config_setting_get_member(g, "clock_mhz")) {
        if (config_setting_length(f) > 8) fail(path, f, "at most 8 clock frequencies");
        for (int i = 0; i < config_setting_length(f); ++i) {
            const config_setting_t* e = config_setting_get_elem(f, i);
            // A frequency may be written as a float or as an integer, and both are read as a
            // double.
            const double mhz = config_setting_type(e) == CONFIG_TYPE_FLOAT
                                   ? config_setting_get_float(e)
                                   : static_cast<double>(config_setting_get_int64(e));
            // The upper bound keeps the rounded Hz value within uint32_t: 4000 MHz gives
            // 4000000000.
            if (mhz < 0 || mhz > 4000) fail(path, f, "clock frequencies lie in 0..4000 MHz");
            // Rounds to the nearest Hz, so 125.5 MHz gives 125500000 and 0.0000004 MHz gives 0.
            o.board.clock_hz[i] = static_cast<uint32_t>(mhz * 1e6 + 0.5);
            // Only an exact 0 switches a clock off. A nonzero entry leaves clock_run as it was,
            // and entries past the end of the list keep their defaults.
            if (mhz == 0) o.board.clock_run[i] = ClockRun::off;
        }
    }
}

// The entries of list `key` of the "system" group, each read by `parse` and placed on one of
// the `motherboards`.
template <typename Entry>
void placed_list(const std::string& path, const config_setting_t* g, const char* key,
                 const std::string& what, int motherboards,
                 Entry (*parse)(const std::string&, const config_setting_t*),
                 std::vector<Entry>& out) {
    const config_setting_t* list = config_setting_get_member(g, key);
    // An absent key adds nothing. A value that is not a ( ) list, such as a group or a [ ] array,
    // fails instead.
    if (!list) return;
    if (!config_setting_is_list(list))
        fail(path, list, "'" + std::string(key) + "' must be a list");
    for (int i = 0; i < config_setting_length(list); ++i) {
        // `parse` checks the entry's own keys. The 0-based motherboard index it returns is checked
        // here: with motherboards = 2, the file values 1 and 2 pass, while 3 gives index 2 and
        // fails with the line of the list, not of the entry.
        Entry entry = parse(path, config_setting_get_elem(list, i));
        if (entry.motherboard < 0 || entry.motherboard >= motherboards)
            fail(path, list, what + " on a motherboard that does not exist");
        // Entries are kept in file order.
        out.push_back(entry);
    }
}

// The "system" group: a whole system built like the program's built-in one.
SystemOptions system_options(const std::string& path, const config_setting_t* g) {
    check_keys(
        path, g, "system",
        {"motherboards", "variant", "firmware", "hw_rev", "ctrl_rev", "clk_rev", "lock",
         "user_design", "user", "fpga_modules", "cable_delays_ns", "cable_seed", "unsettled_cables",
         "never_locks", "x_boards", "clock_mhz", "status_motion", "status_seed"});
    SystemOptions o;
    // Defaults to one motherboard when absent. Any value outside 1..8 fails before the lists below
    // are checked against it.
    long long boards = get_int(g, "motherboards", 1);
    if (boards < 1 || boards > 8) fail(path, g, "motherboards must be 1..8");
    o.motherboards = static_cast<int>(boards);
    const char* text = nullptr;
    // Without "variant", the board keeps the variant SystemOptions gives it.
    if (config_setting_lookup_string(g, "variant", &text)) {
        const std::string v = text;
        if (v == "general")
            o.board.variant = MbVariant::general;
        else if (v == "slt1")
            o.board.variant = MbVariant::slt1;
        else if (v == "slt4-r3")
            o.board.variant = MbVariant::slt4_r3;
        else
            fail(path, g, "variant must be general, slt1 or slt4-r3");
    }
    if (config_setting_lookup_string(g, "firmware", &text)) o.firmware_revision = text;
    o.board.hw_rev = static_cast<int32_t>(get_int(g, "hw_rev", o.board.hw_rev));
    o.board.ctrl_rev = static_cast<uint32_t>(get_int(g, "ctrl_rev", o.board.ctrl_rev));
    o.board.clk_rev = static_cast<uint32_t>(get_int(g, "clk_rev", o.board.clk_rev));
    // lock and user_design are on unless the file turns them off.
    o.lock = get_flag(g, "lock", true);
    o.user_design = get_flag(g, "user_design", true);
    if (const config_setting_t* user = config_setting_get_member(g, "user")) {
        // `known` is empty, so only the shared user-design keys may appear in "system.user".
        check_keys(path, user, "system.user", {}, kUserDesignKeys);
        o.user = user_design_options(user);
    }
    // Both lists are read after o.motherboards is set, because placed_list checks each entry's
    // index against it.
    placed_list(path, g, "fpga_modules", "an FPGA module", o.motherboards, fpga_module_spec,
                o.fpga_modules);
    placed_list(path, g, "x_boards", "an extension board", o.motherboards, xboard_spec, o.x_boards);
    clock_options(path, g, o);
    o.status_motion = get_flag(g, "status_motion", false);
    o.status_seed = static_cast<uint32_t>(get_int(g, "status_seed", o.status_seed));
    return o;
}

void read_file(Config& c, const std::string& path) {
    // On a parse error, the file and line come from libconfig itself, which can name an included
    // file instead of `path`. `path` is used only when libconfig gives no file name.
    if (!config_read_file(&c.cfg, path.c_str())) {
        const char* file = config_error_file(&c.cfg);
        throw std::runtime_error((file ? std::string(file) : path) + ":" +
                                 std::to_string(config_error_line(&c.cfg)) + ": " +
                                 config_error_text(&c.cfg));
    }
    // Only "system" and "modules" may appear at the root, so a misspelt top-level key fails.
    check_keys(path, config_root_setting(&c.cfg), "the file", {"system", "modules"});
}

}  // namespace

SystemOptions load_system_options(const std::string& path) {
    Config c;
    read_file(c, path);
    // A "modules" list has no place in SystemOptions, so the file is rejected. A file without
    // "system" yields default SystemOptions.
    if (const config_setting_t* list = config_lookup(&c.cfg, "modules"))
        fail(path, list, "only a system group can go with a system configuration");
    const config_setting_t* system = config_lookup(&c.cfg, "system");
    return system ? system_options(path, system) : SystemOptions{};
}

Tree load_description(const std::string& path) {
    Config c;
    read_file(c, path);
    Tree tree;
    // The system, if any, is built into the tree first. Modules are added after it, in file order.
    if (const config_setting_t* system = config_lookup(&c.cfg, "system"))
        build_system(tree, system_options(path, system));
    const config_setting_t* list = config_lookup(&c.cfg, "modules");
    if (!list) return tree;  // a root router and nothing else
    if (!config_setting_is_list(list)) fail(path, list, "'modules' must be a list of groups");
    for (int i = 0; i < config_setting_length(list); ++i) {
        const config_setting_t* m = config_setting_get_elem(list, i);
        if (!config_setting_is_group(m)) fail(path, m, "each module must be a group { ... }");
        const char* addr_text = "";
        const char* type = nullptr;
        // "address" is optional and keeps its initial text when absent, while "type" is required.
        config_setting_lookup_string(m, "address", &addr_text);
        if (!config_setting_lookup_string(m, "type", &type)) fail(path, m, "module without type");
        // A std::invalid_argument thrown while building this module becomes a located error with
        // the module's line. The runtime_error from fail is not an invalid_argument, so it passes
        // through this catch unchanged.
        try {
            Addr addr = addr_from_string(addr_text);
            bool has_id = false;
            const std::string t = type;
            if (t == "router") {
                check_keys(path, m, "a router", {"address", "type", "id", "ports"});
                // A router has 8 ports by default and the id kRouterId.
                long long ports = get_int(m, "ports", 8);
                long long id = get_int(m, "id", kRouterId, &has_id);
                tree.add_router(addr, static_cast<unsigned>(ports), static_cast<uint32_t>(id));
            } else if (t == "regif") {
                check_keys(path, m, "a regif",
                           {"address", "type", "id", "width", "count", "values"});
                // A regif defaults to a width of 64 and a count of 0x10000.
                long long width = get_int(m, "width", 64);
                long long count = get_int(m, "count", 0x10000);
                long long id = get_int(m, "id", kRegifId, &has_id);
                tree.add_regif(addr, static_cast<unsigned>(width), static_cast<uint32_t>(count),
                               static_cast<uint32_t>(id));
                // Values are set after add_regif, so the regif already sits at `addr`. Each entry
                // needs both reg and value, and the found flags let an explicit 0 count as
                // written.
                if (const config_setting_t* vals = config_setting_get_member(m, "values")) {
                    for (int k = 0; k < config_setting_length(vals); ++k) {
                        const config_setting_t* v = config_setting_get_elem(vals, k);
                        check_keys(path, v, "values", {"reg", "value"});
                        bool has_reg = false, has_val = false;
                        long long reg = get_int(v, "reg", 0, &has_reg);
                        long long val = get_int(v, "value", 0, &has_val);
                        if (!has_reg || !has_val) fail(path, v, "values need reg and value");
                        tree.set_regif_value(addr, static_cast<uint32_t>(reg),
                                             static_cast<uint64_t>(val));
                    }
                }
            } else if (t == "user_design") {
                // Only address and type plus the shared user-design keys are allowed, matching
                // what "system.user" accepts.
                check_keys(path, m, "a user_design", {"address", "type"}, kUserDesignKeys);
                tree.add(addr, std::make_unique<UserDesign>(user_design_options(m)));
            } else if (t == "vextrel_ctrl") {
                check_keys(path, m, "a vextrel_ctrl",
                           {"address", "type", "revision", "flags", "used_clocks", "acm_clocks",
                            "acm_outputs", "never_locks"});
                tree.add(addr, std::make_unique<UserCtrl>(user_ctrl_options(m)));
            } else {
                // An unknown type fails with a runtime_error, which the invalid_argument handler
                // below does not catch.
                fail(path, m, "unknown module type '" + t + "'");
            }
        } catch (const std::invalid_argument& e) {
            fail(path, m, e.what());
        }
    }
    return tree;
}

}  // namespace vemu
