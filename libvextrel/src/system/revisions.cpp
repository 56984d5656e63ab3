// Supported revision lists of the motherboard firmware.
#include "system/revisions.h"

#include <algorithm>
#include <initializer_list>

namespace vextrel {
namespace {
using List = std::initializer_list<uint32_t>;

// The hardware revisions hw_rev_supported accepts; any other value fails the revision check.
constexpr List kHwRevs = {0, 1, 2, 3, 8, 9, 13, 14, 15, 32768, 32769, 32783};
// Controller revisions accepted on an SLT1, compared directly with ctrl_rev.
constexpr List kCtrlSlt1 = {562,  568,  599,  640,  659,  669,  670,  692,  703,  799,  905,
                            907,  908,  909,  911,  912,  1180, 1182, 1185, 1196, 1198, 1232,
                            1240, 1248, 1261, 1308, 1310, 1311, 1334, 1367, 1381, 1392, 1425,
                            1555, 1573, 1688, 1692, 1694, 1700, 1710, 1716, 1746, 1767, 1770,
                            1771, 1787, 1812, 1825, 1981, 1995, 2010, 2066, 2069, 2153, 2330};
// Controller revisions for board types other than SLT1 and SLT4-R3.
constexpr List kCtrlGeneral = {368,  409,  462,  568,  599,  659,  669,  670,  692,  703,  799,
                               908,  909,  911,  912,  1180, 1182, 1185, 1196, 1198, 1232, 1240,
                               1248, 1261, 1308, 1310, 1311, 1334, 1367, 1381, 1392, 1425, 1555,
                               1573, 1688, 1692, 1694, 1700, 1710, 1716, 1746, 1767, 1770, 1771,
                               1787, 1812, 1825, 1995, 2010, 2066, 2069, 2153, 2217, 2330};
// Clock FPGA revisions for those other types; all four clock FPGAs must report the same one of
// these values.
constexpr List kClkGeneral = {368, 409};
// Controller revisions accepted on an SLT4-R3.
constexpr List kCtrlR3 = {1479, 1651, 1688, 1692, 1694, 1700, 1710, 1716, 1746, 1767, 1770, 1771,
                          1787, 1812, 1825, 1887, 1894, 1900, 1902, 1922, 1926, 1931, 1934, 1970,
                          1995, 2010, 2066, 2069, 2153, 2217, 2241, 2250, 2264, 2291, 2314, 2320};
// Clock FPGA revisions accepted on an SLT4-R3; both of its clock FPGAs must report the same one of
// these values.
constexpr List kClkR3 = {1651, 1688, 1692, 1694, 1700, 1710, 1716, 1746, 1767,
                         1770, 1771, 1787, 1812, 1825, 1887, 1894, 1900, 1902,
                         1970, 1995, 2010, 2066, 2069, 2291, 2314};
// Only the low four bits of cpld_rev are compared with this list.
constexpr List kCpldR3 = {0};

bool in(List list, uint32_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// True when one value of the list equals every given revision.
bool all_equal_to_one_of(List list, List revisions) {
    // Needs a non-empty revisions list; the two callers pass two and four values. For example,
    // clocks {368,368,368,368} pass against kClkGeneral, but {368,409,368,368} fail even though
    // each value is listed.
    uint32_t first = *revisions.begin();
    return in(list, first) &&
           std::all_of(revisions.begin(), revisions.end(), [&](uint32_t r) { return r == first; });
}
}  // namespace

bool hw_rev_supported(uint32_t hw_rev) {
    return in(kHwRevs, hw_rev);
}

unsigned revision_match(const vextrel_motherboard& mb) {
    // An SLT1 gets mask 3 from its controller alone, which equals its needed mask of 3.
    // read_revisions reads no clock FPGAs for this type.
    if (mb.type == VEXTREL_MB_SLT1) return in(kCtrlSlt1, mb.ctrl_rev) ? 3u : 0u;
    if (mb.type == VEXTREL_MB_SLT4_R3) {
        unsigned mask = in(kCtrlR3, mb.ctrl_rev) ? kMatchCtrl : 0u;
        if (all_equal_to_one_of(kClkR3, {mb.clk01_rev, mb.clk23_rev})) mask |= kMatchClocks;
        if (in(kCpldR3, mb.cpld_rev & 0xFu)) mask |= kMatchCpld;
        return mask;
    }
    unsigned mask = in(kCtrlGeneral, mb.ctrl_rev) ? kMatchCtrl : 0u;
    if (all_equal_to_one_of(kClkGeneral, {mb.clk01_rev, mb.clk23_rev, mb.clk45_rev, mb.clk67_rev}))
        mask |= kMatchClocks;
    return mask;
}

unsigned revision_match_needed(const vextrel_motherboard& mb) {
    // An SLT4-R3 needs all three bits; every other type needs the controller and clocks bits.
    return mb.type == VEXTREL_MB_SLT4_R3 ? 7u : 3u;
}

}  // namespace vextrel
