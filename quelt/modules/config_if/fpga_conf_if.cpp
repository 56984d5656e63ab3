// Intel FPGA configuration interface client: control, status, ratio, width, version and CRC
// requests, the Stratix 10 and Arria 10 flushes and the reset release.
#include "modules/client_log.h"
#include "modules/config_if/fpga_conf_if_internal.h"
#include "modules/module_checks.h"
#include "quelt/domain.h"
#include "quelt/msg.h"
#include "quelt/status.h"

namespace {
using namespace quelt::cfgport;
// These four request codes follow the shared codes of the header, which end at kCmdGpioGet;
// value() finds a request's texts by matching this code.
constexpr uint8_t kCmdRatio = 0x25, kCmdWidth = 0x26, kCmdVersion = 0x27, kCmdCrc = 0x28;
constexpr uint8_t kNConfig = QUELT_FPGA_CONF_IF_STATUS_NCONFIG;
// This one format serves the ratio write and the write step of the width, version and CRC
// requests, so a failed write reads the same in each.
constexpr const char* kRequestFailed =
    "ERROR   : %s(): conf_if control request failed with code %d\n";

// The width, version and CRC requests, each with its own texts.
quelt_status value(quelt_module* m, uint8_t cmd, const char* caller, uint64_t* out) {
    // Kind pairs a command code with the log texts request_value uses for it.
    struct Kind {
        uint8_t cmd;
        ValueTexts texts;
    };
    // The static table is built once; the lookup below walks its three entries in order.
    static const Kind kinds[] = {
        {kCmdWidth,
         {kRequestFailed, "ERROR   : %s(): quelt_read (receiving data width) failed with code %d\n",
          "ERROR   : %s(): wrong length (%d) of DWIDTH response\n",
          "WARNING : %s(): no DWIDTH received!\n", "INFO    : %s(): DWIDTH 0x%016llx received\n",
          QUELT_DEBUG_CONFIG_IF}},
        {kCmdVersion,
         {kRequestFailed, "ERROR   : %s(): quelt_read (receiving version) failed with code %d\n",
          "ERROR   : %s(): wrong length (%d) of version response\n",
          "WARNING : %s(): no version received!\n", "INFO    : %s(): VERSION 0x%016llx received\n",
          QUELT_DEBUG_CONFIG_IF}},
        {kCmdCrc,
         {kRequestFailed, "ERROR   : %s(): quelt_read (receiving CRC) failed with code %d\n",
          "ERROR   : %s(): wrong length (%d) of CRC response\n",
          "WARNING : %s(): no CRC received!\n", "INFO    : %s(): GPIO 0x%016llx received\n",
          QUELT_DEBUG_CONFIG_IF}},
    };
    // For example, kCmdVersion matches the second entry, so request_value logs with the version
    // texts and stores the one answer word in *out.
    for (const Kind& k : kinds)
        if (k.cmd == cmd) return request_value(m, cmd, k.texts, caller, out);
    // A code missing from the table returns without logging or sending anything; the three callers
    // in this file pass kCmdWidth, kCmdVersion and kCmdCrc, which are all listed.
    return E_QUELT_INTERNAL_ERROR;
}

// Logs under the caller's name and returns the same status that intel_flush gives
// prepare_for_data, so the flush and the reset release fail with one code.
quelt_status pin_failed(const char* caller, const char* why) {
    QLOG_ERROR_AS(caller, "FPGA control flush failed (%s)\n", why);
    return E_QUELT_FPGA_CONF_IF_RESET;
}
}  // namespace

namespace quelt {
// The function-local static is built on first use and shared by the flush, the reset release and
// every configuration run through ConfigRun.
const PortOps& intel_ops() {
    static const PortOps ops{quelt_fpga_conf_if_control, quelt_fpga_conf_if_get_status,
                             "quelt_fpga_conf_if_control"};
    return ops;
}

// Binds the Intel pin names to the shared last flush step; `control` carries the device family's
// bits, and *status receives the last status read.
quelt_status intel_flush(quelt_module* m, uint8_t control, const char* caller, uint8_t* status) {
    static const PinNames pins{"nCONFIG", "nCONFIG is still low", "nSTATUS is still low",
                               E_QUELT_FPGA_CONF_IF_RESET};
    return prepare_for_data(intel_ops(), m, control, pins, caller, status);
}
}  // namespace quelt

extern "C" {

quelt_status quelt_fpga_conf_if_control(quelt_module* m, uint8_t control) {
    // The handle is checked first; write_control then sends the bits without awaiting an answer.
    if (quelt_status s = quelt::check_handle(m, __func__); s != E_QUELT_OK) return s;
    return write_control(
        m, control, "ERROR   : %s(): fpga_conf_if control request failed with code %d\n", __func__);
}

quelt_status quelt_fpga_conf_if_get_status(quelt_module* m, uint8_t* status) {
    if (quelt_status s = quelt::check_handle(m, __func__); s != E_QUELT_OK) return s;
    // The output pointer is checked only after the handle, so a bad handle is reported before a
    // null pointer.
    if (status == nullptr) return E_QUELT_WRONG_PARAMETER;
    static const StatusTexts texts{"ERROR   : %s(): conf_if status request failed with code %d\n",
                                   "ERROR   : %s(): conf_if status readout failed with code %d\n",
                                   E_QUELT_FPGA_CONF_IF_TIMEOUT};
    return read_status(m, texts, __func__, status);
}

quelt_status quelt_fpga_conf_if_c2dr(quelt_module* m, uint64_t ratio) {
    if (quelt_status s = quelt::check_handle(m, __func__); s != E_QUELT_OK) return s;
    // The module is sent the ratio minus one in one payload word: a ratio of 4 goes out as 3.
    const quelt_msg msg[2] = {quelt_header_create(kCmdRatio, 0, 1, 0), ratio - 1};
    quelt_status s = quelt_write(m->domain, m->address, msg);
    // Only the write is checked; no answer is read for this command.
    if (s != E_QUELT_OK) QUELT_SAY(QUELT_LEVEL_ERROR, kRequestFailed, __func__, s);
    return s;
}

quelt_status quelt_fpga_conf_if_dwidth_get(quelt_module* m, uint64_t* width) {
    if (quelt_status s = quelt::check_handle(m, __func__); s != E_QUELT_OK) return s;
    if (width == nullptr) return E_QUELT_WRONG_PARAMETER;
    return value(m, kCmdWidth, __func__, width);
}

quelt_status quelt_fpga_conf_if_version_get(quelt_module* m, uint64_t* version) {
    if (quelt_status s = quelt::check_handle(m, __func__); s != E_QUELT_OK) return s;
    if (version == nullptr) return E_QUELT_WRONG_PARAMETER;
    uint8_t status = 0;
    // The version request needs the status first, because only its version bit shows whether the
    // module answers one.
    if (quelt_status s = quelt_fpga_conf_if_get_status(m, &status); s != E_QUELT_OK) {
        QLOG_ERROR("Failed to query the module status: %s\n", quelt_status_name(s));
        return s;
    }
    // Without that bit the version is reported as 1 and no request is sent; log_crc then skips the
    // CRC, which it reads only above version 1.
    if (!(status & QUELT_FPGA_CONF_IF_STATUS_VERSION)) {
        *version = 1;
        return E_QUELT_OK;
    }
    return value(m, kCmdVersion, __func__, version);
}

quelt_status quelt_fpga_conf_if_crc_get(quelt_module* m, uint64_t* crc) {
    if (quelt_status s = quelt::check_handle(m, __func__); s != E_QUELT_OK) return s;
    if (crc == nullptr) return E_QUELT_WRONG_PARAMETER;
    return value(m, kCmdCrc, __func__, crc);
}

quelt_status quelt_fpga_conf_if_flush_configuration_intel_s10_fpga(quelt_module* m, uint8_t extra) {
    if (quelt_status s = quelt::check_handle(m, __func__); s != E_QUELT_OK) return s;
    uint8_t status = 0;
    // `extra` is ORed into the same base bits the AVST configuration run uses; that run adds 0x40
    // when QUELT_CONF_OPT_S10_FLAG is set.
    return quelt::intel_flush(m, static_cast<uint8_t>(0x25 | extra), __func__, &status);
}

quelt_status quelt_fpga_conf_if_flush_configuration_intel_a10_fpga(quelt_module* m) {
    if (quelt_status s = quelt::check_handle(m, __func__); s != E_QUELT_OK) return s;
    uint8_t status = 0;
    // These bits match the ones the FPP configuration run passes to intel_flush.
    return quelt::intel_flush(m, 0x05, __func__, &status);
}

quelt_status quelt_fpga_conf_if_release_reset_intel_fpga(quelt_module* m) {
    if (quelt_status s = quelt::check_handle(m, __func__); s != E_QUELT_OK) return s;
    QLOG_INFO(QUELT_DEBUG_CONFIG_IF,
              "Driving nCONFIG pin high in order to release fpga reset state...\n");
    uint8_t status = 0;
    // Drives only the nCONFIG bit, waits 1 µs and reads the status again into `status`.
    quelt_status s = drive_and_settle(quelt::intel_ops(), m, kNConfig, 1, __func__, &status);
    if (s != E_QUELT_OK) return s;
    // Success needs nCONFIG to read back high in that second status read.
    if (status & kNConfig) return E_QUELT_OK;
    return pin_failed(__func__, "nCONFIG is still low");
}
}
