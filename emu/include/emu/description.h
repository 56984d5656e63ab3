// System description files (libconfig) for the emulator.
#pragma once

#include <string>

#include "emu/tree.h"

namespace vemu {

// Builds the module tree a description file gives. Throws std::runtime_error with the file
// name, line and reason when the file cannot be read or describes an impossible tree.
Tree load_description(const std::string& path);

}  // namespace vemu
