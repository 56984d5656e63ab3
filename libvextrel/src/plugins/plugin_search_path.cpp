// Where plugin libraries are looked for. Every candidate is an exact path (never a bare name),
// so the dynamic loader never falls back to its own library search.
#include "plugins/plugin_search_path.h"

#include <sys/stat.h>

#include <cstdlib>

#include "core/log_macros.h"
#include "vextrel/config.h"
#include "vextrel/plugin.h"

namespace vextrel_plugin {
namespace {

// find_library appends the plugin name directly after this prefix, so each stored entry is the
// full directory text that a file name follows.
void add(std::vector<std::string>& prefixes, const std::string& dir) {
    prefixes.push_back(dir + "/" VEXTREL_PLUGIN_SUBDIR);
    VEXTREL_DEBUG(VEXTREL_DEBUG_PLUGIN, "plugin search path '%s' added\n", prefixes.back().c_str());
}

// The directory of the file the "backend" setting was read from, or "" when unknown.
std::string config_directory(const config_t* config) {
    if (!config) return "";
    config_setting_t* backend = config_lookup(config, VEXTREL_KEY_BACKEND);
    const char* file = backend ? config_setting_source_file(backend) : nullptr;
    if (!file) return "";
    VEXTREL_DEBUG(VEXTREL_DEBUG_PLUGIN, "config file name is '%s'\n", file);
    std::string name(file);
    // Cuts at the last '/' or '\'; "/etc/v/sys.cfg" gives "/etc/v". A file at the root (cut 0) or
    // a bare file name gives "", so no prefix is added for it.
    size_t cut = name.find_last_of("\\/");
    if (cut == std::string::npos || cut == 0) return "";
    return name.substr(0, cut);
}

// VEXTREL_PLUGINS entries, last first, empty ones skipped.
void add_environment_list(std::vector<std::string>& prefixes) {
    const char* list = std::getenv("VEXTREL_PLUGINS");
    if (!list) return;
    VEXTREL_DEBUG(VEXTREL_DEBUG_PLUGIN, "environment variable VEXTREL_PLUGINS is set to '%s'\n",
                  list);
    std::vector<std::string> entries;
    std::string text(list);
    size_t start = 0;
    // The `<=` bound also takes the text after the last ';'. Empty pieces from ";;" or from a
    // leading or trailing ';' are skipped, so "a;;b;" yields a and b.
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) entries.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // Adding the entries in reverse means "a;b" is searched as b before a.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) add(prefixes, *it);
}

}  // namespace

std::vector<std::string> search_path(const config_t* config) {
    std::vector<std::string> prefixes;
    // The search order is the current directory, then the config file's directory, then
    // VEXTREL_PLUGINS, then $VEXTREL; find_library takes the first hit.
    add(prefixes, ".");
    std::string dir = config_directory(config);
    if (!dir.empty()) add(prefixes, dir);
    add_environment_list(prefixes);
    if (const char* home = std::getenv("VEXTREL")) {
        add(prefixes, home);
    } else {
        VEXTREL_WARNING(
            "VEXTREL environment variable is not set. Plugins from the Vextrel software "
            "installation cannot be loaded.\n");
    }
    return prefixes;
}

bool is_plain_name(const std::string& name) {
    // ".." anywhere is refused, even inside "a..b"; a single '.' is allowed.
    if (name.empty() || name.find("..") != std::string::npos) return false;
    for (char c : name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '.' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::string find_library(const std::vector<std::string>& prefixes, const std::string& name) {
    for (const std::string& prefix : prefixes) {
        std::string path = prefix + name + VEXTREL_PLUGIN_SUFFIX;
        struct stat st;
        // stat follows symbolic links, so a link to a regular file counts as found; directories
        // and other non-regular files do not.
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
    }
    return "";
}

}  // namespace vextrel_plugin
