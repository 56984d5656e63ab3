// Intel configuration run: port width and DCLK ratio, flush, chunked transfer, optional zero
// padding, toggle clock mode and CONF_DONE polls against a time limit; the toggle clock is
// switched off again on every path once the file is open.
#define QLOG_FUNCTION "quelt_fpga_conf_if_configure_intel_fpga"

#include <time.h>

#include <cerrno>
#include <cstring>

#include "modules/client_log.h"
#include "modules/config_if/fpga_conf_if_internal.h"
#include "modules/module_checks.h"
#include "quelt/backend.h"
#include "quelt/domain.h"
#include "quelt/msg.h"
#include "quelt/status.h"

namespace {
using namespace quelt::cfgport;
// Every log line and helper call in this file speaks as the public configure entry point.
constexpr const char* kCaller = QLOG_FUNCTION;
// 24 bytes are three payload words.
constexpr size_t kPaddingBytes = 24;

// The DCLK-to-DATA ratio for the port and the options; 0 when they do not go together.
uint32_t ratio_for(uint32_t interface_number, uint32_t width, uint32_t options) {
    // AVST always uses ratio 1, whatever the options.
    if (interface_number == QUELT_CONF_IF_INTEL_AVST) {
        QLOG_INFO(QUELT_DEBUG_CONFIG_IF, "using AVST x%i interface\n", static_cast<int>(width));
        return 1;
    }
    QLOG_INFO(QUELT_DEBUG_CONFIG_IF, "using FPP x%i interface\n", static_cast<int>(width));
    const bool compressed = options & QUELT_CONF_OPT_COMPRESSED;
    const bool encrypted = options & QUELT_CONF_OPT_ENCRYPTED;
    // FPP starts at 1. Compressed gives width / 4 (32 → 8, 8 → 2), encrypted gives width / 8 (32 →
    // 4, 8 → 1), and both at once give 0, which the caller treats as an error.
    uint32_t ratio = 1;
    if (compressed && encrypted) {
        QLOG_ERROR("Bitstreams for Arria 10 devices can not be compressed and encrypted\n");
        return 0;
    } else if (compressed) {
        ratio = width / 4;
        QLOG_INFO(QUELT_DEBUG_CONFIG_IF, "Bitstream is compressed\n");
    } else if (encrypted) {
        ratio = width / 8;
        QLOG_INFO(QUELT_DEBUG_CONFIG_IF, "Bitstream is uncompressed and encrypted\n");
    } else {
        QLOG_INFO(QUELT_DEBUG_CONFIG_IF, "Bitstream is not compressed nor encrypted\n");
    }
    QLOG_INFO(QUELT_DEBUG_CONFIG_IF, "DCLK-to-DATA Ratio is %i\n", static_cast<int>(ratio));
    return ratio;
}

// The width and ratio steps before the file is opened.
quelt_status port_ratio(quelt_module* m, uint32_t interface_number, uint32_t options,
                        uint32_t* ratio) {
    uint64_t width = 0;
    if (quelt_status s = quelt_fpga_conf_if_dwidth_get(m, &width); s != E_QUELT_OK) return s;
    // Only 8, 16 or 32 is accepted. This check runs before the file is opened, so a bad width
    // never opens it.
    if (width != 8 && width != 16 && width != 32) {
        QLOG_ERROR("invalid data bitwitdh of config interface %i\n", static_cast<int>(width));
        return E_QUELT_FPGA_CONF_IF_INTERNAL_ERROR;
    }
    QLOG_INFO(QUELT_DEBUG_CONFIG_IF, "work with the INTEL file\n");
    *ratio = ratio_for(interface_number, static_cast<uint32_t>(width), options);
    // A ratio of 0 can only come from the compressed-and-encrypted case above.
    return *ratio ? E_QUELT_OK : E_QUELT_FPGA_CONF_IF_INTERNAL_ERROR;
}

quelt_status send_padding(quelt_module* m, uint16_t tag) {
    // Only the header is given; aggregate initialization zero-fills the three payload words. The
    // tag continues from the last data message.
    const quelt_msg msg[1 + kPaddingBytes / 8] = {
        quelt_header_create(kCmdData, 0, kPaddingBytes / 8, tag)};
    quelt_status s = quelt_write(m->domain, m->address, msg);
    if (s != E_QUELT_OK) {
        QLOG_ERROR("selectmapif sending configuration data to fpga failed with code %d\n", s);
        return s;
    }
    QLOG_INFO(QUELT_DEBUG_CONFIG_IF, "----------------------\n");
    QLOG_INFO(QUELT_DEBUG_CONFIG_IF, "Sending dummy %d Bytes ...\n",
              static_cast<int>(kPaddingBytes));
    QLOG_INFO(QUELT_DEBUG_CONFIG_IF, "----------------------\n");
    return E_QUELT_OK;
}

// Seconds on the monotonic clock (so a change of the wall clock cannot stretch the wait).
quelt_status now_s(double* seconds) {
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) {
        QLOG_ERROR("Failed to query the current time: %s\n", std::strerror(errno));
        return E_QUELT_INTERNAL_ERROR;
    }
    *seconds = static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
    return E_QUELT_OK;
}

// The version and CRC of what the module received, for the debug log only.
quelt_status log_crc(quelt_module* m) {
    // With the debug bit off, nothing is sent to the module.
    if (!(quelt_get_debug_flags() & QUELT_DEBUG_CONFIG_IF)) return E_QUELT_OK;
    uint64_t version = 0, crc = 0;
    if (quelt_status s = quelt_fpga_conf_if_version_get(m, &version); s != E_QUELT_OK) {
        QLOG_ERROR("Failed to query the module version: %s\n", quelt_status_name(s));
        return s;
    }
    // A failed CRC request is ignored, because the CRC only feeds the log.
    if (version > 1 && quelt_fpga_conf_if_crc_get(m, &crc) == E_QUELT_OK)
        QLOG_INFO(QUELT_DEBUG_CONFIG_IF, "config data CRC: 0x%016llx\n",
                  static_cast<unsigned long long>(crc));
    return E_QUELT_OK;
}

// Takes the start time, waits 1 ms, logs the CRC, then polls the status every 1 ms until CONF_DONE
// is set or the limit passes.
quelt_status wait_for_conf_done(ConfigRun& run, uint32_t wait_ms) {
    const uint32_t limit = quelt::conf_time_limit_s(wait_ms);
    double start = 0, now = 0;
    if (quelt_status s = now_s(&start); s != E_QUELT_OK) return s;
    if (quelt_status s = quelt_backend_usleep(run.m->domain, 1000); s != E_QUELT_OK) return s;
    if (quelt_status s = log_crc(run.m); s != E_QUELT_OK) return s;
    do {
        if (quelt_status s = quelt_backend_usleep(run.m->domain, 1000); s != E_QUELT_OK) return s;
        if (quelt_status s = run.read_status(); s != E_QUELT_OK) return s;
        QLOG_INFO(QUELT_DEBUG_CONFIG_IF, "FPGA status is 0x%02x.\n", run.status);
        if (run.status & QUELT_FPGA_CONF_IF_STATUS_CONF_DONE) {
            QLOG_INFO(QUELT_DEBUG_CONFIG_IF, "FPGA configuration finished successfully!\n");
            return E_QUELT_OK;
        }
        if (quelt_status s = now_s(&now); s != E_QUELT_OK) return s;
    } while (static_cast<uint64_t>(now - start) < limit);
    QLOG_ERROR("FPGA configuration failed: DONE pin did not go high!\n");
    // After the time-out, the last status read decides the code: nSTATUS high means DONE never
    // came, and nSTATUS low means a configuration error.
    if (run.status & QUELT_FPGA_CONF_IF_STATUS_NSTATUS) return E_QUELT_FPGA_CONF_IF_NO_DONE;
    QLOG_ERROR("FPGA configuration failed: nSTATUS Pin is low, indicating Config error!\n");
    return E_QUELT_FPGA_CONF_IF_NSTATUS;
}

// Everything between opening the file and switching the toggle clock off.
quelt_status configure(ConfigRun& run, uint32_t wait_ms, quelt_progress_callback progress,
                       uint32_t interface_number, uint32_t options, uint32_t ratio) {
    // The ratio is written after the file is open and before the flush.
    if (quelt_status s = quelt_fpga_conf_if_c2dr(run.m, ratio); s != E_QUELT_OK) return s;
    // AVST uses the S10 flush bits, plus 0x40 under QUELT_CONF_OPT_S10_FLAG; FPP uses the A10
    // bits.
    const uint8_t control =
        interface_number == QUELT_CONF_IF_INTEL_AVST
            ? static_cast<uint8_t>(0x25 | (options & QUELT_CONF_OPT_S10_FLAG ? 0x40 : 0))
            : 0x05;
    // The flush's log lines name the public flush function that matches the interface.
    const char* flush = interface_number == QUELT_CONF_IF_INTEL_AVST
                            ? "quelt_fpga_conf_if_flush_configuration_intel_s10_fpga"
                            : "quelt_fpga_conf_if_flush_configuration_intel_a10_fpga";
    // The flush leaves its last status in run.status, which finish writes back if no later read
    // replaces it.
    if (quelt_status s = quelt::intel_flush(run.m, control, flush, &run.status); s != E_QUELT_OK)
        return s;
    uint16_t tag = 0;
    // On success, `tag` holds the tag after the last data message, which the padding uses.
    quelt_status s = run.file.send(run.m, kCaller, E_QUELT_FPGA_CONF_IF_FILE, progress, &tag);
    if (s == E_QUELT_OK && (options & QUELT_CONF_OPT_ZERO_PADDING)) s = send_padding(run.m, tag);
    // The toggle clock goes on only after all data, padding included, is sent. A failure of either
    // step returns here, and finish still runs.
    if (s != E_QUELT_OK || (s = run.clock_on(kCaller)) != E_QUELT_OK) return s;
    return wait_for_conf_done(run, wait_ms);
}
}  // namespace

extern "C" quelt_status quelt_fpga_conf_if_configure_intel_fpga(quelt_module* m, const char* path,
                                                                uint32_t wait_ms,
                                                                quelt_progress_callback progress,
                                                                uint32_t interface_number,
                                                                uint32_t options) {
    // The handle, path and interface checks, and the width and ratio reads, all happen before the
    // file is opened.
    if (quelt_status s = quelt::check_handle(m, kCaller); s != E_QUELT_OK) return s;
    if (path == nullptr) return E_QUELT_WRONG_PARAMETER;
    if (interface_number != QUELT_CONF_IF_INTEL_AVST &&
        interface_number != QUELT_CONF_IF_INTEL_FPP) {
        QLOG_ERROR("Unkown fpga configuration interface\n");
        return E_QUELT_FPGA_CONF_IF_INTERNAL_ERROR;
    }
    uint32_t ratio = 0;
    if (quelt_status s = port_ratio(m, interface_number, options, &ratio); s != E_QUELT_OK)
        return s;
    // The status starts at 0, so finish writes 0-based bits if no status has been read yet.
    ConfigRun run{m, quelt::intel_ops(), {}, 0};
    quelt_status s = run.file.open(path, kCaller,
                                   {E_QUELT_FPGA_CONF_IF_NO_SUCH_FILE, E_QUELT_FPGA_CONF_IF_FILE});
    if (s == E_QUELT_OK) s = run.file.allocate(kCaller);
    // An open or allocation failure returns without finish; the toggle clock was never switched
    // on.
    if (s != E_QUELT_OK) return s;
    // finish runs on every result of configure and returns configure's failure ahead of its own.
    return run.finish(configure(run, wait_ms, progress, interface_number, options, ratio), kCaller);
}
