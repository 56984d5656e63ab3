// Family delta: the shared layout with a third expander that holds the PVIO run bits; a voltage
// monitor.
#include "power/families/fm_family.h"

namespace fm_power {
namespace {

Family make_delta() {
    Family f = classic_family("delta", "DELTA", 2048);
    f.expanders = {{0x20, 0x00FF, 0x0000}, {0x21, 0xFFFF, 0x0000}, {0x22, 0xFF00, 0x0000}};
    f.pvio = {{kRailTa1, {2, 0x0001}, {2, 0x0010}},
              {kRailTa2, {2, 0x0002}, {2, 0x0020}},
              {kRailTb1, {2, 0x0004}, {2, 0x0040}},
              {kRailTb2, {2, 0x0008}, {2, 0x0080}}};
    f.steps.insert(f.steps.begin() + 2, step(Op::voltage_monitor));
    return f;
}

}  // namespace

const Family& delta_family() {
    static const Family f = make_delta();
    return f;
}

}  // namespace fm_power
