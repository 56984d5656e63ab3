// The configuration interfaces of the Intel modules, reachable only while the links are
// switched to them, and the site's SelectMAP interface that loads their FM controller.
#include "emu/fpga_module.h"
#include "emu/motherboard.h"

namespace vemu {
namespace {

// These tables are indexed by site & 3. They give the first and second configuration ports and the
// expansion bit of each site.
constexpr uint8_t kFirstPort[4] = {1, 3, 2, 4};
constexpr uint8_t kSecondPort[4] = {15, 17, 16, 18};
constexpr uint16_t kExpandingBit[4] = {0x1, 0x4, 0x2, 0x8};
// Index into the board's written control words; bit s of that word switches site s's links to the
// configuration interfaces.
constexpr uint32_t kUserLinks = 13;

// Calls `done` once for each configuration that `port` completes (DONE shown after a pulse).
std::function<void()> on_each_configuration(std::shared_ptr<ConfigPortState> port,
                                            std::function<void()> done) {
    // seen lives behind a shared_ptr, so every copy of the returned function shares one count of
    // handled pulses.
    auto seen = std::make_shared<unsigned>(0);
    return [port, done, seen] {
        unsigned pulse = 0;
        {
            std::lock_guard lock(port->mu);
            if (port->phase != ConfigPortState::Phase::configured) return;
            pulse = port->pulses;
        }
        // done runs only for a new pulse while the port is configured. With pulses at 1 and seen
        // at 0 it fires once, and later calls with pulses still at 1 do nothing.
        if (pulse == *seen) return;
        *seen = pulse;
        done();
    };
}

// The SelectMAP interface of a site whose module's FM controller it loads.
class ControllerSelectMap : public Module {
  public:
    explicit ControllerSelectMap(std::shared_ptr<I2cFmController> controller)
        : Module(kTypeSelectMap, kSelectMapId),
          after_(
              on_each_configuration(port_.state(), [controller] { controller->load_design(); })) {}
    std::unique_ptr<Module> clone() const override {
        return std::make_unique<ControllerSelectMap>(*this);
    }
    Outcome handle(const Message& in, std::vector<Message>& replies) override {
        const Outcome o = port_.handle(in, replies);
        // Runs after every message, so a configuration that completes with this message loads the
        // controller's design at once.
        after_();
        return o;
    }
    std::shared_ptr<ConfigPortState> state() const { return port_.state(); }

  private:
    SelectMapPort port_;
    std::function<void()> after_;
};

// The module has closed its own link: expander 0x22 bit 12 low, or controller register 4 at 254.
std::function<bool()> module_link_closed(const FpgaModule& module) {
    // at() throws when the module lacks the device at 0x28 (kappa) or 0x22 (others).
    if (module.family == "kappa") {
        auto controller = module.registers.at(0x28);
        return [controller] { return controller->bytes()[4] == 254; };
    }
    auto expander = module.expanders.at(0x22);
    return [expander] { return (expander->outputs() & 0x1000) == 0; };
}

}  // namespace

SiteConfigIf::SiteConfigIf(std::function<bool()> reachable, FpgaConfIf port,
                           std::function<void()> after)
    : Module(kTypeFpgaConfIf, kFpgaConfIfId),
      reachable_(std::move(reachable)),
      port_(std::move(port)),
      after_(std::move(after)) {}

Outcome SiteConfigIf::handle(const Message& in, std::vector<Message>& replies) {
    // While unreachable it answers no_module and leaves the port untouched.
    if (!reachable_()) return Outcome::no_module;
    const Outcome o = port_.handle(in, replies);
    if (after_) after_();
    return o;
}

void add_fpga_module_ports(Tree& tree, int index, int site, FpgaModule& module,
                           std::shared_ptr<MotherboardState> board) {
    // Only zeta, iota and kappa modules get these ports.
    if (module.family != "zeta" && module.family != "iota" && module.family != "kappa") return;
    const int s = site & 3;
    auto closed = module_link_closed(module);
    auto switched = [board, s, closed] {
        // Both conditions must hold: the board has switched the site's links and the module has
        // closed its own link.
        return ((board->ctrl_written[kUserLinks] >> s) & 1) != 0 && closed();
    };
    auto controller = module.controller;
    const auto configured = [controller](std::shared_ptr<ConfigPortState> port, uint8_t fpga) {
        return on_each_configuration(port, [controller, fpga] {
            // With no controller the callback still tracks pulses but does nothing.
            if (controller) controller->user_fpga_configured(fpga);
        });
    };
    // The SelectMAP port exists only for modules with a controller, and never on the slt4_r3
    // variant.
    if (controller && board->options.variant != MbVariant::slt4_r3) {
        auto smap = std::make_unique<ControllerSelectMap>(controller);
        module.controller_port = smap->state();
        tree.add(mb_addr(index, kSiteSelectMapPort[s]), std::move(smap));
    }
    FpgaConfIf first;
    // config_ports holds the first port's state first, then the second's for kappa.
    module.config_ports.push_back(first.state());
    tree.add(mb_addr(index, kFirstPort[s]),
             std::make_unique<SiteConfigIf>(switched, first, configured(first.state(), 0)));
    if (module.family != "kappa") return;
    auto expanded = [board, s, switched] {
        const uint16_t bit = kExpandingBit[s];
        // The second port also needs the site's expansion bit in control word 10 or 15. For site 1
        // that bit is 0x4.
        return switched() && ((board->ctrl_written[10] & bit) || (board->ctrl_written[15] & bit));
    };
    FpgaConfIf second;
    module.config_ports.push_back(second.state());
    tree.add(mb_addr(index, kSecondPort[s]),
             std::make_unique<SiteConfigIf>(expanded, second, configured(second.state(), 1)));
}

}  // namespace vemu
