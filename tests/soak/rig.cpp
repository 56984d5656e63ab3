// Building, opening, closing and reopening one emulated system.
#include "rig.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "emu/mgmt_firmware.h"
#include "quelt/domain.h"
#include "quelt/identify.h"
#include "quelt/status.h"
#include "vextrel/errors.h"
#include "vextrel/system.h"

namespace soak {
namespace {

// Builds the system into the tree and writes its parts through `parts`, then attaches the mailbox
// to board 0's firmware, plus the AXI master and the upstream interface. Each model's state
// pointer is stored in the rig before the model is moved into the tree, because the unique_ptr is
// empty after the move.
vemu::Tree tree_for(Rig& rig, vemu::System& parts) {
    vemu::Tree tree;
    parts = vemu::build_system(tree);
    rig.mailbox = vemu::add_mgmt_mailbox(tree, 0, parts.boards[0]->firmware);
    auto axi = std::make_unique<vemu::AxiMaster>();
    rig.axi = axi->state();
    tree.add(kAxiAddr, std::move(axi));
    auto up = std::make_unique<vemu::UpstreamIf>(3);
    rig.upstream = up->state();
    tree.add(kUpstreamAddr, std::move(up));
    return tree;
}

// Element 0 of the address array holds the number of levels and the levels follow it, so {1, 2}
// becomes {2, 1, 2, ...}. Any status from the identify call other than OK gives nullptr.
quelt_module* module_at(vextrel_handle* system, const vemu::Addr& where) {
    quelt_addr_t addr[QUELT_ADDR_SIZE] = {static_cast<quelt_addr_t>(where.size())};
    for (size_t i = 0; i < where.size(); ++i) addr[i + 1] = where[i];
    quelt_module* m = nullptr;
    if (quelt_identify_by_address(system->domain, addr, &m) != E_QUELT_OK) return nullptr;
    return m;
}

// A reopen goes through the whole open sequence, whose exchanges each wait up to 10 s.
constexpr int64_t kReopenBoundMs = 90000;

}  // namespace

// Called from emu's initializer, before the constructor body runs.
vemu::Tree Rig::build_tree(Rig& rig) {
    return tree_for(rig, rig.parts);
}

Rig::Rig(int i) : index(i), emu(build_tree(*this)) {
    emu.keep_raw_words(0);  // a long soak must not grow the emulator's record
    // Port 0 lets the emulator choose a free port; the configuration text below points the host's
    // tcp backend at the port it returns.
    uint16_t port = emu.start_tcp(0, "127.0.0.1");
    config_init(&config_);
    std::string text = "backend = \"tcp\"; backends = { tcp = { ipaddr = \"127.0.0.1\"; port = " +
                       std::to_string(port) + "; }; };";
    if (config_read_string(&config_, text.c_str()) != CONFIG_TRUE)
        throw std::runtime_error("soak configuration does not parse");
}

// The host handle is closed while the emulator still answers, and the configuration is destroyed
// only after both.
Rig::~Rig() {
    close();
    emu.stop();
    config_destroy(&config_);
}

// The scan must come first, because the lookups only find modules it has identified. A missing
// module, or an axim that does not open, leaves a partial state that open() hands to close().
int32_t Rig::find_modules() {
    int32_t s = quelt_identify_scan(system->domain);
    if (s != E_QUELT_OK) return s;
    user = module_at(system, kUserAddr);
    upstream_module = module_at(system, kUpstreamAddr);
    quelt_module* axi_module = module_at(system, kAxiAddr);
    if (user == nullptr || upstream_module == nullptr || axi_module == nullptr)
        return E_QUELT_MODULE_INVALID;
    axim = axim_open(axi_module);
    return axim != nullptr ? E_QUELT_OK : E_QUELT_MODULE_INVALID;
}

// broken_ is cleared only when the open and the module search both succeed; any failure closes
// everything again.
int32_t Rig::open() {
    int32_t s = vextrel_open_by_config_handle(&system, &config_);
    if (s == E_VEXTREL_OK) s = find_modules();
    if (s != E_VEXTREL_OK)
        close();
    else
        broken_ = false;
    return s;
}

// The module handles are cleared even when no system is open. A handle that fails both closes is
// set to null, so the next open() starts from nothing.
bool Rig::close() {
    axim_close(axim);
    axim = nullptr;
    user = upstream_module = nullptr;
    if (system == nullptr) return true;
    if (vextrel_close(&system) == E_VEXTREL_OK) return true;
    // A second try, as the close's contract allows; then the handle is given up.
    if (vextrel_close(&system) == E_VEXTREL_OK) return true;
    ++close_failures;
    system = nullptr;
    return false;
}

// The exclusive lock waits until every operation holding the gate shared has ended. When another
// thread has already reopened the system, the loop makes no try and the call returns true.
bool Rig::recover(Watchdog::Slot& slot) {
    std::unique_lock<std::shared_mutex> lock(gate);
    for (int attempt = 0; attempt < 5 && (broken_ || system == nullptr); ++attempt) {
        Guard guard(slot, "close and reopen of the system", kReopenBoundMs);
        close();
        ++reopens;
        if (open() == E_VEXTREL_OK) return true;
    }
    return !broken_ && system != nullptr;
}

// Each model's record is cleared under that model's own mutex; the gate is not needed.
void Rig::forget_records() {
    emu.clear_received();
    parts.boards[0]->firmware->clear_requests();
    {
        std::lock_guard<std::mutex> lock(mailbox->mu);
        mailbox->from_host.clear();
    }
    {
        std::lock_guard<std::mutex> lock(upstream->mu);
        upstream->credit_messages.clear();
        upstream->control_words.clear();
    }
    std::lock_guard<std::mutex> lock(parts.lock->mu);
    parts.lock->requested_timeouts.clear();
}

// Only ever raises `survived`. A failed compare-exchange reloads cur and tries again. With
// survived at 7, a call with 5 changes nothing and a call with 9 sets 9.
void Rig::note_survived(uint64_t faults_at_start) {
    uint64_t cur = survived.load();
    while (cur < faults_at_start && !survived.compare_exchange_weak(cur, faults_at_start)) {
    }
}

}  // namespace soak
