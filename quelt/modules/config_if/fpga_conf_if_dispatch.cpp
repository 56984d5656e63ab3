// The entry points that choose the Xilinx or the Intel configuration path by interface number
// and file type, and the info provider's row of the Intel configuration interface.
#include <cstdio>
#include <cstring>

#include "modules/client_log.h"
#include "modules/config_if/fpga_conf_if_internal.h"
#include "modules/module_checks.h"
#include "quelt/status.h"

namespace {
// tftp is recognised only so it can be rejected with its own message.
enum class FileType { unknown, tftp, xilinx, intel };

bool ends_with(const char* path, const char* ending) {
    const size_t n = std::strlen(path), k = std::strlen(ending);
    // The path must be strictly longer than the ending, so a path of just ".bit" is unknown. The
    // match is case-sensitive, so ".BIT" is unknown too.
    return n > k && std::strcmp(path + n - k, ending) == 0;
}

FileType file_type(const char* path) {
    if (ends_with(path, ".tftp")) return FileType::tftp;
    // Both .bit and .bin go to the Xilinx path.
    if (ends_with(path, ".bit") || ends_with(path, ".bin")) return FileType::xilinx;
    if (ends_with(path, ".rbf")) return FileType::intel;
    return FileType::unknown;
}

// The Intel operations need a type-12 module.
bool intel_module(const quelt_module* m, const char* caller) {
    // Called only after check_handle, so `m` can be read here.
    if (m->type == QUELT_MODULE_FPGA_CONF_IF) return true;
    QLOG_ERROR_AS(caller, "Unsupported Module detected (%d)\n", static_cast<int>(m->type));
    return false;
}

bool intel_interface(uint32_t n) {
    return n == QUELT_CONF_IF_INTEL_AVST || n == QUELT_CONF_IF_INTEL_FPP;
}
}  // namespace

extern "C" {

// The path, the wait pointer and the file type are checked before the interface. The Xilinx path
// is handed on without a handle check here, while the Intel path checks the handle and module
// type.
quelt_status quelt_fpga_conf_if_configure_fpga(quelt_module* m, const char* path, uint32_t* wait,
                                               quelt_progress_callback progress,
                                               uint32_t interface_number, uint32_t options) {
    if (path == nullptr || wait == nullptr) return E_QUELT_WRONG_PARAMETER;
    const FileType type = file_type(path);
    if (type == FileType::unknown || type == FileType::tftp) {
        if (type == FileType::unknown)
            QLOG_ERROR("Unkown type of fpga config file\n");
        else
            QLOG_ERROR("TFTP files are not supported on windows\n");
        return E_QUELT_FPGA_CONF_IF_UNSUPPORTED_FILE;
    }
    if (interface_number == QUELT_CONF_IF_XILINX_SELECTMAP) {
        if (type == FileType::xilinx)
            return quelt_selectmapif_configure_fpga(m, path, wait, progress);
        QLOG_ERROR("Unsupported config file type for xilinx fpga\n");
        return E_QUELT_FPGA_CONF_IF_UNSUPPORTED_FILE;
    }
    if (!intel_interface(interface_number)) {
        QLOG_ERROR("Unkown fpga configuration interface\n");
        return E_QUELT_FPGA_CONF_IF_INTERNAL_ERROR;
    }
    if (type != FileType::intel) {
        QLOG_ERROR("Unsupported config file type for intel fpga\n");
        return E_QUELT_FPGA_CONF_IF_UNSUPPORTED_FILE;
    }
    if (quelt_status s = quelt::check_handle(m, __func__); s != E_QUELT_OK) return s;
    if (!intel_module(m, __func__)) return E_QUELT_FPGA_CONF_IF_INTERNAL_ERROR;
    // *wait is passed by value, so the Intel path never writes back through `wait`.
    return quelt_fpga_conf_if_configure_intel_fpga(m, path, *wait, progress, interface_number,
                                                   options);
}

quelt_status quelt_fpga_conf_if_release_reset(quelt_module* m, uint32_t interface_number) {
    // The Xilinx reset goes straight to the SelectMAP client, without this file's handle or
    // module-type checks.
    if (interface_number == QUELT_CONF_IF_XILINX_SELECTMAP)
        return quelt_selectmapif_release_reset(m);
    if (!intel_interface(interface_number)) {
        QLOG_ERROR("Unkown fpga vendor\n");
        return E_QUELT_FPGA_CONF_IF_INTERNAL_ERROR;
    }
    // An unknown interface is rejected before the handle is checked.
    if (quelt_status s = quelt::check_handle(m, __func__); s != E_QUELT_OK) return s;
    if (!intel_module(m, __func__)) return E_QUELT_FPGA_CONF_IF_INTERNAL_ERROR;
    return quelt_fpga_conf_if_release_reset_intel_fpga(m);
}

quelt_status quelt_fpga_conf_if_info_provider(quelt_module* m, char* text) {
    // This forwards unchanged to the interface's info function.
    return quelt_fpga_conf_if_info(m, text);
}
}
