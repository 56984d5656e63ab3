// A served system with one FPGA module in site TA1 and boards stacked on it, the configuration
// file for it, and ways to rewrite the module's PROM, for the bring-up tests of stacked boards
// and of module PROM checks.
#ifndef TESTS_VEXTREL_UP_UP_STACK_FIXTURE_H
#define TESTS_VEXTREL_UP_UP_STACK_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/bitstreams.h"
#include "support/system_fixture.h"
#include "vextrel/idprom.h"

namespace upstack {

inline constexpr const char* kProduct = "FM-A1";

// The module's PROM in the fourth layout: seven single connectors, ba1 in a group of its own
// and the V2 connectors ta1v2 and tb1v2 in a group taking 1.2 V to 1.8 V.
inline void make_fm_v4(idprom& r) {
    idprom_fm_v4 v4{};
    v4.fpga_vendor = IDPROM_FPGA_VENDOR_XILINX;
    std::strcpy(v4.exact_type, "XC-TEST");
    v4.temperature_grade = 'E';
    v4.over_temperature_shutdown = 85;
    const uint8_t singles[] = {0, 1, 2, 3, 0x11, 0x12, 0x13};
    for (uint8_t c : singles) v4.connectors[v4.connector_count++] = {c, 1200, 3300, 1800};
    v4.groups[0] = {1, 1200, 3300, 1800};
    v4.groups[1] = {2, 1200, 1800, 1200};
    const uint8_t kinds[] = {29, 32, 33};  // ba1, ta1v2, tb1v2
    for (uint8_t k : kinds) v4.group_kinds[v4.group_connector_count++] = k;
    std::strcpy(v4.vendor_data.xilinx, "2");
    r.board_type = IDPROM_BOARD_FM_V4;
    r.board_data.fm_v4 = v4;
}

class UpStack : public testsupport::SystemTest {
  protected:
    UpStack() : bitstream_(testsupport::make_bitstream({}), ".bit") {}

    vemu::System& serve_boards(const std::vector<vemu::XBoardSpec>& boards,
                               const char* product = kProduct) {
        vemu::SystemOptions o;
        o.fpga_modules.push_back({0, 0, product, {}});
        o.x_boards = boards;
        return serve(o);
    }

    // The served system's file: the module `product` in TA1 with `ta1`, `ta2` as the voltages
    // of its first two connectors and `module_extra` in its section, and `rest` inside
    // "system_configuration".
    int32_t open_with(const std::string& rest, const char* ta1 = "P1V8", const char* ta2 = "AUTO",
                      const std::string& module_extra = "", const char* product = kProduct) {
        std::string v_io = std::string("v_io_ta1 = \"") + ta1 + "\"; v_io_ta2 = \"" + ta2 + "\"; ";
        for (const char* c : {"tb1", "tb2", "ba1", "ba2", "bb1", "bb2"})
            v_io += std::string("v_io_") + c + " = \"AUTO\"; ";
        return open(
            "system_configuration = { sysconfig_match = \"EXACT\"; "
            "fpga_speedgrade_match = \"" +
            speedgrade_match_ +
            "\"; motherboard_1 = { type = \"SLT4-R1\"; "
            "fpga_module_ta1 = { type = \"" +
            std::string(product) + "\"; speed_grade = " + speed_grade_ + "; bitstream = \"" +
            bitstream_.path() + "\"; " + v_io + module_extra + " }; }; " + rest + " };\n" +
            top_level_);
    }

    // The module's PROM rewritten by `change`.
    template <class Change>
    void change_module_prom(Change change) {
        change_prom({0, 0, 0x50}, change);
    }

    // The PROM at `path` of the first motherboard's I2C tree rewritten by `change`.
    template <class Change>
    void change_prom(const vemu::I2cPath& path, Change change) {
        auto prom = system_.i2c[0]->get<vemu::I2cIdprom>(path);
        ASSERT_NE(prom, nullptr);
        std::vector<uint8_t> image = prom->image();
        idprom r;
        idprom_decode(image.data(), &r);
        change(r);
        r.crc = idprom_crc(&r);
        ASSERT_EQ(idprom_encode(&r, image.data()), 0);
        prom->set_image(image);
    }

    bool powered() {
        for (uint16_t p : system_.boards[0]->power())
            if (p) return true;
        return false;
    }
    std::string log() { return capture::text(); }
    // The line of the log that contains `part`, or "".
    std::string line_with(const std::string& part) {
        const std::string text = log();
        const size_t at = text.find(part);
        if (at == std::string::npos) return "";
        const size_t begin = text.rfind('\n', at) + 1;
        return text.substr(begin, text.find('\n', at) - begin);
    }

    testsupport::TempFile bitstream_;
    std::string top_level_;                 // appended to the file after "system_configuration"
    std::string speed_grade_ = "2";         // the module's "speed_grade" value as written
    std::string speedgrade_match_ = "FIT";  // "fpga_speedgrade_match"
};

}  // namespace upstack

#endif
