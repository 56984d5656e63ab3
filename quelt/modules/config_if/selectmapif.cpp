// SelectMAP configuration interface client: control, status, general-purpose pins, reset release
// and the flush that clears the FPGA before a configuration.
#include "modules/client_log.h"
#include "modules/config_if/config_port.h"
#include "modules/config_if/selectmapif_internal.h"
#include "modules/module_checks.h"
#include "quelt/backend.h"
#include "quelt/domain.h"
#include "quelt/msg.h"
#include "quelt/status.h"

namespace {
using namespace quelt::cfgport;
// Helpers called from the flush log under this name, even when the flush runs as the first step of
// a configure run through selectmap_flush.
constexpr const char* kFlush = "quelt_selectmapif_flush_configuration";
constexpr const char* kRelease = "quelt_selectmapif_release_reset";
// The same bit value serves as the control bit written to drive PROGRAM_B and as the status bit
// read back to check it.
constexpr uint8_t kProgramB = QUELT_SELECTMAPIF_STATUS_PROGRAM_B;
constexpr uint8_t kInitB = QUELT_SELECTMAPIF_STATUS_INIT_B;
constexpr const char* kControlFailed =
    "ERROR   : %s(): selectmapif control request failed with code %d\n";

// Logs under the flush's name and always returns E_QUELT_SELECTMAPIF_RESET, so every pin check of
// the flush fails with one code and only the log line tells which pin was wrong.
quelt_status flush_failed(const char* why) {
    QLOG_ERROR_AS(kFlush, "FPGA control flush failed (%s)\n", why);
    return E_QUELT_SELECTMAPIF_RESET;
}

// Pulse-and-settle through the SelectMAP operations: write `bits`, read the status, wait `wait_us`
// on the backend, then read the status again into *status.
quelt_status drive(quelt_module* m, uint8_t bits, uint32_t wait_us, const char* caller,
                   uint8_t* status) {
    return drive_and_settle(quelt::selectmap_ops(), m, bits, wait_us, caller, status);
}
}  // namespace

namespace quelt {
// Built once on first call; control_name is the name drive_and_settle prints when the control
// write fails.
const PortOps& selectmap_ops() {
    static const PortOps ops{quelt_selectmapif_control, quelt_selectmapif_get_status,
                             "quelt_selectmapif_control"};
    return ops;
}

quelt_status selectmap_flush(quelt_module* m, uint8_t* status) {
    QLOG_INFO_AS(QUELT_DEBUG_CONFIG_IF, kFlush,
                 "Driving PROGRAM_B pin high in order to flush fpga configuration...\n");
    // A failed control write or status read is returned as it is, not mapped to the reset code.
    if (quelt_status s = drive(m, kProgramB, 1, kFlush, status); s != E_QUELT_OK) return s;
    // After driving PROGRAM_B high, the settled status must show it high before the low phase
    // starts.
    if (!(*status & kProgramB)) return flush_failed("PROGRAM_B is still low");

    // An extra status read between the two drives; it refreshes *status but its value is not
    // checked.
    if (quelt_status s = quelt_selectmapif_get_status(m, status); s != E_QUELT_OK) return s;
    QLOG_INFO_AS(QUELT_DEBUG_CONFIG_IF, kFlush,
                 "Driving PROGRAM_B pin low in order to flush fpga configuration...\n");
    // Writing 0x00 clears every control bit, PROGRAM_B included.
    if (quelt_status s = drive(m, 0x00, 1, kFlush, status); s != E_QUELT_OK) return s;
    // With PROGRAM_B driven low, both PROGRAM_B and INIT_B must read low after the settle; either
    // one still high ends the flush here.
    if (*status & kProgramB) return flush_failed("PROGRAM_B is still high");
    if (*status & kInitB) return flush_failed("INIT_B is still high");

    // A short backend wait after the low phase, before the last step.
    if (quelt_status s = quelt_backend_usleep(m->domain, 1); s != E_QUELT_OK) return s;
    static const PinNames pins{"PROGRAM_B", "PROGRAM_B is still low", "INIT_B is still low",
                               E_QUELT_SELECTMAPIF_RESET};
    // The last step goes through prepare_for_data with the PROGRAM_B bit, these texts and the
    // reset code, and *status still follows its status reads.
    return prepare_for_data(selectmap_ops(), m, kProgramB, pins, kFlush, status);
}
}  // namespace quelt

extern "C" {

quelt_status quelt_selectmapif_control(quelt_module* m, uint8_t control) {
    if (quelt_status s = quelt::check_handle(m, __func__); s != E_QUELT_OK) return s;
    // The handle is checked first, so write_control never sees a rejected module.
    return write_control(m, control, kControlFailed, __func__);
}

quelt_status quelt_selectmapif_get_status(quelt_module* m, uint8_t* status) {
    if (quelt_status s = quelt::check_handle(m, __func__); s != E_QUELT_OK) return s;
    // The pointer is checked only after the handle, so a bad handle is reported first.
    if (status == nullptr) return E_QUELT_WRONG_PARAMETER;
    // The two texts tell a failed request from a failed readout, and the third field is the status
    // that a time-out is reported as.
    static const StatusTexts texts{
        "ERROR   : %s(): selectmapif status request failed with code %d\n",
        "ERROR   : %s(): selectmapif status readout failed with code %d\n",
        E_QUELT_SELECTMAPIF_TIMEOUT};
    return read_status(m, texts, __func__, status);
}

quelt_status quelt_selectmapif_gpio_set(quelt_module* m, uint32_t low, uint32_t high) {
    if (quelt_status s = quelt::check_handle(m, __func__); s != E_QUELT_OK) return s;
    QLOG_INFO(QUELT_DEBUG_CONFIG_IF, "called ... (quelt module address %s)\n",
              quelt_addr_to_string(m->address));
    // The header carries length 1 and tag 0, and the payload word packs `high` into its upper 32
    // bits and `low` into its lower 32 bits: low 0x1 and high 0x2 give 0x0000000200000001.
    const quelt_msg msg[2] = {quelt_header_create(kCmdGpioSet, 0, 1, 0),
                              (uint64_t{high} << 32) | low};
    // No answer is awaited, so success means only that the write was accepted.
    quelt_status s = quelt_write(m->domain, m->address, msg);
    if (s != E_QUELT_OK) QUELT_SAY(QUELT_LEVEL_ERROR, kControlFailed, __func__, s);
    return s;
}

quelt_status quelt_selectmapif_gpio_get(quelt_module* m, uint64_t* value) {
    if (quelt_status s = quelt::check_handle(m, __func__); s != E_QUELT_OK) return s;
    if (value == nullptr) return E_QUELT_WRONG_PARAMETER;
    // Unlike the status texts, the INFO line for a received value is logged at QUELT_DEBUG_REGIF.
    static const ValueTexts texts{
        kControlFailed,
        "ERROR   : %s(): quelt_read (receiving GPIO) failed with code %d\n",
        "ERROR   : %s(): wrong length (%d) of GPIO response\n",
        "WARNING : %s(): no GPIO received!\n",
        "INFO    : %s(): GPIO 0x%016llx received\n",
        QUELT_DEBUG_REGIF};
    return request_value(m, kCmdGpioGet, texts, __func__, value);
}

quelt_status quelt_selectmapif_release_reset(quelt_module* m) {
    if (quelt_status s = quelt::check_handle(m, __func__); s != E_QUELT_OK) return s;
    QLOG_INFO(QUELT_DEBUG_CONFIG_IF,
              "Driving PROGRAM_B pin high in order to release fpga reset state...\n");
    uint8_t status = 0;
    // A single drive of PROGRAM_B high; unlike the flush, no low phase and no INIT_B check follow.
    if (quelt_status s = drive(m, kProgramB, 1, kRelease, &status); s != E_QUELT_OK) return s;
    if (status & kProgramB) return E_QUELT_OK;
    QLOG_ERROR("FPGA control flush failed (PROGRAM_B is still low)\n");
    return E_QUELT_SELECTMAPIF_RESET;
}

quelt_status quelt_selectmapif_flush_configuration(quelt_module* m) {
    if (quelt_status s = quelt::check_handle(m, __func__); s != E_QUELT_OK) return s;
    // The status byte is needed only as selectmap_flush's out-parameter and is dropped afterwards.
    uint8_t status = 0;
    return quelt::selectmap_flush(m, &status);
}
}
