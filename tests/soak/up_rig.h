// One emulated system of a layout for the up/down soak: the emulator serving it on 127.0.0.1,
// one generated bitstream file per module, the configuration file naming them, and the host's
// open system handle. Used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emu/emulator.h"
#include "emu/system.h"
#include "support/bitstreams.h"
#include "up_layout.h"
#include "vextrel/handle.h"

namespace soak {

class UpRig {
  public:
    UpRig(const Layout& layout, uint32_t seed);
    ~UpRig();
    UpRig(const UpRig&) = delete;
    UpRig& operator=(const UpRig&) = delete;

    // Opens the system from the configuration file; closes it first when open.
    int32_t open();
    // A handle that refuses to close twice is given up (and counted in `given_up`).
    void close();

    // What the emulator shows after a bring-up: every board's 3.3 V supply and every module
    // site's power on, each module's FPGA configured with exactly its file's bytes, the
    // generated clocks locked. An empty text when all holds, else what does not.
    std::string check_up();
    // After a power-down: no supply on anywhere. An empty text, or what is still on.
    std::string check_down();
    // Forgets what the emulator recorded of the traffic, which would grow over a long run.
    void forget_records();

    // The configuration port that receives module `i`'s bitstream.
    std::shared_ptr<vemu::ConfigPortState> config_port(size_t i);

    const Layout layout;
    vemu::System parts;
    vemu::Emulator emu;
    std::vector<std::vector<uint8_t>> bitstreams;
    vextrel_handle* system = nullptr;
    unsigned given_up = 0;

  private:
    static vemu::Tree build(const Layout& layout, vemu::System& parts);
    std::string check_module(size_t i);
    std::vector<std::unique_ptr<testsupport::TempFile>> files_;
    std::string config_path_;
};

}  // namespace soak
