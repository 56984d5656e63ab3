// The module settings a family acts on: all checked before the first expander is written, so a
// wrong value never leaves a module half powered; the pin settings driven while every supply is
// still off (a processor samples its straps when its supplies come up); the register settings
// written once their device is set up.
#include <bit>
#include <string>

#include "core/log_macros.h"
#include "power/fm_sequence.h"
#include "vextrel/config.h"
#include "vextrel/config_analysis.h"
#include "vextrel/errors.h"
#include "vextrel/i2c.h"
#include "vextrel/log.h"

namespace fm_power {
namespace {

std::string key_of(const Run& run, const Setting& setting) {
    return std::string(run.module->config_path) + "." + setting.member;
}

// The position of the setting's value in its list, or -1 when the module has no such key.
int value_index(const Run& run, const Setting& setting) {
    if (!run.module->config_path) return -1;
    const char* value = nullptr;
    const std::string key = key_of(run, setting);
    if (!vextrel_config_string(vextrel_config(run.system), key.c_str(), &value)) return -1;
    for (int i = 0; setting.values[i]; ++i) {
        if (std::string(setting.values[i]) == value) return i;
    }
    return -1;
}

// The integer of a register setting, or -1 when the module has no such key.
int32_t value_of(const Run& run, const Setting& setting) {
    int32_t value = -1;
    if (!run.module->config_path) return -1;
    const std::string key = key_of(run, setting);
    if (!vextrel_config_int(vextrel_config(run.system), key.c_str(), &value)) return -1;
    return value;
}

bool present(const Run& run, const Setting& setting) {
    const config_t* config = vextrel_config(run.system);
    if (!config || !run.module->config_path) return false;
    const std::string key = key_of(run, setting);
    return config_lookup(config, key.c_str()) != nullptr;
}

bool sequence(const config_setting_t* s) {
    return s && (config_setting_is_list(s) || config_setting_is_array(s));
}

std::string element(const std::string& list, int i) {
    return list + ".[" + std::to_string(i) + "]";
}

// A list of (register, value) pairs, each number 0 to the setting's maximum.
int32_t check_pairs(const config_t* config, const std::string& key, int32_t maximum) {
    const config_setting_t* list = config_lookup(config, key.c_str());
    if (!sequence(list)) {
        VEXTREL_ERROR(
            "Entry <%s> exists in config file but is not a list of (register, value) "
            "pairs!\n",
            key.c_str());
        return E_VEXTREL_CONFIG_WRONG_ENTRY;
    }
    for (int i = 0; i < config_setting_length(list); ++i) {
        const std::string pair = element(key, i);
        const config_setting_t* p = config_setting_get_elem(list, static_cast<unsigned>(i));
        if (!sequence(p) || config_setting_length(p) != 2) {
            VEXTREL_ERROR("Entry <%s> exists in config file but is not a (register, value) pair!\n",
                          pair.c_str());
            return E_VEXTREL_CONFIG_WRONG_ENTRY;
        }
        for (int j = 0; j < 2; ++j) {
            const int32_t s = config_check_int_range(config, element(pair, j).c_str(), 0, maximum);
            if (s != E_VEXTREL_OK) return s;
        }
    }
    return E_VEXTREL_OK;
}

int32_t write_pairs(Run& run, const Setting& setting) {
    const config_setting_t* list =
        config_lookup(vextrel_config(run.system), key_of(run, setting).c_str());
    for (int i = 0; list && i < config_setting_length(list); ++i) {
        const config_setting_t* p = config_setting_get_elem(list, static_cast<unsigned>(i));
        const auto reg = static_cast<uint8_t>(config_setting_get_int_elem(p, 0));
        const auto value = static_cast<uint8_t>(config_setting_get_int_elem(p, 1));
        const int32_t s = i2c_reg_write8(run.mb, run.partial, setting.device, reg, value);
        if (s != E_VEXTREL_OK) {
            VEXTREL_ERROR("Failed to apply <%s> (%s)\n", setting.member, vextrel_error_name(s));
            return s;
        }
    }
    return E_VEXTREL_OK;
}

}  // namespace

// A present key must hold a value the family knows, with the texts of the configuration
// analysis; an absent one keeps the module's default.
int32_t check_settings(Run& run) {
    const config_t* config = vextrel_config(run.system);
    for (const Setting& setting : run.family->settings) {
        if (setting.presence || !present(run, setting)) continue;
        const std::string key = key_of(run, setting);
        int32_t s = E_VEXTREL_OK;
        if (setting.pairs) {
            s = check_pairs(config, key, setting.maximum);
        } else if (setting.values) {
            s = config_check_enum(config, key.c_str(), setting.values);
        } else {
            s = config_check_int_range(config, key.c_str(), 0, setting.maximum);
        }
        if (s != E_VEXTREL_OK) return s;
    }
    return E_VEXTREL_OK;
}

// Puts every pin setting into the expander words and writes the expanders that carry one, before
// any supply is enabled.
int32_t drive_settings(Run& run) {
    uint32_t touched = 0;
    for (const Setting& setting : run.family->settings) {
        const Bit& pins = setting.pins;
        if (!setting.values || pins.expander < 0) continue;
        const int found = value_index(run, setting);
        const int index = found < 0 ? 0 : found;
        if (setting.announce) VEXTREL_INFO(setting.announce, setting.values[index]);
        const auto field =
            static_cast<uint16_t>((index << std::countr_zero(pins.mask)) & pins.mask);
        uint16_t& word = run.words[pins.expander];
        word = static_cast<uint16_t>((word & ~pins.mask) | field);
        touched |= 1u << pins.expander;
    }
    for (int i = 0; i < kMaxExpanders; ++i) {
        if (!(touched & (1u << i))) continue;
        const uint8_t address = run.family->expanders[static_cast<size_t>(i)].address;
        VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM,
                      "  ... set module settings 0x%.4X to GPIO expander at address 0x%02x\n",
                      run.words[i], address);
        const int32_t s = pca9535_write_outputs(run.mb, run.partial, address, run.words[i]);
        if (s != E_VEXTREL_OK) {
            VEXTREL_ERROR("Failed to write GPIO's (%i): %s\n", i, vextrel_error_name(s));
            return s;
        }
    }
    return E_VEXTREL_OK;
}

namespace {

// The value a register setting writes, or -1 when the module's section does not hold it.
int32_t register_value(const Run& run, const Setting& setting) {
    if (setting.presence) {
        const char* text = nullptr;
        if (!run.module->config_path) return -1;
        const std::string key = key_of(run, setting);
        return vextrel_config_string(vextrel_config(run.system), key.c_str(), &text) ? 1 : -1;
    }
    if (!setting.values) return value_of(run, setting);
    const int index = value_index(run, setting);
    if (index < 0) return -1;
    return setting.codes ? setting.codes[index] : index;
}

}  // namespace

// Writes the register settings of `device` the module's section holds.
int32_t write_register_settings(Run& run, uint8_t device) {
    for (const Setting& setting : run.family->settings) {
        if (setting.device != device || setting.pins.expander >= 0 || !setting.rails.empty())
            continue;
        if (setting.pairs) {
            const int32_t s = present(run, setting) ? write_pairs(run, setting) : E_VEXTREL_OK;
            if (s != E_VEXTREL_OK) return s;
            continue;
        }
        const int32_t value = register_value(run, setting);
        if (value < 0) continue;
        VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "  %s: register 0x%.2X of device 0x%02x set to %d\n",
                      setting.member, setting.reg, device, value);
        const int32_t s =
            i2c_reg_write8(run.mb, run.partial, device, setting.reg, static_cast<uint8_t>(value));
        if (s != E_VEXTREL_OK) {
            VEXTREL_ERROR("Failed to apply <%s> (%s)\n", setting.member, vextrel_error_name(s));
            return s;
        }
    }
    return E_VEXTREL_OK;
}

// A converter at the voltage its setting chooses, with the margins and limits of a PVIO supply
// around it; without the setting it keeps the voltage stored in it.
int32_t apply_converter_settings(Run& run) {
    for (const Setting& setting : run.family->settings) {
        if (setting.rails.empty()) continue;
        const int index = value_index(run, setting);
        if (index < 0) continue;
        const double volts = setting.volts[index];
        for (int8_t r : setting.rails) {
            const Rail& rail = run.family->rails[static_cast<size_t>(r)];
            VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "  %s: %s PSU at address 0x%02x set to %1.3fV\n",
                          setting.member, rail.name, rail.address, volts);
            const int32_t s = set_limits(run, rail, volts, 0.925, 0.95, 0.975, 1.025, 1.05, 1.075);
            if (s != E_VEXTREL_OK) {
                VEXTREL_ERROR("Failed to apply <%s> (%s)\n", setting.member, vextrel_error_name(s));
                return s;
            }
        }
    }
    return E_VEXTREL_OK;
}

int32_t write_device(Run& run, const Step& step) {
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, step.line, step.device, step.reg, step.value);
    const int32_t s = i2c_reg_write8(run.mb, run.partial, step.device, step.reg, step.value);
    if (s != E_VEXTREL_OK) VEXTREL_ERROR(step.failure, vextrel_error_name(s));
    return s;
}

}  // namespace fm_power
