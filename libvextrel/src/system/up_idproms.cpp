// Reading every identification PROM of the scan and checking it before anything is powered:
// unreadable PROMs, invalid board types, motherboards and modules of another maker, modules
// outside a motherboard's sites, module products no power sequence knows and stacked boards
// that do not fit what they are plugged onto end the bring-up here.
#include <cstring>

#include "boardio/idprom_failure.h"
#include "core/log_macros.h"
#include "system/up_xboards.h"
#include "vextrel/constants.h"
#include "vextrel/errors.h"
#include "vextrel/i2c.h"

namespace up {
namespace {

// Board type 0 marks a motherboard, and PROM types above 13 are rejected as invalid.
constexpr uint8_t kMotherboardType = 0;
constexpr uint8_t kHighestBoardType = 13;

// Sizes d.proms to board_count first, so PROM i always belongs to board i. The first unreadable
// PROM is reported and stops the read, leaving later entries default-initialized.
int32_t read_all(vextrel_handle* system, Description& d) {
    d.proms.assign(static_cast<size_t>(system->board_count), idprom{});
    for (int32_t i = 0; i < system->board_count; ++i) {
        const char* where = vextrel_prompath_to_text(system, &system->boards[i]);
        VEXTREL_INFO("  processing IDPROM <%s>\n", where);
        int32_t s =
            read_idprom_via_mbox(system, &d.proms[static_cast<size_t>(i)], &system->boards[i]);
        if (s != E_VEXTREL_OK) {
            report_idprom_read_failure(system, system->boards[i], s);
            return s;
        }
    }
    return E_VEXTREL_OK;
}

// Chooses the PROM data layout by board type: 1 uses fm_v1, 7 uses fm_v2, 11 uses fm_v4, and every
// other type uses fm_v3.
int32_t over_temperature(const idprom& prom) {
    switch (prom.board_type) {
        case 1:
            return prom.board_data.fm_v1.over_temperature_shutdown;
        case 7:
            return prom.board_data.fm_v2.over_temperature_shutdown;
        case 11:
            return prom.board_data.fm_v4.over_temperature_shutdown;
        default:
            return prom.board_data.fm_v3.over_temperature_shutdown;
    }
}

// Appends to d.modules and d.module_board together, so module_board[k] is always the board-list
// index of modules[k]. `product` points at prom.name inside d.proms, so d.proms must not be
// resized while the module records are in use. A negative family code means no power sequence
// knows the product.
int32_t add_module(vextrel_handle* system, Description& d, int32_t index) {
    const vextrel_prompath& p = system->boards[index];
    const idprom& prom = d.proms[static_cast<size_t>(index)];
    // The scan finds PROMs only through existing motherboards: a module elsewhere means the
    // board list and the motherboard records disagree.
    if (p.mb < 0 || p.mb >= system->mb_count || site_of(p.con) < 0) {
        VEXTREL_ERROR(
            "The FPGA module %s (Serial-no: %s) at <%s> is not plugged onto an "
            "FPGA-module site of a motherboard\n",
            prom.name, prom.serial_no, vextrel_prompath_to_text(system, &p));
        return E_VEXTREL_INTERNAL_ERROR;
    }
    const int32_t code = vextrel_fm_family_code(fm_family_from_name(prom.name));
    if (code < 0) {
        VEXTREL_ERROR("The FPGA module [%s] %s (Serial-no: %s) is not supported\n", prom.vendor,
                      prom.name, prom.serial_no);
        return E_VEXTREL_IDPROM_WRONG_ENTRY;
    }
    vextrel_fm_module m{};
    m.mb = p.mb;
    m.con = p.con;
    m.family_code = code;
    m.product = prom.name;
    m.speed_grade = idprom_get_fpga_speed_grade_as_text(&prom);
    m.over_temperature_shutdown = over_temperature(prom);
    d.modules.push_back(m);
    d.module_board.push_back(index);
    return E_VEXTREL_OK;
}

// Motherboards and FPGA modules must be the maker's own: their power and clock handling
// depends on it.
int32_t check_maker(vextrel_handle* system, const Description& d, int32_t index) {
    // Returns at once for the maker's own boards; otherwise it logs as a motherboard for type 0
    // and as an FPGA module for every other type.
    const idprom& prom = d.proms[static_cast<size_t>(index)];
    if (is_maker(prom)) return E_VEXTREL_OK;
    if (prom.board_type == kMotherboardType) {
        VEXTREL_ERROR("The motherboard <%s> (vendor '%s') is not a motherboard of %s\n",
                      vextrel_prompath_to_text(system, &system->boards[index]), prom.vendor,
                      kMaker);
    } else {
        VEXTREL_ERROR(
            "The FPGA module %s (Serial-no: %s, vendor '%s') is not an FPGA module of %s\n",
            prom.name, prom.serial_no, prom.vendor, kMaker);
    }
    return E_VEXTREL_IDPROM_WRONG_ENTRY;
}

// Works through the board list in order. The type range is checked first, and only motherboards
// and modules get the maker check; other types pass untouched. Only modules are appended. The
// zero-motherboard test comes after the whole list, so a board failure found earlier returns
// first.
int32_t check_boards(vextrel_handle* system, Description& d) {
    int32_t motherboards = 0;
    for (int32_t i = 0; i < system->board_count; ++i) {
        const idprom& prom = d.proms[static_cast<size_t>(i)];
        if (prom.board_type > kHighestBoardType) {
            VEXTREL_ERROR("The IDPROM <%s> contains an invalid boardtype value: %d\n",
                          vextrel_prompath_to_text(system, &system->boards[i]), prom.board_type);
            return E_VEXTREL_IDPROM_UNKNOWN_BOARD_TYPE;
        }
        const bool module = is_module_type(prom.board_type);
        if (prom.board_type == kMotherboardType) ++motherboards;
        int32_t s = E_VEXTREL_OK;
        if ((module || prom.board_type == kMotherboardType) &&
            (s = check_maker(system, d, i)) != E_VEXTREL_OK)
            return s;
        if (module && (s = add_module(system, d, i)) != E_VEXTREL_OK) return s;
    }
    if (motherboards == 0) {
        VEXTREL_CRITICAL("No motherboard found???\n");
        return E_VEXTREL_INTERNAL_ERROR;
    }
    return E_VEXTREL_OK;
}

}  // namespace

// Runs these steps in this order, each only after every step before it succeeded, and returns the
// first failure. read_all must come first because it fills the d.proms that the later steps
// receive through `d`.
int32_t collect_and_check_idproms(vextrel_handle* system, Description& d) {
    int32_t s = read_all(system, d);
    if (s == E_VEXTREL_OK) s = collect_xboards(system, d);
    if (s == E_VEXTREL_OK) s = prepare_gpio_expanders(system, d);
    if (s == E_VEXTREL_OK) s = check_boards(system, d);
    if (s == E_VEXTREL_OK) s = link_xboards(system, d);
    if (s == E_VEXTREL_OK) s = check_pvio_stacking(system, d);
    return s;
}

}  // namespace up
