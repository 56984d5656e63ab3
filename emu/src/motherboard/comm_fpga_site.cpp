// Communication FPGAs of SLT4-R3 sites: the SelectMAP switch of the controller decides what each
// site's port reaches.
#include "emu/comm_fpga.h"
#include "emu/motherboard.h"

namespace vemu {

// Four sites, each with a communication FPGA port under the default id and a user FPGA port under
// kUserSelectMapId.
CommFpgaSites::CommFpgaSites()
    : comm_{SelectMapPort(), SelectMapPort(), SelectMapPort(), SelectMapPort()},
      user_{SelectMapPort(kUserSelectMapId), SelectMapPort(kUserSelectMapId),
            SelectMapPort(kUserSelectMapId), SelectMapPort(kUserSelectMapId)} {}

uint16_t CommFpgaSites::selectmap_switch() {
    std::lock_guard lock(mu_);
    return switch_;
}

void CommFpgaSites::set_selectmap_switch(uint16_t value) {
    std::lock_guard lock(mu_);
    switch_ = value;
    // Every write is logged, including repeats, so switch_writes returns the full history.
    writes_.push_back(value);
}

// Locks only that port's own state mutex. Callers pass sites 0 to 3.
bool CommFpgaSites::loaded(unsigned site) {
    auto st = comm_[site].state();
    std::lock_guard lock(st->mu);
    return st->phase == ConfigPortState::Phase::configured;
}

uint16_t CommFpgaSites::programmed() {
    std::lock_guard lock(mu_);
    uint16_t bits = 0;
    for (unsigned k = 0; k < 4; ++k)
        if (loaded(k)) bits = static_cast<uint16_t>(bits | 1u << k);
    return bits;
}

void CommFpgaSites::set_user_missing(unsigned site, bool missing) {
    std::lock_guard lock(mu_);
    user_missing_[site & 3] = missing;
}

// A clear switch bit routes the site to its communication FPGA. A set bit routes it to the user
// FPGA, but only when the communication FPGA is configured and the user FPGA is not marked
// missing; otherwise nothing answers. For example, switch 0x0005 routes sites 0 and 2 to user
// FPGAs.
Module* CommFpgaSites::reached(unsigned site) {
    std::lock_guard lock(mu_);
    if (!(switch_ & (1u << site))) return &comm_[site];
    return loaded(site) && !user_missing_[site] ? &user_[site] : nullptr;
}

std::vector<uint16_t> CommFpgaSites::switch_writes() {
    std::lock_guard lock(mu_);
    return writes_;
}

CommFpgaSite::CommFpgaSite(std::shared_ptr<CommFpgaSites> sites, unsigned site)
    : Module(kTypeSelectMap, kSelectMapId), sites_(std::move(sites)), site_(site & 3) {}

Outcome CommFpgaSite::handle(const Message& in, std::vector<Message>& replies) {
    Module* target = sites_->reached(site_);
    // A site that reaches nothing answers no_module, the same condition present() reports as
    // absent.
    return target ? target->handle(in, replies) : Outcome::no_module;
}

bool CommFpgaSite::present() const {
    return sites_->reached(site_) != nullptr;
}

// Registers four site modules at consecutive ports from kFirstPort, all sharing one switch state.
// That state is returned so the caller can drive the switch.
std::shared_ptr<CommFpgaSites> add_comm_fpga_sites(Tree& tree, int index) {
    auto sites = std::make_shared<CommFpgaSites>();
    for (unsigned k = 0; k < 4; ++k)
        tree.add(mb_addr(index, static_cast<uint8_t>(CommFpgaSites::kFirstPort + k)),
                 std::make_unique<CommFpgaSite>(sites, k));
    return sites;
}

}  // namespace vemu
