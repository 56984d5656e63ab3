// The configuration interfaces of the Intel modules, reachable only while the links are
// switched to them.
#include "emu/fpga_module.h"
#include "emu/motherboard.h"

namespace vemu {
namespace {

constexpr uint8_t kFirstPort[4] = {1, 3, 2, 4};
constexpr uint8_t kSecondPort[4] = {15, 17, 16, 18};
constexpr uint16_t kExpandingBit[4] = {0x1, 0x4, 0x2, 0x8};
constexpr uint32_t kUserLinks = 13;

// The module has closed its own link: expander 0x22 bit 12 low, or controller register 4 at 254.
std::function<bool()> module_link_closed(const FpgaModule& module) {
    if (module.family == "kappa") {
        auto controller = module.registers.at(0x28);
        return [controller] { return controller->bytes()[4] == 254; };
    }
    auto expander = module.expanders.at(0x22);
    return [expander] { return (expander->outputs() & 0x1000) == 0; };
}

}  // namespace

SiteConfigIf::SiteConfigIf(std::function<bool()> reachable, FpgaConfIf port)
    : Module(kTypeFpgaConfIf, kFpgaConfIfId),
      reachable_(std::move(reachable)),
      port_(std::move(port)) {}

Outcome SiteConfigIf::handle(const Message& in, std::vector<Message>& replies) {
    return reachable_() ? port_.handle(in, replies) : Outcome::no_module;
}

void add_fpga_module_ports(Tree& tree, int index, int site, FpgaModule& module,
                           std::shared_ptr<MotherboardState> board) {
    if (module.family != "zeta" && module.family != "iota" && module.family != "kappa") return;
    const int s = site & 3;
    auto closed = module_link_closed(module);
    auto switched = [board, s, closed] {
        return ((board->ctrl_written[kUserLinks] >> s) & 1) != 0 && closed();
    };
    FpgaConfIf first;
    module.config_ports.push_back(first.state());
    tree.add(mb_addr(index, kFirstPort[s]), std::make_unique<SiteConfigIf>(switched, first));
    if (module.family != "kappa") return;
    auto expanded = [board, s, switched] {
        const uint16_t bit = kExpandingBit[s];
        return switched() && ((board->ctrl_written[10] & bit) || (board->ctrl_written[15] & bit));
    };
    FpgaConfIf second;
    module.config_ports.push_back(second.state());
    tree.add(mb_addr(index, kSecondPort[s]), std::make_unique<SiteConfigIf>(expanded, second));
}

}  // namespace vemu
