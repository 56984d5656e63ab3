/*
 * Draws random emulated layouts and turns them into the report's name and the configuration text.
 * random_layout fills the modules board by board, and layout_name and layout_config walk them in
 * that same order, so module i of the layout pairs with bitstreams[i] given to layout_config.
 * site_name maps a site index 0..3 to its classic or SLT4-R3 name for both outputs. module_keys
 * adds a voltage key for each connector whose family bits overlap the module's family.
 */
#include "up_layout.h"

#include <algorithm>

#include "emu/fpga_module.h"
#include "vextrel/constants.h"

namespace soak {
namespace {

// A product of each family whose modules load their bitstream through the site's SelectMAP
// interface and have no connectors beyond the eight the emulated modules describe.
const char* const kProducts[] = {"FM-A1", "FM-B1", "FM-E3", "FM-I1", "FM-M1"};
// random_layout picks one of these three with equal weight from rng() modulo the count.
const vemu::MbVariant kVariants[] = {vemu::MbVariant::general, vemu::MbVariant::slt1,
                                     vemu::MbVariant::slt4_r3};

// The board type the configuration names for each variant.
const char* config_type(vemu::MbVariant v) {
    // Only general and slt1 are tested, so any other variant gets the SLT4-R3 type.
    return v == vemu::MbVariant::general ? "SLT4-R1"
           : v == vemu::MbVariant::slt1  ? "SLT1-R1"
                                         : "SLT4-R3";
}

// The I/O voltage keys the configuration must give, with the family bits of the modules that
// have the connector; the emulated modules describe these eight connectors only.
struct Connector {
    const char* name;
    // Bit mask tested with & against a module's family; one shared bit is enough to emit the
    // connector's key.
    int32_t families;
};
constexpr Connector kConnectors[] = {{"ta1", 0x1EBF}, {"ta2", 0x1FFF}, {"tb1", 0x1EFB},
                                     {"tb2", 0x1FFB}, {"ba1", 0xDAB},  {"ba2", 0xCAB},
                                     {"bb1", 0xFFB},  {"bb2", 0xFFB}};

// Every connector of the module takes the voltage the bring-up determines.
std::string module_keys(const std::string& product) {
    const int32_t family = fm_family_from_name(product.c_str());
    std::string text = "speed_grade = 2; ";
    // Keys come out in kConnectors order, one per connector whose bits overlap the module's
    // family.
    for (const Connector& c : kConnectors)
        if (c.families & family) text += std::string("v_io_") + c.name + " = \"AUTO\"; ";
    return text;
}

const char* variant_name(vemu::MbVariant v) {
    return v == vemu::MbVariant::general ? "general"
           : v == vemu::MbVariant::slt1  ? "SLT1"
                                         : "SLT4-R3";
}

// 125 MHz * 8 / 10.
constexpr const char* kClock =
    "clock_configuration = { clk_1 = { source = \"125MHz\"; multiply = 8; divide = 10; }; }; ";

}  // namespace

Layout random_layout(std::mt19937_64& rng, int max_boards) {
    Layout l;
    l.variant = kVariants[rng() % std::size(kVariants)];
    // Boards fall in 1..max_boards, so max_boards must be at least 1: with max_boards 8 and rng()
    // % 8 giving 3, the layout has 4 boards.
    l.boards = 1 + static_cast<int>(rng() % static_cast<uint64_t>(max_boards));
    l.clock = l.variant != vemu::MbVariant::slt1;
    // SLT1 boards have one site; the others have four.
    const int sites = l.variant == vemu::MbVariant::slt1 ? 1 : 4;
    for (int b = 0; b < l.boards; ++b) {
        std::vector<int> free = {0, 1, 2, 3};
        // On SLT1 this cuts the list to {0}, so its only module always sits in site 0.
        free.resize(static_cast<size_t>(sites));
        // Shuffling before taking the first `count` entries keeps the sites on one board distinct.
        std::shuffle(free.begin(), free.end(), rng);
        // One or two modules, capped by the number of sites: on four sites with rng() % 2 giving
        // 1, free[0] and free[1] are both used; SLT1 always gets exactly one.
        const size_t count = std::min<size_t>(free.size(), 1 + rng() % 2);
        for (size_t i = 0; i < count; ++i) {
            // Pushed in board order, so the modules come grouped by ascending board.
            l.modules.push_back({b, free[i], kProducts[rng() % std::size(kProducts)]});
        }
    }
    return l;
}

std::string layout_name(const Layout& layout) {
    std::string text =
        std::string(variant_name(layout.variant)) + " x" + std::to_string(layout.boards) + ":";
    for (const ModulePlace& m : layout.modules)
        text += " " + vemu::fm_family_of_product(m.product) + "@" + std::to_string(m.board + 1) +
                "." + site_name(layout, m.site);
    return text;
}

std::string site_name(const Layout& layout, int site) {
    static const char* const kClassic[] = {"ta1", "tc1", "ta3", "tc3"};
    static const char* const kR3[] = {"fa1", "fb1", "fa2", "fb2"};
    // site & 3 keeps the index inside the four-entry tables.
    return (layout.variant == vemu::MbVariant::slt4_r3 ? kR3 : kClassic)[site & 3];
}

std::string layout_config(const Layout& layout, const std::vector<std::string>& bitstreams) {
    std::string text =
        "system_configuration = { sysconfig_match = \"EXACT\"; fpga_speedgrade_match = "
        "\"FIT\"; ";
    for (int b = 0; b < layout.boards; ++b) {
        text += "motherboard_" + std::to_string(b + 1) + " = { type = \"" +
                config_type(layout.variant) + "\"; ";
        // Scans every module for each board but keeps the layout's index i, so bitstreams must
        // hold at least modules.size() names and bitstreams[i] goes with module i.
        for (size_t i = 0; i < layout.modules.size(); ++i) {
            const ModulePlace& m = layout.modules[i];
            if (m.board != b) continue;
            text += "fpga_module_" + site_name(layout, m.site) + " = { type = \"" + m.product +
                    "\"; " + module_keys(m.product);
            text += "bitstream = \"" + bitstreams[i] + "\"; ";
            text += "}; ";
        }
        // The clock block follows the board's modules inside the motherboard block.
        if (layout.clock) text += kClock;
        text += "}; ";
    }
    // Closes the system_configuration block opened at the top.
    return text + "};\n";
}

}  // namespace soak
