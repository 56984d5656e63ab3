// Family gamma: the shared layout with five expanders, the PVIO run bits of supplies 0 and 1 on
// expander 2 and of supplies 2 and 3 on expander 4; a voltage monitor.
#include "power/families/fm_family.h"

namespace fm_power {
namespace {

Family make_gamma() {
    Family f = classic_family("gamma", "GAMMA", 8);
    f.expanders = {{0x20, 0x00FF, 0x0000},
                   {0x21, 0xFFFF, 0x0000},
                   {0x22, 0xFF00, 0x0000},
                   {0x23, 0xFFFF, 0x0000},
                   {0x24, 0xFF00, 0x0000}};
    f.pvio = {{kRailTa1, {2, 0x0001}, {2, 0x0010}},
              {kRailTa2, {2, 0x0002}, {2, 0x0020}},
              {kRailTb1, {4, 0x0001}, {4, 0x0010}},
              {kRailTb2, {4, 0x0002}, {4, 0x0020}}};
    f.steps.insert(f.steps.begin() + 2, step(Op::voltage_monitor));
    return f;
}

}  // namespace

const Family& gamma_family() {
    static const Family f = make_gamma();
    return f;
}

}  // namespace fm_power
