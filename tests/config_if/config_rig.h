// A domain connected to an emulated tree of configuration ports, and helpers to look at what a
// port received.
#ifndef TESTS_CONFIG_IF_CONFIG_RIG_H
#define TESTS_CONFIG_IF_CONFIG_RIG_H

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "emu/config_models.h"
#include "modules/emu_domain.h"
#include "quelt/fpga_conf_if.h"
#include "quelt/selectmapif.h"
#include "support/bitstreams.h"
#include "support/log_capture.h"

namespace cfgtest {

// Messages of one command the emulator received, in order.
inline std::vector<vemu::Received> received_cmd(vemu::Emulator& emu, uint8_t cmd) {
    std::vector<vemu::Received> out;
    for (const auto& r : emu.received())
        if (quelt_header_get_cmd(&r.header) == cmd) out.push_back(r);
    return out;
}

// The file's bytes followed by the zero padding of the last word.
inline std::vector<uint8_t> padded(std::vector<uint8_t> bytes) {
    bytes.resize((bytes.size() + 7) / 8 * 8, 0);
    return bytes;
}

// The progress callback's calls, process-wide (the callback has no user pointer).
inline std::vector<std::pair<double, bool>>& progress_calls() {
    static std::vector<std::pair<double, bool>> calls;
    return calls;
}
inline void record_progress(double fraction, bool done) {
    progress_calls().emplace_back(fraction, done);
}

}  // namespace cfgtest

#endif
