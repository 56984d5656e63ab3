// One motherboard on the in-process emulator with FPGA modules in its sites, a handle whose
// records are filled as the open fills them, and the module list the bring-up would hand to the
// power sequences.
#ifndef TESTS_VEXTREL_FM_POWER_FM_FIXTURE_H
#define TESTS_VEXTREL_FM_POWER_FM_FIXTURE_H

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "emu/fpga_module.h"
#include "vextrel/capture_handler.h"
#include "vextrel/errors.h"
#include "vextrel/fm_power.h"
#include "vextrel/log.h"
#include "vextrel/scan.h"
#include "vextrel_board/system_fixture.h"

namespace fmtest {

class FmSystem : public ::testing::Test {
  protected:
    explicit FmSystem(int boards = 1) : sys(boards) { described_.reserve(8); }

    // Puts a module of `product` into `site` of the emulated motherboard.
    vemu::FpgaModule& add(int site, const std::string& product, const vemu::FmKnobs& knobs = {},
                          int mb = 0) {
        vemu::FpgaModule& m = modules_[mb * 4 + site];
        m = vemu::add_fpga_module(sys.i2c(mb), site, product, knobs);
        vemu::add_fpga_module_ports(sys.tree, mb, site, m, sys.states[static_cast<size_t>(mb)]);
        return m;
    }
    // Connects the host; the controller reports `ctrl_rev`.
    void start(uint32_t ctrl_rev = 2330) {
        sys.i2c(0).add_prom({4, 0x50}, boardtest::prom_image(0, "SLT4-R2"));
        host = std::make_unique<boardtest::Host>(sys, 5, ctrl_rev);
    }
    // The board list of a system scan, which the PROM reads go by.
    void scan() { ASSERT_EQ(__xr_vextrel_system_scan(h()), E_VEXTREL_OK) << capture::text(); }
    vextrel_handle* h() { return host->handle(); }
    vemu::FpgaModule& emu(int site, int mb = 0) { return modules_.at(mb * 4 + site); }

    // Adds the module in `site` to the list the sequences get.
    vextrel_fm_module& describe(int site, int32_t code, const char* grade = "2",
                                std::vector<vextrel_fm_connector> connectors = {}) {
        vextrel_fm_module m{};
        m.mb = 0;
        m.con = static_cast<uint32_t>(site * 4);
        m.family_code = code;
        m.product = "";
        m.speed_grade = grade;
        m.config_path = "fm";
        m.over_temperature_shutdown = 85;
        m.connector_count = static_cast<int32_t>(connectors.size());
        for (size_t i = 0; i < connectors.size(); ++i) m.connectors[i] = connectors[i];
        described_.push_back(m);
        list_ = {static_cast<int32_t>(described_.size()), described_.data()};
        return described_.back();
    }
    const vextrel_fm_module_list* list() { return &list_; }

    int32_t power_up(int site, int32_t override_flag = 0, int32_t temperature = 0) {
        return anyboard_power_up(h(), list(), 0, site, override_flag, temperature);
    }
    int32_t power_good(int site) { return anyboard_check_power_good(h(), list(), 0, site); }

    // The value a converter holds for `command` on `page`.
    uint16_t converter(int site, uint8_t address, unsigned page, uint8_t command) {
        return emu(site).converters.at(address)->value(page, command);
    }
    bool has(const std::string& text) { return capture::text().find(text) != std::string::npos; }

    capture::Scope log_;
    boardtest::EmuSystem sys;
    std::unique_ptr<boardtest::Host> host;

  private:
    std::map<int, vemu::FpgaModule> modules_;
    std::vector<vextrel_fm_module> described_ = std::vector<vextrel_fm_module>(0);
    vextrel_fm_module_list list_{};
};

// Sets an environment variable for the lifetime of a scope.
struct ScopedEnv {
    explicit ScopedEnv(const char* name, const char* value = "1") : name_(name) {
        setenv(name, value, 1);
    }
    ~ScopedEnv() { unsetenv(name_); }
    const char* name_;
};

}  // namespace fmtest

#endif
