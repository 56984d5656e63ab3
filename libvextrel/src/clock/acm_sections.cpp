// The ACM sections of the configuration file: finding the one of a site's clock and turning it
// into the programming of that clock manager.
#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "clock/acm_internal.h"
#include "clock/clock_log.h"
#include "vextrel/acm.h"
#include "vextrel/config.h"
#include "vextrel/errors.h"

namespace clockmgmt {

namespace {

// The function name passed to the clock log macros.
constexpr const char* kFunction = "process_clock_sync";

// The site name is lowercased: motherboard n 0, site name "X", group G and k 1 give
// system_configuration.motherboard_1.fpga_module_x.G.clk_1.
std::string section_of(const vextrel_motherboard& mb, int32_t n, int32_t site, const char* group,
                       int k) {
    std::string name = vextrel_acm_site_name(&mb, site);
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return "system_configuration.motherboard_" + std::to_string(n + 1) + ".fpga_module_" + name +
           "." + group + ".clk_" + std::to_string(k);
}

// A null configuration counts as having no such section.
bool exists(const config_t* c, const std::string& key) {
    return c && config_lookup(c, key.c_str()) != nullptr;
}

// A required integer member of section `x`.
int32_t required(const config_t* c, const std::string& x, const char* member, int32_t* value) {
    const std::string key = x + "." + member;
    // Any failed lookup gives the critical message and E_VEXTREL_INTERNAL_ERROR, so the caller
    // stops.
    if (vextrel_config_int(c, key.c_str(), value)) return E_VEXTREL_OK;
    VEXTREL_CLOCK_CRITICAL_AS(kFunction, "config file entry <%s> not found\n", key.c_str());
    return E_VEXTREL_INTERNAL_ERROR;
}

// v starts at fallback and the lookup's result is ignored. The value returned is whatever v holds
// after the call.
int32_t optional(const config_t* c, const std::string& key, int32_t fallback) {
    int32_t v = fallback;
    vextrel_config_int(c, key.c_str(), &v);
    return v;
}

int32_t check_output_count(const config_t* c, const std::string& x, int32_t n, const char* site,
                           int k, int32_t wanted, int32_t present) {
    // The count sizes the output table: a negative one is refused, never allowed through.
    if (wanted < 0) {
        VEXTREL_ERROR("  Unexpected negative value in entry <%s> of the configuration file\n",
                      (x + "." VEXTREL_MEMBER_ACM_CLOCKS).c_str());
        return E_VEXTREL_CONFIG_WRONG_ENTRY;
    }
    // The caller passes the module's real output count as present, so asking for more than exist
    // is an error whatever the flags say.
    if (wanted > present) {
        VEXTREL_ERROR("Trying to configure %d ACM clocks, but vextrel_acm module on\n", wanted);
        VEXTREL_ERROR("system_configuration.motherboard_%d.%s.clk_%d has only %d ACM clocks", n + 1,
                      site, k, present);
        return E_VEXTREL_CONFIG_WRONG_ENTRY;
    }
    if (wanted == present) return E_VEXTREL_OK;
    // Fewer outputs than present pass only when allow_additional_acm_clocks is nonzero. For
    // example, 3 of 5 gives a warning with the flag and an error without it.
    if (optional(c, x + "." VEXTREL_MEMBER_ALLOW_ADDITIONAL_ACM_CLOCKS, 0)) {
        VEXTREL_WARNING(
            "Only %d out of %d ACM clocks are configured on motherboard_%d.%s.clk_%d.\n", wanted,
            present, n + 1, site, k);
        return E_VEXTREL_OK;
    }
    VEXTREL_ERROR("Only %d out of %d ACM clocks are configured on motherboard_%d.%s.clk_%d.\n",
                  wanted, present, n + 1, site, k);
    VEXTREL_ERROR("Use 'allow_additional_acm_clocks = 1' to convert this error into a warning.\n");
    return E_VEXTREL_CONFIG_WRONG_ENTRY;
}

// Sizes `table` to `count` entries of `value`; a failing allocation is reported, not thrown.
template <typename T>
int32_t allocate(std::vector<T>* table, int32_t count, const T& value) {
    try {
        table->assign(static_cast<size_t>(count), value);
    } catch (const std::bad_alloc&) {
        VEXTREL_ERROR("Failed to allocate %d byte of memory",
                      static_cast<int>(static_cast<size_t>(count) * sizeof(T)));
        return E_VEXTREL_OUT_OF_MEMORY;
    }
    return E_VEXTREL_OK;
}

// count is one past the highest local_clk_i section present, and gaps below it keep the default
// built from m. With only local_clk_2 present, count is 3 and entries 0 and 1 keep that default.
int32_t read_locals(const config_t* c, const std::string& x, int32_t m,
                    std::vector<vextrel_acm_local_clock>* locals) {
    int32_t count = 0;
    for (int i = 0; i < VEXTREL_ACM_LOCAL_CLOCKS; ++i)
        if (exists(c, x + ".local_clk_" + std::to_string(i))) count = i + 1;
    if (int32_t s = allocate(locals, count, {m, 0, 50000}); s != E_VEXTREL_OK) return s;
    for (int i = 0; i < count; ++i) {
        const std::string g = x + ".local_clk_" + std::to_string(i);
        if (!exists(c, g)) continue;
        vextrel_acm_local_clock& l = (*locals)[static_cast<size_t>(i)];
        if (int32_t s = required(c, g, VEXTREL_MEMBER_DIVIDE, &l.divide); s != E_VEXTREL_OK)
            return s;
        // Phase defaults to 0 and duty cycle to 50000, that is 50%.
        l.phase_x1000 = optional(c, g + "." VEXTREL_MEMBER_PHASE_X1000, 0);
        l.dutycycle_x1000 = optional(c, g + "." VEXTREL_MEMBER_DUTYCYCLE_X1000, 50000);
    }
    return E_VEXTREL_OK;
}

// The acm_clk_ sections are numbered from 1, while the table is 0-based. *ratio becomes the
// largest divide / m over the enabled outputs, using integer division: divide 24 with m 8 gives 3.
int32_t read_outputs(const config_t* c, const std::string& x, int32_t count, int32_t m,
                     std::vector<vextrel_acm_output>* outputs, int32_t* ratio) {
    if (int32_t s = allocate(outputs, count, {0, 0, 0}); s != E_VEXTREL_OK) return s;
    for (int32_t j = 1; j <= count; ++j) {
        const std::string g = x + ".acm_clk_" + std::to_string(j);
        vextrel_acm_output& o = (*outputs)[static_cast<size_t>(j - 1)];
        // A disabled output needs no divide member, so its divide stays 0 and it does not affect
        // *ratio.
        o.disable = optional(c, g + "." VEXTREL_MEMBER_DISABLE, 0);
        if (!o.disable) {
            if (int32_t s = required(c, g, VEXTREL_MEMBER_DIVIDE, &o.divide); s != E_VEXTREL_OK)
                return s;
            *ratio = std::max(*ratio, o.divide / m);
        }
        // The phase is read even for disabled outputs, which set_outputs programs with phase 0
        // anyway.
        o.phase_x1000 = optional(c, g + "." VEXTREL_MEMBER_PHASE_X1000, 0);
    }
    return E_VEXTREL_OK;
}

// Programs the clock manager of site `site`, clock k, from section `x`.
int32_t configure_from(vextrel_handle* h, const std::string& section, int32_t n, int32_t site,
                       int k, const vextrel_site_clock_info& info, int32_t* ratio) {
    const config_t* c = vextrel_config(h);
    std::string x = section;
    const char* reference = nullptr;
    // A reference member sends every later lookup to the named section. It is followed once, so a
    // reference inside that section is not followed.
    if (vextrel_config_string(c, (x + "." VEXTREL_MEMBER_REFERENCE).c_str(), &reference))
        x = reference;
    const char* site_name = vextrel_acm_site_name(&h->mb[n], site);
    int32_t wanted = 0, m = 0;
    // The output count is checked against the module before the multiplier is read. Each failure
    // ends the call with its code.
    int32_t s = required(c, x, VEXTREL_MEMBER_ACM_CLOCKS, &wanted);
    if (s == E_VEXTREL_OK)
        s = check_output_count(c, x, n, site_name, k, wanted, info.acm_outputs[k]);
    if (s == E_VEXTREL_OK) s = required(c, x, VEXTREL_MEMBER_MULTIPLY, &m);
    if (s != E_VEXTREL_OK) return s;
    if (m <= 0) m = 1;  // refused by the programming below, never a division by zero here
    std::vector<vextrel_acm_local_clock> locals;
    std::vector<vextrel_acm_output> outputs;
    if ((s = read_locals(c, x, m, &locals)) != E_VEXTREL_OK) return s;
    if ((s = read_outputs(c, x, wanted, m, &outputs, ratio)) != E_VEXTREL_OK) return s;
    // locals.size() is the count found by read_locals, so it is 0 when no local_clk section
    // exists.
    return vextrel_acm_configure(h, n, site, k, m, static_cast<int32_t>(locals.size()),
                                 locals.data(), wanted, outputs.data());
}

}  // namespace

int32_t configure_site_acm(vextrel_handle* h, int32_t n, int32_t site, int k,
                           const vextrel_site_clock_info& info, int32_t* ratio) {
    const config_t* c = vextrel_config(h);
    const std::string fpga = section_of(h->mb[n], n, site, VEXTREL_MEMBER_ACM, k);
    // The die-based section's group depends on the site: sites up to 3 use VEXTREL_MEMBER_ACM_F1,
    // later sites VEXTREL_MEMBER_ACM_F2. At most one of the two sections may exist.
    const std::string die =
        section_of(h->mb[n], n, site, site <= 3 ? VEXTREL_MEMBER_ACM_F1 : VEXTREL_MEMBER_ACM_F2, k);
    const bool has_fpga = exists(c, fpga), has_die = exists(c, die);
    const bool acm = info.site_clock_state[k] == VEXTREL_CLOCK_USED_WITH_ACM;
    const char* site_name = vextrel_acm_site_name(&h->mb[n], site);
    if (has_fpga && has_die) {
        VEXTREL_ERROR(
            "Found section for ACM FPGA '%s' and Die '%s' based configuration in the "
            "configuration file for clock %d.\n",
            fpga.c_str(), die.c_str(), k);
        return E_VEXTREL_CONFIG_WRONG_ENTRY;
    }
    // With no section, a warning appears only when this clock really has an ACM. The call succeeds
    // either way and *ratio is left unchanged.
    if (!has_fpga && !has_die) {
        VEXTREL_CLOCK_DEBUG_AS(kFunction,
                               " Config file entry (FPGA based) '%s' or (Die based) '%s' NOT "
                               "found\n",
                               fpga.c_str(), die.c_str());
        if (acm) {
            VEXTREL_WARNING("Found vextrel_acm module on motherboard_%d.%s.clk_%d.\n", n + 1,
                            site_name, k);
            VEXTREL_WARNING("But there is no section '%s'.\n", fpga.c_str());
            VEXTREL_WARNING("ACM will not work for this clock.\n");
        }
        return E_VEXTREL_OK;
    }
    const std::string& section = has_fpga ? fpga : die;
    if (has_die) {
        VEXTREL_CLOCK_DEBUG_AS(kFunction, " Config file entry (Die based) '%s' found ",
                               die.c_str());
        VEXTREL_CLOCK_DEBUG_AS(kFunction, " and it will be used for configuration\n");
    }
    // A section for a clock that has no ACM is a configuration error, reported before anything is
    // programmed.
    if (!acm) {
        VEXTREL_ERROR("Found section '%s' in the configuration file.\n", section.c_str());
        VEXTREL_ERROR("But there is no vextrel_acm module on motherboard_%d.%s.clk_%d.\n", n + 1,
                      site_name, k);
        return E_VEXTREL_CONFIG_WRONG_ENTRY;
    }
    return configure_from(h, section, n, site, k, info, ratio);
}

}  // namespace clockmgmt
