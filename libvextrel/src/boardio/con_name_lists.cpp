// The connector name lists are generated from the naming rules of the sites and connector
// kinds, so the thousand-odd rows cannot drift apart from the rules that name them.
#include <array>
#include <cctype>
#include <string>
#include <vector>

#include "vextrel/connectors.h"

namespace {

using Sites = std::array<int, 4>;
// The site order 0, 2, 1, 3 sets the order in which rows are generated, and with it which row a
// first-match look-up finds.
constexpr Sites kGroupOrder = {0, 2, 1, 3};  // the order of the connector groups
constexpr Sites kPlainOrder = {0, 1, 2, 3};

constexpr uint32_t kFlagsProm = VEXTREL_CON_FLAG_MB_PROM;
constexpr uint32_t kFlagsSite = VEXTREL_CON_FLAG_SITE;
constexpr uint32_t kFlagsCon = VEXTREL_CON_FLAG_CONNECTOR;
constexpr uint32_t kFlagsSiteCon = VEXTREL_CON_FLAG_SITE | VEXTREL_CON_FLAG_CONNECTOR;

// Added to a connector code, this is the same bit that listed_kind_code sets in a kind code before
// the kind code is shifted up by 16.
constexpr int32_t kV2Bit = 0x200000;
constexpr int32_t kTa1Byte = 17;

// Path bytes of the kinds named on stacked boards, in list order.
constexpr int kBasicKinds[] = {14, 15, 16, 26, 27, 28};  // TA0, TAB0, TB0, BA0, BAB0, BB0
constexpr int kV1Kinds[] = {18, 19};
constexpr int kV2Kinds[] = {32, 33, 34, 35, 36, 37, 38, 39};
constexpr int kR3StackKinds[] = {14, 17, 15, 16, 26, 27, 28, 18, 19};

enum class Naming { R1, R3 };

const char* const kR1SiteNames[4] = {"TA1", "TC1", "TA3", "TC3"};
const char* const kR3SiteNames[4] = {"FA1", "FB1", "FA2", "FB2"};

// An x of 0 adds nothing; an x of 2 adds "*X2".
std::string x_suffix(int x) {
    return x ? "*X" + std::to_string(x) : std::string();
}

// Kinds 0 to 3 give the low two bits, and kinds 4 to 7 also set bit 4. For example, site 2 with
// kind 5 gives 8 + 1 + 16 = 25.
int32_t site_con_code(int site, int k) {
    return site * 4 + (k & 3) + (k & 4) * 4;
}

// Reverses site_con_code. Code 25 gives site 2 and kind 5, which yields B (kind 4 or more), A (odd
// site bit clear, kind bit 1 clear) and 3 + 1, so the name is "BA4".
std::string r1_name(int32_t code) {
    int site = (code >> 2) & 3;
    int k = (code & 3) | ((code & 0x10) ? 4 : 0);
    std::string name(1, k < 4 ? 'T' : 'B');
    name += static_cast<char>((site & 1 ? 'C' : 'A') + ((k >> 1) & 1));
    name += static_cast<char>((site & 2 ? '3' : '1') + (k & 1));
    return name;
}

std::string site_con_name(Naming naming, int32_t code) {
    if (naming == Naming::R1) return r1_name(code);
    // An R3 name puts the site name before the R1 name of the site-0 code: code 25 becomes FA2
    // plus BA2 from code 17, giving "FA2.BA2".
    return std::string(kR3SiteNames[(code >> 2) & 3]) + "." + r1_name(code & 0x13);
}

// Site 1 with the second connector gives "TC2V1" under R1 naming and "FB1.TA2V1" under R3 naming.
std::string v1_name(Naming naming, int site, int second) {
    if (naming == Naming::R1) {
        return std::string(1, 'T') + (site & 1 ? 'C' : 'A') +
               static_cast<char>((site & 2 ? '3' : '1') + second) + "V1";
    }
    return std::string(kR3SiteNames[site]) + (second ? ".TA2V1" : ".TA1V1");
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Kind code as the name lists hold it: the lists give the plain "ta1" kind the code 0, so its
// stacked rows share the codes of the site connectors they stand on.
int32_t listed_kind_code(int path_byte, bool v2) {
    if (path_byte == kTa1Byte) return 0;
    int32_t code = kind_code_from_byte(path_byte);
    // With v2 set, bit 0x20 is added, the same bit as kV2Bit once shifted up, so ta0's code 0x4104
    // becomes 0x4124.
    return v2 ? (code | (kV2Bit >> 16)) : code;
}

// Three parallel vectors that add keeps the same length; row i is made of codes[i], names[i] and
// flags[i].
struct Rows {
    std::vector<int32_t> codes;
    std::vector<std::string> names;
    std::vector<uint32_t> flags;

    void add(int32_t code, std::string name, uint32_t f) {
        codes.push_back(code);
        names.push_back(std::move(name));
        flags.push_back(f);
    }

    void mb_proms() {
        add(32, "MB", kFlagsProm);
        add(33, "UI", kFlagsProm);
        add(34, "PCIE", kFlagsProm);
    }

    void connectors(Naming naming, int32_t offset, int x, uint32_t f, bool skip_bases = false) {
        for (int site : kGroupOrder) {
            for (int k = 0; k < 8; ++k) {
                // skip_bases drops kind 0 of each site, because the R3 FPGA list gives that code
                // (site * 4) to the bare site name instead.
                if (skip_bases && k == 0) continue;
                int32_t code = site_con_code(site, k);
                add(code + offset, site_con_name(naming, code) + x_suffix(x), f);
            }
        }
    }

    void v1(Naming naming, int32_t offset, int x, uint32_t f) {
        for (int site : kGroupOrder) {
            for (int second = 0; second < 2; ++second) {
                // V1 codes run from 35 to 42 as 35 + 2 * site + second, plus the offset.
                add(35 + 2 * site + second + offset, v1_name(naming, site, second) + x_suffix(x),
                    f);
            }
        }
    }

    template <size_t N>
    void stacked(Naming naming, const Sites& sites, const int (&kinds)[N], bool v2_codes, int x,
                 uint32_t f) {
        const char* const* prefixes = naming == Naming::R1 ? kR1SiteNames : kR3SiteNames;
        for (int site : sites) {
            for (int kind : kinds) {
                // The kind code goes in the upper half, the site offset in the low bits and the X
                // mark in steps of 0x100. For example, ta0 (0x4104) at site 2 with no mark gives
                // 0x41040008, named TA3.TA0 under R1 naming.
                int32_t code = (listed_kind_code(kind, v2_codes) << 16) + site * 4 + x * 0x100;
                add(code,
                    std::string(prefixes[site]) + "." + upper(kind_name_from_byte(kind)) +
                        x_suffix(x),
                    f);
            }
        }
    }

    // Connectors behind an X mark; from X2 on the V1 connectors also on V2 paths.
    void x_marked(Naming naming, int x) {
        connectors(naming, x * 0x100, x, kFlagsCon);
        v1(naming, x * 0x100, x, kFlagsCon);
        if (x >= 2) v1(naming, kV2Bit + x * 0x100, x, kFlagsCon);
    }

    // Positions of V2 paths behind an X mark, as the R3 lists end.
    void v2_x_marked(Naming naming, int x, uint32_t f) {
        connectors(naming, kV2Bit + x * 0x100, x, f);
        stacked(naming, kPlainOrder, kBasicKinds, true, x, f);
    }
};

// The R1 site names come before the R3 names that share their codes: TA1 and FA1.TA1 both have
// code 0, so ConNameList(0) gives TA1.
Rows r1_rows() {
    Rows r;
    r.connectors(Naming::R1, 0, 0, kFlagsSiteCon);
    r.mb_proms();
    r.v1(Naming::R1, 0, 0, kFlagsSiteCon);
    r.connectors(Naming::R3, 0, 0, kFlagsSiteCon);
    r.v1(Naming::R3, 0, 0, kFlagsSiteCon);
    for (int x = 1; x <= 3; ++x) r.x_marked(Naming::R1, x);
    r.stacked(Naming::R1, kGroupOrder, kBasicKinds, false, 0, kFlagsCon);
    r.stacked(Naming::R3, kGroupOrder, kBasicKinds, false, 0, kFlagsCon);
    r.stacked(Naming::R1, kPlainOrder, kV1Kinds, false, 0, kFlagsCon);
    r.stacked(Naming::R1, kPlainOrder, kV2Kinds, false, 0, kFlagsCon);
    r.stacked(Naming::R3, kPlainOrder, kV2Kinds, false, 0, kFlagsCon);
    r.stacked(Naming::R1, kGroupOrder, kBasicKinds, false, 1, kFlagsCon);
    r.v2_x_marked(Naming::R1, 2, kFlagsCon);
    r.v2_x_marked(Naming::R1, 3, kFlagsCon);
    return r;
}

// The rows both R3 lists end with.
void r3_stacked_tail(Rows& r) {
    r.stacked(Naming::R3, kGroupOrder, kR3StackKinds, false, 0, kFlagsSiteCon);
    r.stacked(Naming::R3, kPlainOrder, kV2Kinds, false, 0, kFlagsSiteCon);
    r.v2_x_marked(Naming::R3, 2, kFlagsSiteCon);
    r.v2_x_marked(Naming::R3, 3, kFlagsSiteCon);
}

Rows r3_rows() {
    Rows r;
    r.connectors(Naming::R3, 0, 0, kFlagsSiteCon);
    r.v1(Naming::R3, 0, 0, kFlagsSiteCon);
    for (int x = 1; x <= 3; ++x) {
        r.x_marked(Naming::R3, x);
        // Each X mark also gets the basic stacked kinds, with codes that carry x * 0x100.
        r.stacked(Naming::R3, kPlainOrder, kBasicKinds, false, x, kFlagsSiteCon);
    }
    r3_stacked_tail(r);
    return r;
}

Rows r3_fpga_rows() {
    Rows r;
    r.mb_proms();
    // The bare site names take the codes 0, 4, 8 and 12 that skip_bases leaves free.
    for (int site : kPlainOrder) r.add(site * 4, kR3SiteNames[site], kFlagsSite);
    r.connectors(Naming::R3, 0, 0, kFlagsSiteCon, true);
    r.v1(Naming::R3, 0, 0, kFlagsSiteCon);
    r3_stacked_tail(r);
    return r;
}

// Module names are lower-case with flags 0. Several names appear twice, once as a plain code and
// once as a kind code. For example, ta1 is listed first at 0x41050000 and then at 0, so a name
// look-up gives 0x41050000 while a code look-up of 0 gives ta1.
Rows module_rows() {
    Rows r;
    const struct {
        int32_t code;
        const char* name;
    } fixed[] = {
        {0x41040000, "ta0"},
        {0x41050000, "ta1"},
        {0, "ta1"},
        {1, "ta2"},
        {0x5C040000, "tab0"},
        {0x42040000, "tb0"},
        {2, "tb1"},
        {3, "tb2"},
        {0x01040000, "ba0"},
        {0x10, "ba1"},
        {0x11, "ba2"},
        {0x1C040000, "bab0"},
        {0x02040000, "bb0"},
        {0x12, "bb1"},
        {0x13, "bb2"},
        {0x23, "ta1v1"},
        {0x41150000, "ta1v1"},
        {0x24, "ta2v1"},
        {0x41160000, "ta2v1"},
    };
    for (const auto& row : fixed) r.add(row.code, row.name, 0);
    // The V2 kinds are listed only by kind code; for example, ta1v2 is listed as 0x41250000.
    for (int kind : kV2Kinds) r.add(kind_code_from_byte(kind) << 16, kind_name_from_byte(kind), 0);
    const int32_t marked_codes[] = {0, 1, 2, 3, 0x10, 0x11, 0x12, 0x13, 0x23, 0x24};
    const char* const marked_names[] = {"ta1", "ta2", "tb1", "tb2",   "ba1",
                                        "ba2", "bb1", "bb2", "ta1v1", "ta2v1"};
    for (int x = 1; x <= 3; ++x) {
        for (size_t i = 0; i < std::size(marked_codes); ++i) {
            r.add(marked_codes[i] + x * 0x100,
                  std::string(marked_names[i]) + "*x" + std::to_string(x), 0);
        }
    }
    return r;
}

// A finished list: the generated rows and their C view, which points into the names.
struct List {
    Rows rows;
    std::vector<vextrel_con_name> view;

    // The view holds pointers into rows.names, so the rows are moved in before the view is built
    // and must not change afterwards.
    explicit List(Rows built) : rows(std::move(built)) {
        for (size_t i = 0; i < rows.codes.size(); ++i) {
            view.push_back({rows.codes[i], rows.names[i].c_str(), rows.flags[i]});
        }
        // The look-ups stop at this null-name row.
        view.push_back({0, nullptr, 0});
    }
};

}  // namespace

extern "C" const vextrel_con_name* vextrel_con_name_rows(vextrel_con_list list) {
    // Each list is built once, on the first call, and lives until the program exits, so the
    // pointers returned stay valid.
    static const List r1(r1_rows());
    static const List r3(r3_rows());
    static const List r3_fpga(r3_fpga_rows());
    static const List module(module_rows());
    switch (list) {
        case VEXTREL_CON_LIST_R1:
            return r1.view.data();
        case VEXTREL_CON_LIST_R3:
            return r3.view.data();
        case VEXTREL_CON_LIST_R3_FPGA:
            return r3_fpga.view.data();
        case VEXTREL_CON_LIST_MODULE:
            return module.view.data();
    }
    // Reached only for a value outside the four lists.
    return nullptr;
}
