// The plugin search: which directories are tried, and which library file a plugin name gives.
#ifndef VEXTREL_SRC_PLUGIN_SEARCH_PATH_H
#define VEXTREL_SRC_PLUGIN_SEARCH_PATH_H

#include <libconfig.h>

#include <string>
#include <vector>

namespace vextrel_plugin {

// Prefixes "<dir>/plugin/linux/" in search order. `config` may be null.
std::vector<std::string> search_path(const config_t* config);

// A plain file name: non-empty, only [A-Za-z0-9_.-] and no "..", so it cannot leave the
// plugin directory it is looked up in.
bool is_plain_name(const std::string& name);

// The first prefix + name + ".so" that is an existing regular file, or "" when none is.
std::string find_library(const std::vector<std::string>& prefixes, const std::string& name);

}  // namespace vextrel_plugin

#endif
