// One FPGA module section: its product, grades, bitstreams, and the I/O voltage keys of every
// connector the module's family has.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "config/analysis.h"
#include "core/log_macros.h"
#include "power/families/fm_setting_values.h"
#include "vextrel/config.h"
#include "vextrel/constants.h"
#include "vextrel/fm_connectors.h"

namespace config_analysis {
namespace {

// These are the families with a processor, the same pair analyse_fm_family_keys treats; they take
// no bitstream key.
constexpr int32_t kProcessorFamilies = 4 | 64;
constexpr int32_t kMgtGradeFamilies = 32 | 128 | 512;
constexpr int32_t kTempGradeFamilies = VEXTREL_FM_INTEL_FAMILIES | 64;
// This family loads two bitstreams, from the F1 and F2 keys, instead of one.
constexpr int32_t kTwoFpgaFamily = 1024;

// The lists are null-terminated for check_enum.
const char* const kSpeedGrades[] = {"1", "L1", "H1", "2", "L2", "3", nullptr};
const char* const kTempGrades[] = {"C", "E", "I", "M", nullptr};
const char* const kVoltages[] = {"AUTO", "P1V0", "P1V1", "P1V2", "P1V25", "P1V35",
                                 "P1V5", "P1V8", "P2V5", "P3V3", nullptr};
using fm_power::kOctResistors;
using fm_power::kVrefSources;

std::string member(const std::string& fm, const char* name) {
    return fm + "." + name;
}

void analyse_speed_grade(Run& run, const std::string& fm) {
    const std::string key = member(fm, VEXTREL_MEMBER_SPEED_GRADE);
    const config_setting_t* s = setting(run, key);
    // An integer speed grade only needs to be at least 1; a value of any other type must be one of
    // kSpeedGrades.
    const bool integer = s && (config_setting_type(s) == CONFIG_TYPE_INT ||
                               config_setting_type(s) == CONFIG_TYPE_INT64);
    if (integer) {
        check_int_at_least(run, key, 1);
    } else {
        check_enum(run, key, kSpeedGrades);
    }
}

// A key the family needs: "Entry <%s> missing." when absent, else `check`.
template <typename Check>
void family_required(Run& run, const std::string& key, bool required, Check check) {
    if (!exists(run, key)) {
        // An absent optional key is silent, while an absent required key is announced and
        // recorded.
        if (!required) return;
        announce_exists(key);
        VEXTREL_ERROR("Entry <%s> missing.\n", key.c_str());
        run.record(E_VEXTREL_CONFIG_WRONG_ENTRY);
        return;
    }
    check();
}

void analyse_grades(Run& run, const std::string& fm, int32_t family) {
    const std::string temp = member(fm, VEXTREL_MEMBER_TEMP_GRADE);
    // The family > 0 test is needed because an invalid type gives -1, and its all-set bits would
    // match every mask.
    family_required(run, temp, family > 0 && (family & kTempGradeFamilies),
                    [&] { check_enum(run, temp, kTempGrades); });
    const std::string mgt = member(fm, VEXTREL_MEMBER_MGT_SPEED_GRADE);
    family_required(run, mgt, family > 0 && (family & kMgtGradeFamilies),
                    [&] { check_int_at_least(run, mgt, 1); });
}

// Product names of the families that take no bitstream, for the refusal.
std::string products_of(int32_t families) {
    std::string list;
    const vextrel_fm_family* rows = vextrel_fm_family_rows();
    // Example: with families 4 | 64, the list holds those rows' product names in table order,
    // joined by ", ".
    for (int32_t i = 0; i < fm_family_count(); ++i) {
        if (!(rows[i].family & families)) continue;
        if (!list.empty()) list += ", ";
        list += rows[i].product;
    }
    return list;
}

// A bitstream that is not fetched over TFTP must be a readable regular file.
void check_bitstream_file(Run& run, const std::string& key) {
    const char* file = nullptr;
    if (!require_string(run, key, &file)) return;
    if (std::strncmp(file, "tftp://", 7) == 0) return;
    struct stat st {};
    // A missing or non-regular file only warns and records nothing; a regular file that cannot be
    // opened is recorded as an error below.
    if (stat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
        VEXTREL_WARNING("  Invalid value in entry <%s> of the configuration file\n", key.c_str());
        VEXTREL_WARNING("    '%s' is not a valid bitstream file or does not exists!\n", file);
        return;
    }
    // The file is opened only to prove that it is readable, and is closed at once.
    if (std::FILE* f = std::fopen(file, "rb")) {
        std::fclose(f);
        return;
    }
    VEXTREL_ERROR("  Invalid value in entry <%s> of the configuration file\n", key.c_str());
    VEXTREL_ERROR("    '%s' is not a valid bitstream file or does not exists!\n", file);
    run.record(E_VEXTREL_CONFIG_WRONG_ENTRY);
}

void analyse_bitstreams(Run& run, const std::string& fm, int32_t family) {
    const std::string key = member(fm, VEXTREL_MEMBER_BITSTREAM);
    announce_exists(key);
    // Processor families may not have a bitstream key at all, so its presence is the error.
    if (family > 0 && (family & kProcessorFamilies)) {
        if (exists(run, key)) {
            VEXTREL_ERROR("  Entry <%s> does exists in the configuration file\n", key.c_str());
            VEXTREL_ERROR("  FPGA modules of the types %s do not support this entry\n",
                          products_of(kProcessorFamilies).c_str());
            run.record(E_VEXTREL_CONFIG_WRONG_ENTRY);
        }
    } else if (family != kTwoFpgaFamily && exists(run, key)) {
        check_bitstream_file(run, key);
    }
    if (family != kTwoFpgaFamily) return;
    for (const char* name : {VEXTREL_MEMBER_BITSTREAM_F1, VEXTREL_MEMBER_BITSTREAM_F2}) {
        const std::string f = member(fm, name);
        announce_exists(f);
        if (exists(run, f)) {
            check_bitstream_file(run, f);
        } else {
            // A missing die bitstream only warns.
            VEXTREL_WARNING("  Entry <%s> does not exists in the configuration file\n", f.c_str());
        }
    }
}

void analyse_connectors(Run& run, const std::string& fm, int32_t family) {
    const bool intel = (family & VEXTREL_FM_INTEL_FAMILIES) != 0;
    const vextrel_fm_voltage_connector* rows = vextrel_fm_voltage_connector_rows();
    // The connector table ends at a row with a null name.
    for (const vextrel_fm_voltage_connector* c = rows; c->name; ++c) {
        if (!(c->families & family)) continue;
        const std::string key = fm + "." VEXTREL_MEMBER_V_IO_PREFIX + c->name;
        // Each connector's row says whether its I/O voltage key may be absent.
        if (c->optional) {
            check_optional_enum(run, key, kVoltages);
        } else {
            check_enum(run, key, kVoltages);
        }
    }
    // Only Intel families have VREF source and OCT resistor keys, which are required for each
    // connector of the family.
    if (!intel) return;
    for (const vextrel_fm_voltage_connector* c = rows; c->name; ++c) {
        if (!(c->families & family)) continue;
        check_enum(run, fm + "." VEXTREL_MEMBER_VREF_SOURCE_PREFIX + c->name, kVrefSources);
        check_enum(run, fm + "." VEXTREL_MEMBER_OCT_RESISTOR_PREFIX + c->name, kOctResistors);
    }
}

}  // namespace

void analyse_fpga_module(Run& run, const std::string& fm) {
    const std::string type = member(fm, VEXTREL_MEMBER_TYPE);
    std::vector<const char*> products;
    const vextrel_fm_family* rows = vextrel_fm_family_rows();
    for (int32_t i = 0; i < fm_family_count(); ++i) products.push_back(rows[i].product);
    // The null terminator makes products.data() a check_enum list of every known product.
    products.push_back(nullptr);
    const int32_t family =
        check_enum(run, type, products.data()) ? fm_family_from_name(string_at(run, type)) : -1;
    analyse_speed_grade(run, fm);
    check_optional_range(run, member(fm, VEXTREL_MEMBER_SWITCH_TEMPERATURE_ALGORITHM), 0, 1);
    analyse_grades(run, fm, family);
    analyse_bitstreams(run, fm, family);
    if (family > 0) analyse_connectors(run, fm, family);
    // The clock manager sections are checked whatever the type check found.
    analyse_acm(run, fm);
    if (family > 0) analyse_fm_family_keys(run, fm, family);
}

}  // namespace config_analysis
