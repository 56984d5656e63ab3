// The system of a data subcommand, and its messages kept out of the data.
#include "cli_system.h"

#include <cstdarg>

#include "quelt/identify.h"
#include "vextrel/errors.h"
#include "vextrel/log.h"

namespace vcli {
namespace {

// The stream print_message writes to; stdout until messages_to changes it, and shared by the two
// functions below.
std::FILE* message_out = stdout;

// The library's message handler: its first argument is ignored, so every message goes to
// message_out whatever that value is.
int print_message(int, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vfprintf(message_out, format, args);
    va_end(args);
    return n;
}

}  // namespace

// The stream is set before the handler is installed, so the handler never writes to the old
// stream.
void messages_to(std::FILE* out) {
    message_out = out;
    vextrel_set_message_handler(print_message);
}

int32_t report(const char* subcommand, int32_t status) {
    std::fprintf(stderr, "vextrel %s: %s\n", subcommand, vextrel_error_name(status));
    return status;
}

// If the scan fails, the system is closed here, so the caller never holds a handle that is open
// but unscanned.
int32_t open_scanned(const char* subcommand, const std::string& config, vextrel_handle** system) {
    int32_t s = vextrel_open(system, config.c_str());
    if (s != E_VEXTREL_OK) return report(subcommand, s);
    if ((s = quelt_identify_scan((*system)->domain)) != E_QUELT_OK) {
        vextrel_close(system);
        return report(subcommand, s);
    }
    return E_VEXTREL_OK;
}

// The close always runs, and an earlier failure wins over its result: a failing status with a good
// close returns the failing status, and success with a failing close returns the close's status.
int32_t close_system(vextrel_handle** system, int32_t status) {
    const int32_t closed = vextrel_close(system);
    return status != E_VEXTREL_OK ? status : closed;
}

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace vcli
