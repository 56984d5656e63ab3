// What the data subcommands of `vextrel` share: the system opened and scanned with the library's
// messages sent where the subcommand's data does not go, and JSON text.
#pragma once

#include <cstdio>
#include <string>

#include "vextrel/system.h"

namespace vcli {

// Sends the library's messages to `out` (stdout or stderr) from now on.
void messages_to(std::FILE* out);

// Opens the system of `config` and identifies its modules. On failure the system is closed,
// "vextrel NAME: STATUS" is on standard error and the failing status is returned.
int32_t open_scanned(const char* subcommand, const std::string& config, vextrel_handle** system);

// Closes the system; returns `status`, or the close's status when `status` was success.
int32_t close_system(vextrel_handle** system, int32_t status);

// Tells a failing status on standard error as "vextrel NAME: STATUS_NAME" and returns it.
int32_t report(const char* subcommand, int32_t status);

// `text` as a JSON string, quotes included.
std::string json_string(const std::string& text);

}  // namespace vcli
