// SelectMAP configuration interface client: control, status, general-purpose pins, reset release
// and the flush that clears the FPGA before a configuration.
#include "modules/client_log.h"
#include "modules/config_port.h"
#include "modules/module_checks.h"
#include "modules/selectmapif_internal.h"
#include "quelt/backend.h"
#include "quelt/domain.h"
#include "quelt/msg.h"
#include "quelt/status.h"

namespace {
using namespace quelt::cfgport;
// These are used as the caller name in logs, so lines written by the shared helpers appear under
// the public function.
constexpr const char* kFlush = "quelt_selectmapif_flush_configuration";
constexpr const char* kRelease = "quelt_selectmapif_release_reset";
constexpr uint8_t kProgramB = QUELT_SELECTMAPIF_STATUS_PROGRAM_B;
constexpr uint8_t kInitB = QUELT_SELECTMAPIF_STATUS_INIT_B;
constexpr uint8_t kDone = QUELT_SELECTMAPIF_STATUS_DONE;

// Logs the reason and returns the reset error code. Every failed pin check in the flush uses it,
// except the DONE check.
quelt_status flush_failed(const char* why) {
    QLOG_ERROR_AS(kFlush, "FPGA control flush failed (%s)\n", why);
    return E_QUELT_SELECTMAPIF_RESET;
}

// Uses the shared configuration-port helper with the SelectMAP operations. Callers read `*status`
// right after the call, as the pins once the wait is over.
quelt_status drive(quelt_module* m, uint8_t bits, uint32_t wait_us, const char* caller,
                   uint8_t* status) {
    return drive_and_settle(quelt::selectmap_ops(), m, bits, wait_us, caller, status);
}
}  // namespace

namespace quelt {
// A function-local static, built on the first call and then shared. It pairs this module's control
// and status functions with the name used in log lines.
const PortOps& selectmap_ops() {
    static const PortOps ops{quelt_selectmapif_control, quelt_selectmapif_get_status,
                             "quelt_selectmapif_control"};
    return ops;
}

// Drives PROGRAM_B high, then low, then high again, and checks the pins after each step. `status`
// must be non-null and ends holding the last status read.
quelt_status selectmap_flush(quelt_module* m, uint8_t* status) {
    QLOG_INFO_AS(QUELT_DEBUG_CONFIG_IF, kFlush,
                 "Driving PROGRAM_B pin high in order to flush fpga configuration...\n");
    if (quelt_status s = drive(m, kProgramB, 1, kFlush, status); s != E_QUELT_OK) return s;
    if (!(*status & kProgramB)) return flush_failed("PROGRAM_B is still low");

    // The status read between steps is overwritten by the next drive, so only its failure code
    // matters.
    if (quelt_status s = quelt_selectmapif_get_status(m, status); s != E_QUELT_OK) return s;
    QLOG_INFO_AS(QUELT_DEBUG_CONFIG_IF, kFlush,
                 "Driving PROGRAM_B pin low in order to flush fpga configuration...\n");
    // Writing 0x00 clears every control bit, not just PROGRAM_B. INIT_B must follow PROGRAM_B low.
    if (quelt_status s = drive(m, 0x00, 1, kFlush, status); s != E_QUELT_OK) return s;
    if (*status & kProgramB) return flush_failed("PROGRAM_B is still high");
    if (*status & kInitB) return flush_failed("INIT_B is still high");

    // PROGRAM_B stays low for this sleep before it is raised again.
    if (quelt_status s = quelt_backend_usleep(m->domain, 1); s != E_QUELT_OK) return s;
    QLOG_INFO_AS(QUELT_DEBUG_CONFIG_IF, kFlush,
                 "Driving PROGRAM_B pin high in order to prepare fpga for configuration "
                 "process...\n");
    // The longer 5000 µs wait gives INIT_B time to rise. After it, PROGRAM_B and INIT_B must be
    // high and DONE low.
    if (quelt_status s = drive(m, kProgramB, 5000, kFlush, status); s != E_QUELT_OK) return s;
    if (!(*status & kProgramB)) return flush_failed("PROGRAM_B is still low");
    if (!(*status & kInitB)) return flush_failed("INIT_B is still low");
    // DONE still high is logged at info level only, yet the flush returns the reset error.
    if (*status & kDone) {
        QLOG_INFO_AS(QUELT_DEBUG_CONFIG_IF, kFlush, "FPGA reset failed, done pin still high\n");
        return E_QUELT_SELECTMAPIF_RESET;
    }
    QLOG_INFO_AS(QUELT_DEBUG_CONFIG_IF, kFlush, "... finished with E_QUELT_OK\n");
    return E_QUELT_OK;
}
}  // namespace quelt

extern "C" {

quelt_status quelt_selectmapif_control(quelt_module* m, uint8_t control) {
    if (quelt_status s = quelt::check_handle(m, __func__); s != E_QUELT_OK) return s;
    QLOG_INFO(QUELT_DEBUG_CONFIG_IF, "called ... (quelt module address %s)\n",
              quelt_addr_to_string(m->address));
    // The control byte goes to the module as given, without any check of its bits.
    quelt_status s = send_control(m, control);
    if (s != E_QUELT_OK) QLOG_ERROR("selectmapif control request failed with code %d\n", s);
    return s;
}

quelt_status quelt_selectmapif_get_status(quelt_module* m, uint8_t* status) {
    if (quelt_status s = quelt::check_handle(m, __func__); s != E_QUELT_OK) return s;
    if (status == nullptr) return E_QUELT_WRONG_PARAMETER;
    // `*status` is written only when neither the request nor the readout failed. Otherwise it
    // keeps its old value, and the failing stage's code is returned.
    const Reply r = exchange_status(m, __func__, E_QUELT_SELECTMAPIF_TIMEOUT);
    if (r.failed == Stage::write)
        QLOG_ERROR("selectmapif status request failed with code %d\n", r.status);
    else if (r.failed == Stage::read)
        QLOG_ERROR("selectmapif status readout failed with code %d\n", r.status);
    else
        *status = r.param;
    return r.status;
}

quelt_status quelt_selectmapif_gpio_set(quelt_module* m, uint32_t low, uint32_t high) {
    if (quelt_status s = quelt::check_handle(m, __func__); s != E_QUELT_OK) return s;
    QLOG_INFO(QUELT_DEBUG_CONFIG_IF, "called ... (quelt module address %s)\n",
              quelt_addr_to_string(m->address));
    // A one-word payload with `high` in bits 32–63 and `low` in bits 0–31. Example: low 1 and high
    // 2 give 0x0000000200000001. No answer is expected.
    const quelt_msg msg[2] = {quelt_header_create(kCmdGpioSet, 0, 1, 0),
                              (uint64_t{high} << 32) | low};
    quelt_status s = quelt_write(m->domain, m->address, msg);
    if (s != E_QUELT_OK) QLOG_ERROR("selectmapif control request failed with code %d\n", s);
    return s;
}

quelt_status quelt_selectmapif_gpio_get(quelt_module* m, uint64_t* value) {
    if (quelt_status s = quelt::check_handle(m, __func__); s != E_QUELT_OK) return s;
    if (value == nullptr) return E_QUELT_WRONG_PARAMETER;
    // The reply names the first step that failed. `*value` is written only when no step failed,
    // and `r.status` is returned in every case.
    const Reply r = exchange_value(m, kCmdGpioGet);
    switch (r.failed) {
        case Stage::write:
            QLOG_ERROR("selectmapif control request failed with code %d\n", r.status);
            break;
        case Stage::read:
            QLOG_ERROR("quelt_read (receiving GPIO) failed with code %d\n", r.status);
            break;
        case Stage::length:
            QLOG_ERROR("wrong length (%d) of GPIO response\n", r.length);
            break;
        case Stage::command:
            QLOG_WARNING_AT(QUELT_DEBUG_REGIF, "no GPIO received!\n");
            break;
        case Stage::none:
            QLOG_INFO(QUELT_DEBUG_REGIF, "GPIO 0x%016llx received\n",
                      static_cast<unsigned long long>(r.value));
            *value = r.value;
            break;
    }
    return r.status;
}

quelt_status quelt_selectmapif_release_reset(quelt_module* m) {
    if (quelt_status s = quelt::check_handle(m, __func__); s != E_QUELT_OK) return s;
    QLOG_INFO(QUELT_DEBUG_CONFIG_IF,
              "Driving PROGRAM_B pin high in order to release fpga reset state...\n");
    uint8_t status = 0;
    // A single rise of PROGRAM_B with a 1 µs settle. Success needs only PROGRAM_B to read back
    // high; INIT_B and DONE are not checked.
    if (quelt_status s = drive(m, kProgramB, 1, kRelease, &status); s != E_QUELT_OK) return s;
    if (status & kProgramB) return E_QUELT_OK;
    QLOG_ERROR("FPGA control flush failed (PROGRAM_B is still low)\n");
    return E_QUELT_SELECTMAPIF_RESET;
}

quelt_status quelt_selectmapif_flush_configuration(quelt_module* m) {
    if (quelt_status s = quelt::check_handle(m, __func__); s != E_QUELT_OK) return s;
    // The final pin status stays local; the caller gets only the flush's return code.
    uint8_t status = 0;
    return quelt::selectmap_flush(m, &status);
}
}
