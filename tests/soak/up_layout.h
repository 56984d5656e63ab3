// The emulated systems the up/down soak brings up: a chain of motherboards of one variant with
// FPGA modules of several families in their sites, each module with a bitstream of its own, and
// a generated clock on the boards whose variant has clock generators.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "emu/motherboard.h"

namespace soak {

struct ModulePlace {
    int board;  // 0-based
    int site;   // 0..3 (TA1/FA1, TC1/FB1, TA3/FA2, TC3/FB2)
    std::string product;
};

struct Layout {
    vemu::MbVariant variant = vemu::MbVariant::general;
    int boards = 1;  // 1..8
    std::vector<ModulePlace> modules;
    bool clock = false;  // clock 1 generated on every board
};

// A layout drawn from `rng`: any variant the bring-up supports, 1..`max_boards` boards, one or
// two modules a board (one on SLT1), families drawn from the ones the bring-up configures.
Layout random_layout(std::mt19937_64& rng, int max_boards);
// "general x3: alpha@1.ta1 ..." for the report.
std::string layout_name(const Layout& layout);
// The site's name in the configuration ("ta1", or "fa1" on SLT4-R3 boards).
std::string site_name(const Layout& layout, int site);
// The configuration file's text; `bitstreams` holds one file name per module of the layout.
std::string layout_config(const Layout& layout, const std::vector<std::string>& bitstreams);

}  // namespace soak
