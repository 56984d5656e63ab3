// The extension boards and cables named by x_board_list: each one's type, vendor, name, size,
// top connectors and I/O voltages (its positions have a unit of their own).
#include <cstring>
#include <string>

#include "config/analysis.h"
#include "config/x_board_sizes.h"
#include "core/log_macros.h"
#include "vextrel/config.h"
#include "vextrel/log.h"

namespace config_analysis {
namespace {

// The null ends the list for check_enum, which is given no count.
const char* const kTypes[] = {"BOARD", "CABLE", "VERTICAL", nullptr};
const char* const kVoltages[] = {"P1V0", "P1V1", "P1V2", "P1V35", "P1V5",
                                 "P1V8", "P2V5", "P3V3", "AUTO",  nullptr};

// A text of at most `limit` characters below 0x80.
void check_text(Run& run, const std::string& key, size_t limit) {
    const char* value = nullptr;
    if (!require_string(run, key, &value)) return;
    // The limit counts bytes. A vendor of 16 characters fails the limit of 15.
    if (std::strlen(value) > limit) {
        VEXTREL_ERROR("Value \"%s\" of entry <%s> exceeds the maximum length of %d characters!\n",
                      value, key.c_str(), static_cast<int>(limit));
        run.record(E_VEXTREL_CONFIG_WRONG_ENTRY);
        return;
    }
    // Only the first byte at or above 0x80 is reported, because the check stops there.
    for (const char* p = value; *p; ++p) {
        if (static_cast<unsigned char>(*p) >= 0x80) {
            VEXTREL_ERROR("Value \"%s\" of entry <%s> contains invalid characters (%c)!\n", value,
                          key.c_str(), *p);
            run.record(E_VEXTREL_CONFIG_WRONG_ENTRY);
            return;
        }
    }
}

// Returns the table row for the size name, or null after the error that lists every known size.
const vextrel_board_size* check_size(Run& run, const std::string& key) {
    const char* value = nullptr;
    if (!require_string(run, key, &value)) return nullptr;
    if (const vextrel_board_size* size = board_size(value)) return size;
    std::string list;
    // The table ends at a row with a null name. The list reads " A, B" for names A and B: a comma
    // before each name but the first, and a space before every name.
    for (const vextrel_board_size* s = board_size_table; s->name; ++s) {
        if (s != board_size_table) list += ',';
        list += ' ';
        list += s->name;
    }
    VEXTREL_ERROR("%s is not a valid value for <%s>!\n", value, key.c_str());
    VEXTREL_ERROR("  possible values are: %s\n", list.c_str());
    run.record(E_VEXTREL_CONFIG_WRONG_ENTRY);
    return nullptr;
}

void check_top_connectors(Run& run, const char* name, const char* type,
                          const vextrel_board_size* size) {
    const std::string key = key_of(VEXTREL_KEY_X_BOARD_FMT "." VEXTREL_MEMBER_TOP_CONNECTORS, name);
    announce_exists(key);
    const config_setting_t* list = setting(run, key);
    // top_connectors is optional, so an absent list is not an error.
    if (!list) return;
    VEXTREL_DEBUG(VEXTREL_DEBUG_CONFIG_ANALYSIS, "... has top connectors\n");
    // A cable fails here whenever the key exists, even with an empty list.
    if (type && std::strcmp(type, "CABLE") == 0) {
        VEXTREL_ERROR("Wrong top connector on extension board <system_configuration.%s>\n", name);
        VEXTREL_ERROR("  Cables cannot have top connectors!\n");
        run.record(E_VEXTREL_CONFIG_TO_MUCH_ENTRIES);
        return;
    }
    // With an unknown size there is nothing to compare against, so the remaining checks are
    // skipped.
    if (!size) return;
    const int count = config_setting_length(list);
    if (count > size->count) {
        VEXTREL_ERROR(
            "To many entries for top connectors on extension board "
            "<system_configuration.%s>\n",
            name);
        VEXTREL_ERROR("  (according size definition)\n");
        run.record(E_VEXTREL_CONFIG_TO_MUCH_ENTRIES);
        return;
    }
    for (int i = 0; i < count; ++i) {
        const char* connector = config_setting_get_string_elem(list, i);
        VEXTREL_DEBUG(VEXTREL_DEBUG_CONFIG_ANALYSIS, "Connector:%s\n", connector ? connector : "");
        // A non-string element gives null and is refused like an unknown connector. The check is
        // exact and case-sensitive.
        if (connector && size_has_connector(*size, connector)) continue;
        VEXTREL_ERROR("Wrong top connector on extension board <system_configuration.%s>\n", name);
        VEXTREL_ERROR(
            "  A top connector %s does not exist on such a board (according the size "
            "definition)\n",
            connector ? connector : "");
        run.record(E_VEXTREL_CONFIG_WRONG_ENTRY);
    }
}

void check_voltages(Run& run, const char* name, const char* type, const vextrel_board_size* size) {
    // Without a valid type, which voltage keys apply is unknown, so none are checked.
    if (!type) return;
    // CABLE and VERTICAL have a single v_io key.
    if (std::strcmp(type, "BOARD") != 0) {
        check_enum(run, key_of(VEXTREL_KEY_X_BOARD_FMT "." VEXTREL_MEMBER_V_IO, name), kVoltages);
        return;
    }
    VEXTREL_DEBUG(VEXTREL_DEBUG_CONFIG_ANALYSIS, "Checking V_IO entries (board_type=%s)\n", type);
    if (!size) return;
    // A BOARD has one voltage key per connector of its size, named by appending that connector to
    // the prefix.
    for (int i = 0; i < size->count; ++i) {
        check_enum(run,
                   key_of(VEXTREL_KEY_X_BOARD_FMT "." VEXTREL_MEMBER_V_IO_B_PREFIX "%s", name,
                          size->connectors[i]),
                   kVoltages);
    }
}

}  // namespace

const vextrel_board_size* board_size(const char* name) {
    // A linear search up to the null-named row. A null name matches nothing and returns null.
    for (const vextrel_board_size* s = board_size_table; s->name; ++s) {
        if (name && std::strcmp(s->name, name) == 0) return s;
    }
    return nullptr;
}

bool size_has_connector(const vextrel_board_size& size, const char* connector) {
    for (int i = 0; i < size.count; ++i) {
        if (std::strcmp(size.connectors[i], connector) == 0) return true;
    }
    return false;
}

// Checks run in a fixed order: type, vendor, name, size, positions, top connectors, voltages. The
// first failure stops all later checks.
void analyse_x_board(Run& run, const char* name) {
    const std::string x = key_of(VEXTREL_KEY_X_BOARD_FMT, name);
    const std::string type_key = x + "." VEXTREL_MEMBER_TYPE;
    // type is read only after check_enum has accepted the key, so it is one of kTypes.
    const char* type = check_enum(run, type_key, kTypes) ? string_at(run, type_key) : nullptr;
    check_text(run, x + "." VEXTREL_MEMBER_VENDOR, 15);
    check_text(run, x + "." VEXTREL_MEMBER_NAME, 31);
    const vextrel_board_size* size = check_size(run, x + "." VEXTREL_MEMBER_SIZE);
    // The size name from the table row is passed on, and analyse_x_positions looks the row up
    // again by it.
    analyse_x_positions(run, name, type, size ? size->name : nullptr);
    check_top_connectors(run, name, type, size);
    check_voltages(run, name, type, size);
}

void analyse_x_board_list(Run& run) {
    VEXTREL_DEBUG(VEXTREL_DEBUG_CONFIG_ANALYSIS, "Checking x_board_list\n");
    const config_setting_t* list = setting(run, VEXTREL_KEY_X_BOARD_LIST);
    const int count = list ? config_setting_length(list) : 0;
    // A missing or empty list only warns, because using no extension boards is allowed.
    if (!list || count == 0) {
        if (list) {
            VEXTREL_WARNING(
                "  The configuration file contains a empty <system_configuration.x_board_list> "
                "list.\n");
        } else {
            VEXTREL_WARNING(
                "  The configuration file does not contain an <system_configuration.x_board_list> "
                "entry.\n");
        }
        VEXTREL_WARNING("    No extension boards, interconnect board or cables are in use\n");
        return;
    }
    for (int i = 0; i < count; ++i) {
        const std::string element = key_of(VEXTREL_KEY_X_BOARD_LIST ".[%d]", i);
        const char* name = nullptr;
        if (!require_string(run, element, &name)) continue;
        // Only a plain name: a dotted or indexed one would reach into other sections.
        const bool plain = is_setting_name(name);
        const std::string section = key_of(VEXTREL_KEY_X_BOARD_FMT, name);
        // A name that is not plain, or that has no section of its own, is recorded as a missing
        // entry.
        if (!plain || !exists(run, section)) {
            VEXTREL_ERROR("system_configuration.x_board_list contains an entry '%s'\n", name);
            VEXTREL_ERROR("  but there is no related section <%s>!\n", section.c_str());
            run.record(E_VEXTREL_CONFIG_MISSING_ENTRY);
            continue;
        }
        analyse_x_board(run, name);
    }
}

}  // namespace config_analysis
