/*
 * Builds one emulated system for a layout, serves it over TCP on loopback, and checks its state
 * after bring-up and power-down. The constructor first builds the emulated parts and their tree,
 * then starts the TCP server, generates one distinct bitstream file per module and writes a
 * configuration naming the port and those files. open and close wrap the library handle on that
 * configuration. check_up and check_down read the board firmware, power, clocks and configuration
 * ports held in `parts`, and config_port maps a module index to the port state that received its
 * bytes.
 */
#include "up_rig.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "emu/clock_models.h"
#include "emu/comm_fpga.h"
#include "vextrel/errors.h"
#include "vextrel/system.h"

namespace soak {
namespace {

// Two configuration-data messages and a short last one: a lost message shows in the middle.
constexpr size_t kBitstreamBytes = 530000;

// Index of a site's SelectMAP port among its board's ports (TA1, TA3, TC1, TC3 at 5..8).
constexpr int kPortOfSite[] = {0, 2, 1, 3};

std::vector<uint8_t> padded(std::vector<uint8_t> bytes) {
    // Rounds the length up to a whole number of 8-byte words, filling with zeros: 530001 bytes
    // become 530008, the form check_module compares against the port's data.
    bytes.resize((bytes.size() + 7) / 8 * 8, 0);
    return bytes;
}

std::string fresh_path() {
    // The process id plus a per-process counter give every rig its own configuration path, across
    // threads and across concurrent soak processes.
    static std::atomic<unsigned> counter{0};
    return (std::filesystem::temp_directory_path() /
            ("vextrel_up_soak_" + std::to_string(getpid()) + "_" + std::to_string(counter++) +
             ".cfg"))
        .string();
}

}  // namespace

vemu::Tree UpRig::build(const Layout& layout, vemu::System& parts) {
    vemu::SystemOptions o;
    o.motherboards = layout.boards;
    o.board.variant = layout.variant;
    for (const ModulePlace& m : layout.modules)
        o.fpga_modules.push_back({m.board, m.site, m.product, {}});
    vemu::Tree tree;
    parts = vemu::build_system(tree, o);
    return tree;
}

// Relies on the declaration order layout, parts, emu: parts already exists when build assigns it,
// and layout is set before build reads it.
UpRig::UpRig(const Layout& l, uint32_t seed) : layout(l), emu(build(layout, parts)) {
    emu.keep_raw_words(0);
    const uint16_t port = emu.start_tcp(0, "127.0.0.1");
    std::vector<std::string> names;
    for (size_t i = 0; i < layout.modules.size(); ++i) {
        testsupport::BitstreamSpec wanted;
        // Size and seed both differ per module, so a bitstream delivered to another module's port
        // fails the byte comparison in check_module.
        wanted.size = kBitstreamBytes + i;
        wanted.seed = seed + static_cast<uint32_t>(i);
        bitstreams.push_back(testsupport::make_bitstream(wanted));
        // The temporary files live in files_ for the rig's lifetime, so the names in the
        // configuration stay valid for every open.
        files_.push_back(std::make_unique<testsupport::TempFile>(bitstreams.back(), ".bit"));
        names.emplace_back(files_.back()->path());
    }
    config_path_ = fresh_path();
    // The unnamed stream is flushed and closed at the end of this statement, before any open()
    // reads the file.
    std::ofstream(config_path_) << "backend = \"tcp\";\nbackends = { tcp = { ipaddr = "
                                   "\"127.0.0.1\"; port = "
                                << port << "; }; };\n"
                                << layout_config(layout, names);
}

UpRig::~UpRig() {
    // The handle is closed while the emulator still serves, then the emulator stops and the
    // configuration file is removed.
    close();
    emu.stop();
    std::remove(config_path_.c_str());
}

int32_t UpRig::open() {
    close();
    return vextrel_open(&system, config_path_.c_str());
}

void UpRig::close() {
    // A failed close is tried once more; only when both fail is the handle counted in given_up,
    // and system is cleared in every case so the next open starts afresh.
    if (system != nullptr && vextrel_close(&system) != E_VEXTREL_OK &&
        vextrel_close(&system) != E_VEXTREL_OK)
        ++given_up;
    system = nullptr;
}

std::shared_ptr<vemu::ConfigPortState> UpRig::config_port(size_t i) {
    const ModulePlace& m = layout.modules[i];
    const int k = kPortOfSite[m.site & 3];
    // SLT4-R3 ports come from the board's communication FPGA user ports; the other variants use
    // one flat selectmap list.
    if (layout.variant == vemu::MbVariant::slt4_r3)
        return parts.comm_fpgas[static_cast<size_t>(m.board)]->user(static_cast<unsigned>(k));
    const size_t per_board = layout.variant == vemu::MbVariant::slt1 ? 1 : 4;
    // Flat index board * per_board + k: a general layout's module on board index 1, site 1, uses
    // selectmap[1 * 4 + 2] = selectmap[6].
    return parts.selectmap[static_cast<size_t>(m.board) * per_board + static_cast<size_t>(k)];
}

std::string UpRig::check_module(size_t i) {
    const ModulePlace& m = layout.modules[i];
    const std::string where =
        "module at motherboard_" + std::to_string(m.board + 1) + "." + site_name(layout, m.site);
    // SLT4-R3 boards have no site switches (check_up looks at their 12 V rails).
    if (layout.variant != vemu::MbVariant::slt4_r3 &&
        parts.boards[static_cast<size_t>(m.board)]->power()[static_cast<size_t>(m.site)] == 0)
        return where + ": site not powered";
    auto port = config_port(i);
    // Phase and data are read under the port's mutex so they are seen together.
    std::lock_guard<std::mutex> lock(port->mu);
    if (port->phase != vemu::ConfigPortState::Phase::configured)
        return where + ": FPGA not configured";
    if (port->data != padded(bitstreams[i])) return where + ": FPGA holds other data than its file";
    return "";
}

std::string UpRig::check_up() {
    for (int b = 0; b < layout.boards; ++b) {
        const auto& board = parts.boards[static_cast<size_t>(b)];
        const vemu::MgmtFirmware::Board seen = board->firmware->board();
        if (!seen.p3v3) return "motherboard_" + std::to_string(b + 1) + ": P3V3 off";
        // SLT4-R3 boards feed their sites from the 12 V rails; the others switch each site.
        if (layout.variant == vemu::MbVariant::slt4_r3 &&
            std::none_of(seen.p12v.begin(), seen.p12v.end(), [](auto& r) { return r.second; }))
            return "motherboard_" + std::to_string(b + 1) + ": no 12 V rail on";
        if (layout.clock && !(board->clocks->lock_flags(board->clock_index) & 0x02))
            return "motherboard_" + std::to_string(b + 1) + ": clock 1 not locked";
    }
    // Modules are checked only after every board has passed, and the first failing module's text
    // is returned.
    for (size_t i = 0; i < layout.modules.size(); ++i) {
        std::string wrong = check_module(i);
        if (!wrong.empty()) return wrong;
    }
    return "";
}

std::string UpRig::check_down() {
    for (int b = 0; b < layout.boards; ++b) {
        const auto& board = parts.boards[static_cast<size_t>(b)];
        const std::string name = "motherboard_" + std::to_string(b + 1);
        const vemu::MgmtFirmware::Board seen = board->firmware->board();
        // Each board must have its 3.3 V supply, every 12 V rail and every site's power off; the
        // first one still on is reported.
        if (seen.p3v3) return name + ": P3V3 still on";
        for (const auto& [rail, on] : seen.p12v)
            if (on) return name + ": 12 V rail " + std::to_string(rail) + " still on";
        for (uint16_t p : board->power())
            if (p != 0) return name + ": a module site still powered";
    }
    return "";
}

void UpRig::forget_records() {
    // Clears both the emulator's received messages and every board firmware's request records.
    emu.clear_received();
    for (const auto& board : parts.boards) board->firmware->clear_requests();
}

}  // namespace soak
