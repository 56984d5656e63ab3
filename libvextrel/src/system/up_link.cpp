// Matching the configuration file with the hardware found: every configured motherboard and
// FPGA module must be there, of the configured type and grade, and no module may be there
// that the file does not describe.
#include <libconfig.h>

#include <cctype>
#include <cstring>
#include <string>

#include "core/log_macros.h"
#include "system/up_xboards.h"
#include "vextrel/config.h"
#include "vextrel/constants.h"
#include "vextrel/errors.h"

namespace up {

// Looks up the site name of connector `con` for this motherboard's hardware revision and
// lowercases it, so it can be used inside a configuration key; a connector with no name gives an
// empty string.
std::string site_key(const vextrel_handle* system, int32_t mb, uint32_t con) {
    const char* name = vextrel_site_name_for_rev(system->mb[mb].hw_rev, static_cast<int32_t>(con));
    std::string key = name ? name : "";
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

namespace {

constexpr int32_t kMismatch = E_VEXTREL_SYSTEM_DOES_NOT_MATCH_CONFIG;

// Motherboards are counted from 1 in the file but from 0 here: index 0 gives
// "system_configuration.motherboard_1".
std::string mb_key(int32_t mb) {
    return "system_configuration.motherboard_" + std::to_string(mb + 1);
}

// True whenever the path exists in the loaded configuration, whatever the type of its value.
bool configured(const vextrel_handle* system, const std::string& key) {
    return config_lookup(vextrel_config(system), key.c_str()) != nullptr;
}

// Only warns and never fails the bring-up; without a type key there is nothing to check. When the
// real type has no name, it warns even if the variants compare equal, and prints "unknown".
void check_mb_type(const vextrel_handle* system, int32_t mb) {
    const std::string key = mb_key(mb) + ".type";
    const char* type = nullptr;
    if (!vextrel_config_string(vextrel_config(system), key.c_str(), &type)) return;
    const char* real = mb_variant_name(system->mb[mb].type);
    if (real && mb_variant_from_name(type) == system->mb[mb].type) return;
    VEXTREL_WARNING("The type <%s> of motherboard_%d in the configuration file does not match\n",
                    type, mb + 1);
    VEXTREL_WARNING("  the type <%s> of the real motherboard.\n", real ? real : "unknown");
}

// The vendor data of a module layout that has one (FMv3, FMv4) with an INTEL device, or null.
const idprom_vendor_data* intel_data(const idprom& prom) {
    // FMv1 and FMv2 layouts always give null here, so the grade checks treat their modules as
    // non-INTEL.
    if (prom.board_type == IDPROM_BOARD_FM_V3 &&
        prom.board_data.fm_v3.fpga_vendor == IDPROM_FPGA_VENDOR_INTEL)
        return &prom.board_data.fm_v3.vendor_data;
    if (prom.board_type == IDPROM_BOARD_FM_V4 &&
        prom.board_data.fm_v4.fpga_vendor == IDPROM_FPGA_VENDOR_INTEL)
        return &prom.board_data.fm_v4.vendor_data;
    return nullptr;
}

// The configured grade (an integer, or a text of the grade list) as the internal number of the
// module's device, read by the same rule as the module's own grade; -1 when it names none.
int32_t wanted_grade(const idprom& prom, const config_setting_t* s) {
    // Builds a throwaway FMv3 PROM that carries only the configured grade and the real module's
    // vendor. The library's own conversion then puts the configured grade on the same number scale
    // as the real one.
    idprom probe{};
    probe.board_type = IDPROM_BOARD_FM_V3;
    idprom_vendor_data& v = probe.board_data.fm_v3.vendor_data;
    const bool intel = intel_data(prom) != nullptr;
    probe.board_data.fm_v3.fpga_vendor =
        intel ? IDPROM_FPGA_VENDOR_INTEL : IDPROM_FPGA_VENDOR_XILINX;
    if (config_setting_type(s) == CONFIG_TYPE_INT) {
        const int grade = config_setting_get_int(s);
        // Integer grades outside 1..3 name no grade. For non-INTEL devices an integer bypasses the
        // probe: grade 2 gives 512 directly.
        if (grade < 1 || grade > 3) return -1;
        if (!intel) return grade * 256;
        v.intel.speed_grade = static_cast<uint8_t>(grade);
    } else {
        const char* text = config_setting_get_string(s);
        // A text that would not fit the vendor text field with its terminator names no grade,
        // which also keeps the strcpy below within the field.
        if (!text || std::strlen(text) >= sizeof v.xilinx) return -1;
        // INTEL devices have plain grades: "L2" and "2" are both grade 2.
        if (intel)
            v.intel.speed_grade = static_cast<uint8_t>(text[std::strlen(text) - 1] - '0');
        else
            std::strcpy(v.xilinx, text);
    }
    // A negative result means no grade was named, and check_speed_grade then fails.
    return idprom_get_fpga_speed_grade_as_number(&probe);
}

// No mode key, or any mode other than the literal "EXACT", means FIT.
bool exact_grades(const vextrel_handle* system) {
    const char* mode = nullptr;
    return vextrel_config_string(vextrel_config(system), VEXTREL_KEY_FPGA_SPEEDGRADE_MATCH,
                                 &mode) &&
           std::strcmp(mode, "EXACT") == 0;
}

// The configured grade `key` against the module's, by the file's match mode: "FIT" lets the
// real grade be higher, "EXACT" wants the same grade.
int32_t check_speed_grade(const vextrel_handle* system, const idprom& prom,
                          const std::string& key) {
    const config_setting_t* s = config_lookup(vextrel_config(system), key.c_str());
    // No speed_grade key means the grade is not checked.
    if (!s) return E_VEXTREL_OK;
    const int32_t real = idprom_get_fpga_speed_grade_as_number(&prom);
    const int32_t wanted = wanted_grade(prom, s);
    const bool exact = exact_grades(system);
    // A negative real or wanted number fails in both modes. In FIT mode, real 3 against wanted 2
    // passes and real 1 against wanted 2 fails; EXACT passes only on equal numbers.
    if (real >= 0 && wanted >= 0 && (exact ? real == wanted : real >= wanted)) return E_VEXTREL_OK;
    const char* real_text = idprom_get_fpga_speed_grade_as_text(&prom);
    if (exact) {
        // The configured value is printed the way the file spells it, as an integer or as text.
        const std::string configured = config_setting_type(s) == CONFIG_TYPE_INT
                                           ? std::to_string(config_setting_get_int(s))
                                           : std::string(config_setting_get_string(s));
        VEXTREL_ERROR(
            "The speed grade <%s> of FPGA module %s (Serial-no: %s) does not match <%s> (%s)\n",
            real_text, prom.name, prom.serial_no, key.c_str(), configured.c_str());
        return kMismatch;
    }
    VEXTREL_ERROR(
        "The speed grade <%s> of FPGA module %s (Serial-no: %s) is not high enough for "
        "<%s>\n",
        real_text, prom.name, prom.serial_no, key.c_str());
    return kMismatch;
}

// The configured transceiver grade must be the module's (only INTEL modules state one).
int32_t check_mgt_speed_grade(const vextrel_handle* system, const idprom& prom,
                              const std::string& key) {
    int32_t wanted = 0;
    const idprom_vendor_data* intel = intel_data(prom);
    // Passes when the module stores no transceiver grade (it is not INTEL) or the key is absent;
    // otherwise the comparison is always exact, never FIT.
    if (!intel || !vextrel_config_int(vextrel_config(system), key.c_str(), &wanted) ||
        wanted == intel->intel.mgt_speed_grade)
        return E_VEXTREL_OK;
    VEXTREL_ERROR(
        "The MGT speed grade <%d> of FPGA module %s (Serial-no: %s) does not match <%s> (%d)\n",
        intel->intel.mgt_speed_grade, prom.name, prom.serial_no, key.c_str(), wanted);
    return kMismatch;
}

// The module's temperature grade: stored by the newer layouts, by product for the older ones.
char temp_grade(const idprom& prom) {
    // FMv3 and FMv4 store the grade. For FMv1, and for every other board type read through the
    // FMv2 layout, it is derived from the product name, its family and the stored speed grade.
    switch (prom.board_type) {
        case IDPROM_BOARD_FM_V3:
            return prom.board_data.fm_v3.temperature_grade;
        case IDPROM_BOARD_FM_V4:
            return prom.board_data.fm_v4.temperature_grade;
        case IDPROM_BOARD_FM_V1:
            return DefaultFMTempGrade(prom.name, fm_family_from_name(prom.name),
                                      prom.board_data.fm_v1.speed_grade);
        default:
            return DefaultFMTempGrade(prom.name, fm_family_from_name(prom.name),
                                      prom.board_data.fm_v2.speed_grade);
    }
}

int32_t check_temp_grade(const vextrel_handle* system, const idprom& prom, const std::string& key) {
    const char* wanted = nullptr;
    // No temp_grade key means nothing to check.
    if (!vextrel_config_string(vextrel_config(system), key.c_str(), &wanted)) return E_VEXTREL_OK;
    const char real = temp_grade(prom);
    // The configured text must be exactly one character equal to the real grade. A real grade of 0
    // always fails and is printed as '?'.
    if (real != 0 && wanted[0] == real && wanted[1] == '\0') return E_VEXTREL_OK;
    VEXTREL_ERROR(
        "The temperature grade <%c> of FPGA module %s (Serial-no: %s) does not match <%s> "
        "(%s)\n",
        real ? real : '?', prom.name, prom.serial_no, key.c_str(), wanted);
    return kMismatch;
}

int32_t check_module(vextrel_handle* system, Description& d, size_t m, const std::string& key) {
    // module_board maps module index m to its PROM in d.proms.
    const idprom& prom = d.proms[static_cast<size_t>(d.module_board[m])];
    const char* type = nullptr;
    // A configured type must equal the PROM's product name exactly, case included; without a type
    // key this check is skipped.
    if (vextrel_config_string(vextrel_config(system), (key + ".type").c_str(), &type) &&
        std::strcmp(type, prom.name) != 0) {
        VEXTREL_ERROR("The FPGA module <%s> is a %s (Serial-no: %s), not the configured <%s>\n",
                      key.c_str(), prom.name, prom.serial_no, type);
        return kMismatch;
    }
    // The module records its key through d.keep before the grade checks run, so it keeps the key
    // even when a grade check then fails.
    d.modules[m].config_path = d.keep(key);
    int32_t s = check_speed_grade(system, prom, key + ".speed_grade");
    // The order is speed grade, then MGT grade, then temperature grade; the first failure is
    // returned and the later checks are skipped.
    if (s == E_VEXTREL_OK) s = check_mgt_speed_grade(system, prom, key + ".mgt_speed_grade");
    if (s == E_VEXTREL_OK) s = check_temp_grade(system, prom, key + ".temp_grade");
    return s;
}

// The configured modules of motherboard `mb`; counts the real ones the file leaves out.
int32_t link_modules(vextrel_handle* system, Description& d, int32_t mb) {
    int32_t extra = 0;
    // Only connectors 0, 4, 8 and 12 are checked. Each gives a key of the form
    // motherboard_N.fpga_module_ followed by the lowercased site name.
    for (uint32_t con = 0; con <= 12; con += 4) {
        const std::string key = mb_key(mb) + ".fpga_module_" + site_key(system, mb, con);
        size_t m = 0;
        while (m < d.modules.size() && !(d.modules[m].mb == mb && d.modules[m].con == con)) ++m;
        const bool present = m < d.modules.size();
        // A real module with no key in the file is counted rather than failing at once, so all
        // unlisted modules are reported together after the loop. A key with no real module fails
        // immediately.
        if (!configured(system, key)) {
            extra += present ? 1 : 0;
            continue;
        }
        if (!present) {
            VEXTREL_ERROR("The real system does not have a <%s>\n", key.c_str());
            return kMismatch;
        }
        int32_t s = check_module(system, d, m, key);
        if (s != E_VEXTREL_OK) return s;
    }
    // With two unlisted modules this prints "There are 2 more FPGA modules plugged onto
    // motherboard_N".
    if (extra == 0) return E_VEXTREL_OK;
    VEXTREL_ERROR("There %s %d more FPGA %s plugged onto motherboard_%d in the real system,\n",
                  extra == 1 ? "is" : "are", extra, extra == 1 ? "module" : "modules", mb + 1);
    VEXTREL_ERROR("  than described in the configuration file.\n");
    return kMismatch;
}

}  // namespace

int32_t link_and_check_configfile(vextrel_handle* system, Description& d) {
    VEXTREL_INFO("Linking configuration with hardware structure...\n");
    // Walks every possible motherboard index, not only the real ones, so file entries beyond the
    // real count are caught. With two real boards and a motherboard_3 entry, index 2 fails.
    for (int32_t mb = 0; mb < VEXTREL_MAX_MOTHERBOARDS; ++mb) {
        const bool in_file = configured(system, mb_key(mb));
        if (in_file && mb >= system->mb_count) {
            VEXTREL_ERROR("The real system does not have a <%s>\n", mb_key(mb).c_str());
            return kMismatch;
        }
        // Real boards must be listed without gaps from motherboard_1. A real board with no entry
        // fails.
        if (!in_file && mb < system->mb_count) {
            VEXTREL_ERROR(
                "The real system has more motherboards than the configuration file "
                "describes: <%s> is missing\n",
                mb_key(mb).c_str());
            return kMismatch;
        }
        if (!in_file) continue;
        // A type mismatch only warns, and the board's modules are linked anyway.
        check_mb_type(system, mb);
        int32_t s = link_modules(system, d, mb);
        if (s != E_VEXTREL_OK) return s;
    }
    // Once all motherboards and modules match, the status of link_and_check_configfile_xboard is
    // the result.
    return link_and_check_configfile_xboard(system, d);
}

}  // namespace up
