// The communication FPGAs of an SLT4-R3 motherboard's four module sites. Each site's SelectMAP
// port (5..8) reaches either the communication FPGA's own configuration port or, once that FPGA is
// loaded, the SelectMAP interface of the module's user FPGA behind it. Bit k of the controller's
// register 4 selects the user FPGA at port 5 + k; register 5 shows which communication FPGAs are
// loaded. A selected port whose communication FPGA is not loaded reaches nothing: the router
// reports it absent.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include "emu/config_models.h"
#include "emu/models.h"
#include "emu/tree.h"

namespace vemu {

// Shared by the controller FPGA, the site models and the test.
class CommFpgaSites {
  public:
    static constexpr uint32_t kUserSelectMapId = 0x00000203;
    static constexpr uint8_t kFirstPort = 5;
    CommFpgaSites();

    // Controller register 4 (read, write) and register 5 (read).
    uint16_t selectmap_switch();
    void set_selectmap_switch(uint16_t value);
    uint16_t programmed();
    // Knob: the user FPGA behind site k never answers, even when loaded and selected.
    void set_user_missing(unsigned site, bool missing);

    // The model that port 5 + site currently reaches, or null.
    Module* reached(unsigned site);
    // Configuration ports of the communication FPGAs and of the user FPGAs, per site.
    std::shared_ptr<ConfigPortState> comm(unsigned site) { return comm_[site & 3].state(); }
    std::shared_ptr<ConfigPortState> user(unsigned site) { return user_[site & 3].state(); }
    // Every value written to register 4, in order.
    std::vector<uint16_t> switch_writes();

  private:
    bool loaded(unsigned site);  // lock held
    std::mutex mu_;
    uint16_t switch_ = 0;
    std::vector<uint16_t> writes_;
    std::array<bool, 4> user_missing_{};
    std::array<SelectMapPort, 4> comm_;
    std::array<SelectMapPort, 4> user_;
};

// The SelectMAP port of one site: hands each message to what the port currently reaches.
class CommFpgaSite : public Module {
  public:
    CommFpgaSite(std::shared_ptr<CommFpgaSites> sites, unsigned site);
    std::unique_ptr<Module> clone() const override { return std::make_unique<CommFpgaSite>(*this); }
    Outcome handle(const Message& in, std::vector<Message>& replies) override;
    bool present() const;

  private:
    std::shared_ptr<CommFpgaSites> sites_;
    unsigned site_;
};

// Puts the four site ports of motherboard `index` into `tree` and returns their shared state.
std::shared_ptr<CommFpgaSites> add_comm_fpga_sites(Tree& tree, int index);

}  // namespace vemu
