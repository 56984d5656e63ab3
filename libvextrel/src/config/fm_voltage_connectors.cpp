// Which module connectors carry an I/O voltage, by family bit of the module products.
#include "vextrel/connectors.h"
#include "vextrel/fm_connectors.h"

namespace {

// Every walk over this table stops at the final row with a null name. Each row holds a name, a
// connector code, a bit set of module families and a last field that the look-up below does not
// read.
constexpr vextrel_fm_voltage_connector kConnectors[] = {
    {"ta0", 0x41040000, 0xC00, 0},
    {"ta1", 0x00, 0x1EBF, 0},
    {"ta2", 0x01, 0x1FFF, 0},
    {"tab0", 0x5C040000, 0x400, 0},
    {"tb0", 0x42040000, 0xC00, 0},
    {"tb1", 0x02, 0x1EFB, 0},
    {"tb2", 0x03, 0x1FFB, 0},
    {"ba0", 0x01040000, 0xC00, 0},
    {"ba1", 0x10, 0xDAB, 0},
    {"ba2", 0x11, 0xCAB, 0},
    {"bab0", 0x1C040000, 0x400, 0},
    {"bb0", 0x02040000, 0xC00, 0},
    {"bb1", 0x12, 0xFFB, 0},
    {"bb2", 0x13, 0xFFB, 0},
    {"ta1v1", 0x23, 0xC08, 0},
    {"ta2v1", 0x24, 0xC08, 0},
    {"tb1v2", 0x42250000, 0x100, 1},
    {"td1v2", 0x44250000, 0x100, 1},
    {"tf1v2", 0x46250000, 0x100, 1},
    {"th1v2", 0x48250000, 0x100, 1},
    {nullptr, 0, 0, 0},
};

}  // namespace

extern "C" {

const vextrel_fm_voltage_connector* vextrel_fm_voltage_connector_rows(void) {
    return kConnectors;
}

// Returns 0 when the code has no relative form or no row matches. Otherwise it returns 1 only if
// the first row with that code shares at least one bit with families.
int32_t vextrel_fm_has_connector(int32_t families, int32_t code) {
    const int32_t own = con_site_relative(code);
    // A negative result from con_site_relative means the connector has no entry here.
    if (own < 0) return 0;
    for (const vextrel_fm_voltage_connector* c = kConnectors; c->name; ++c) {
        if (c->code == own) return (c->families & families) != 0 ? 1 : 0;
    }
    return 0;
}
}
