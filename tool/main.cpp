// queltbasic_test: opens a system, finds the user design at 01-00 and runs one test mode on its
// registers.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "exit_status.h"
#include "modes.h"
#include "quelt/identify.h"
#include "tool_output.h"
#include "vextrel/ctrlfpga.h"
#include "vextrel/errors.h"
#include "vextrel/log.h"
#include "vextrel/system.h"

namespace {
// Installed as the library's message handler, so its output lands on the same standard output as
// say(). The level argument is ignored, and the vfprintf count (negative on a write error) is
// returned to the library.
int print_message(int, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = std::vfprintf(stdout, format, args);
    va_end(args);
    return n;
}

// Scan, print and address lookup run in that order, and the first failing status ends the chain. A
// successful lookup is not taken as proof of a module: main still checks *user for null
// afterwards.
quelt_status find_user_module(vextrel_handle* system, quelt_module** user) {
    quelt_status s = quelt_identify_scan(system->domain);
    if (s == E_QUELT_OK) s = quelt_identify_print(system->domain);
    if (s != E_QUELT_OK) return s;
    const quelt_addr_t address[QUELT_ADDR_SIZE] = {2, 0x01, 0x00};
    return quelt_identify_by_address(system->domain, address, user);
}

// Sends VEXTREL_SYNC_RESET_0 on clocks 1 through 4. The results are not checked, so a failed event
// does not stop the run.
void send_sync_events(vextrel_handle* system) {
    for (int clock = 1; clock <= 4; ++clock)
        vextrel_acm_sync_event(system, 0, clock, VEXTREL_SYNC_RESET_0);
}

// An empty or unknown mode word matches none of the three modes and returns E_QUELT_OK. The tool
// then just closes the system and exits 0.
int32_t run_mode(quelt_module* user, const std::string& mode, const char* op1, const char* op2) {
    if (mode == "CAPTURE") return run_capture(user, op1, op2);
    if (mode == "WR") return run_write(user, op1, op2);
    if (mode == "RD") return run_read(user, op1, op2);
    return E_QUELT_OK;
}
}  // namespace

int main(int argc, char** argv) {
    // Whole lines reach a pipe or a file at once, so an interrupted run keeps what it printed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Only the configuration file is required. A missing mode or operand becomes "", and parse_hex
    // reads "" as 0, so "RD" with no operands reads register 0 alone.
    if (argc < 2) {
        say("Wrong arguments! Usage:\n    queltbasic_test [CONFIGFILE.cfg]\n");
        return exit_code(-1);
    }
    const char* mode = argc > 2 ? argv[2] : "";
    const char* op1 = argc > 3 ? argv[3] : "";
    const char* op2 = argc > 4 ? argv[4] : "";
    // Installed before vextrel_open, so the messages printed while opening already go through
    // print_message.
    int32_t s = vextrel_set_message_handler(print_message);
    if (s != 0) {
        say("ERROR: Failed to install message handler (code %d)\n", s);
        return exit_code(s);
    }
    vextrel_handle* system = nullptr;
    if ((s = vextrel_open(&system, argv[1])) != 0) {
        say("ERROR: Failed connect to VEXTREL system (%s)\n", vextrel_error_name(s));
        return exit_code(s);
    }
    quelt_module* user = nullptr;
    if ((s = find_user_module(system, &user)) != E_QUELT_OK) return exit_code(report_failure(s));
    if (user == nullptr) {
        say("ERROR: Failed to identify user module. \n");
        return exit_code(-1);
    }
    send_sync_events(system);
    say("%s\n%s\n", std::string(80, '+').c_str(), std::string(80, '+').c_str());
    say("ARGS %s %s %s\n", mode, op1, op2);
    // The exit status is the mode's failing status, else the one vextrel_close returns. exit_code
    // turns a status of 256, whose low byte is 0, into 1.
    if ((s = run_mode(user, mode, op1, op2)) != E_QUELT_OK) return exit_code(s);
    return exit_code(vextrel_close(&system));
}
