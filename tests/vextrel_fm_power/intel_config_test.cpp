// User-FPGA configuration of the Intel-device families through the configuration interface
// behind their site.
#include "vextrel/intel_config.h"

#include <gtest/gtest.h>
#include <libconfig.h>

#include "fm_fixture.h"
#include "quelt/regif.h"
#include "support/bitstreams.h"
#include "vextrel/config.h"

namespace fmtest {
namespace {

using testsupport::make_bitstream;
using testsupport::TempFile;

// Fixture over FmSystem with two helpers and a bitstream. One helper edits the domain's live
// libconfig tree. The other picks configuration-port writes out of the host emulator's received
// log. The bitstream is built from make_bitstream({}) and written to a temporary .rbf file, one
// per test.
class IntelConfig : public FmSystem {
  protected:
    IntelConfig() : FmSystem(2) {}
    // Gives the module section `path` of the domain's configuration a string member.
    void set_key(const char* path, const char* member, const char* value) {
        // vextrel_config hands out a const tree. The cast lets the test change the configuration
        // that the code under test reads later. ASSERT_NE here returns only from set_key, not from
        // the test.
        auto* config = const_cast<config_t*>(vextrel_config(h()));
        ASSERT_NE(config, nullptr);
        config_setting_t* fm = config_lookup(config, path);
        // A missing group is added under the root with `path` as its name, so only a top-level
        // name such as "fm0" can be created this way.
        if (!fm) fm = config_setting_add(config_root_setting(config), path, CONFIG_TYPE_GROUP);
        config_setting_t* s = config_setting_get_member(fm, member);
        // An existing member is reused, so a second call for the same key replaces the value
        // instead of adding a duplicate.
        if (!s) s = config_setting_add(fm, member, CONFIG_TYPE_STRING);
        config_setting_set_string(s, value);
    }
    // Returns, in arrival order, the second payload word, truncated to 16 bits, of each request to
    // motherboard `mb`'s control port. A request counts only if the low 16 bits of its first
    // payload word are 13 and its command is 0x21 or 0x22.
    std::vector<uint16_t> user_link_writes(int mb) {
        std::vector<uint16_t> out;
        for (const vemu::Received& r : host->emu().received()) {
            // The command is the low byte of the header.
            const auto cmd = r.header & 0xFF;
            // The size check comes first so that payload[1] is read only when it exists.
            if (r.addr == vemu::mb_addr(mb, VEXTREL_PORT_CTRL) && r.payload.size() >= 2 &&
                (r.payload[0] & 0xFFFF) == 13 && (cmd == 0x21 || cmd == 0x22)) {
                out.push_back(static_cast<uint16_t>(r.payload[1]));
            }
        }
        return out;
    }
    TempFile rbf{make_bitstream({}), ".rbf"};
};

// Both helpers read the emulated port state under its own mutex, the same lock the emulator's
// state is guarded by.
bool configured(const std::shared_ptr<vemu::ConfigPortState>& port) {
    std::lock_guard<std::mutex> lock(port->mu);
    return port->phase == vemu::ConfigPortState::Phase::configured;
}
unsigned pulses(const std::shared_ptr<vemu::ConfigPortState>& port) {
    std::lock_guard<std::mutex> lock(port->mu);
    return port->pulses;
}

// Motherboard index 1 appears in the messages as "MB2" and site 2 as "TA3". QUELT address 00-02 is
// that motherboard's site-2 port.
TEST_F(IntelConfig, ZetaOnTheSecondMotherboardUsesItsSitePort) {
    add(2, "FM-F5", {}, 1);
    start();
    vextrel_fm_module& m = describe(2, VEXTREL_FM_CODE_ZETA);
    m.mb = 1;
    m.product = "FM-F5";
    // Until the links are switched the interface is not in the module tree.
    quelt_addr_t addr[QUELT_ADDR_SIZE];
    vextrel_mb_module_addr(1, 2, addr);
    quelt_module* port = nullptr;
    // Identification is expected to fail here, before configuration has switched the links.
    EXPECT_EQ(zeta_identify_quelt_module(h(), addr, &port), E_QUELT_IDENTIFY_FAILED);
    ASSERT_EQ(zeta_configure_user_fpga(h(), list(), 1, 0, rbf.path(), 0), E_VEXTREL_OK)
        << capture::text();
    EXPECT_TRUE(configured(emu(2, 1).config_ports[0]));
    EXPECT_TRUE(has("into FPGA <MB2 TA3")) << capture::text();
    EXPECT_TRUE(has("on QUELT address 00-02 with id 0x0000010c please wait\n"));
    // Two writes: 15 while configuring, then 0 afterwards.
    EXPECT_EQ(user_link_writes(1), (std::vector<uint16_t>{15, 0}));
    // The module's link closed for the configuration and open again afterwards.
    const auto words = emu(2, 1).expanders.at(0x22)->output_writes();
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0] & 0x1000, 0);
    EXPECT_EQ(words[1] & 0x1000, 0x1000);
    EXPECT_EQ(sys.states[1]->events(), (std::vector<vemu::SyncEvent>{{0, 2}}));
    // The FPGA reset can be released once the configuration has succeeded.
    EXPECT_EQ(zeta_release_fpga_reset(h(), list(), 1, 0), E_VEXTREL_OK) << capture::text();
}

// The first file is null and the second is given. Port 0 must see no pulses at all, while port 1
// ends configured on QUELT address 0x11.
TEST_F(IntelConfig, KappaWithOnlyASecondFileConfiguresOnlyTheSecondFpga) {
    add(1, "FM-K1");
    start();
    h()->mb[0].hw_rev = 1;
    describe(1, VEXTREL_FM_CODE_KAPPA);
    ASSERT_EQ(kappa_configure_user_fpga(h(), list(), 0, 0, nullptr, rbf.path(), 0), E_VEXTREL_OK)
        << capture::text();
    EXPECT_EQ(pulses(emu(1).config_ports[0]), 0u);
    EXPECT_TRUE(configured(emu(1).config_ports[1]));
    EXPECT_TRUE(has("on QUELT address 11 with id")) << capture::text();  // port 17
    EXPECT_EQ(sys.states[0]->ctrl_written[10] & 0x4, 0x4);
    EXPECT_EQ(emu(1).registers.at(0x28)->bytes()[4], 1);  // link reopened
}

TEST_F(IntelConfig, KappaRefusedAtTheLowerSitesOfFirstGenerationBoards) {
    add(2, "FM-K1");
    start();
    h()->mb[0].hw_rev = 1;
    vextrel_fm_module& m = describe(2, VEXTREL_FM_CODE_KAPPA);
    m.product = "FM-K1";
    host->emu().clear_received();
    // Counted after clear_received, so any request sent by the refused call would show in both
    // checks below.
    const size_t before = sys.all_requests();
    EXPECT_EQ(kappa_configure_user_fpga(h(), list(), 0, 0, rbf.path(), nullptr, 0),
              E_VEXTREL_NO_PRIVILEGS);
    EXPECT_EQ(sys.all_requests(), before);
    EXPECT_TRUE(host->emu().received().empty());
    EXPECT_TRUE(has("FM-K1")) << capture::text();
    EXPECT_TRUE(has("TA3"));
    // With hardware revision 5 the call returns a different status from revision 1.
    h()->mb[0].hw_rev = 5;
    EXPECT_EQ(kappa_configure_user_fpga(h(), list(), 0, 0, rbf.path(), nullptr, 0),
              E_VEXTREL_UNKNOWN_MOTHERBOARD_TYPE);
}

// Each site gets its own config group and option, so one start() covers all four cases. By the
// field's comment, ratio words 3, 7 and 0 are DCLK ratios of 4, 8 and 1.
TEST_F(IntelConfig, IotaBitstreamOptions) {
    struct Case {
        const char* option;
        int32_t status;
        uint64_t ratio_word;  // DCLK ratio - 1 of a 32-bit FPP port
    } cases[] = {{"encrypted", E_VEXTREL_OK, 3},
                 {"compressed", E_VEXTREL_OK, 7},
                 {"uncompressed", E_VEXTREL_OK, 0},
                 {"zipped", E_VEXTREL_INTERNAL_ERROR, 0}};
    static const char* const kPaths[] = {"fm0", "fm1", "fm2", "fm3"};
    for (int site = 0; site < 4; ++site) add(site, "FM-J1");
    start();
    for (int site = 0; site < 4; ++site) {
        // Giving each site its own config_path keeps the four set_key calls from overwriting one
        // shared group.
        describe(site, VEXTREL_FM_CODE_IOTA).config_path = kPaths[site];
        set_key(kPaths[site], "bitstream_option", cases[site].option);
    }
    for (int site = 0; site < 4; ++site) {
        const Case& c = cases[site];
        // Cleared per site so that has() sees only this call's messages.
        capture::calls().clear();
        EXPECT_EQ(iota_configure_user_fpga(h(), list(), 0, site, rbf.path(), 0), c.status)
            << c.option << capture::text();
        const auto& port = emu(site).config_ports[0];
        std::lock_guard<std::mutex> lock(port->mu);
        if (c.status == E_VEXTREL_OK) {
            EXPECT_EQ(port->ratios, (std::vector<uint64_t>{c.ratio_word})) << c.option;
        } else {
            EXPECT_TRUE(port->ratios.empty());
            // The message names the site's own group, "fm3", which shows the key is looked up
            // under config_path.
            EXPECT_TRUE(has("Unknown Bitstream Option: fm3.bitstream_option\n"));
        }
    }
}

// The file open fails after the links are switched to 15. No restoring 0 follows, and bit 0x1000
// of expander 0x22 stays clear.
TEST_F(IntelConfig, MissingFileLeavesTheLinksSwitched) {
    add(0, "FM-F5");
    start();
    describe(0, VEXTREL_FM_CODE_ZETA);
    // Setting a controller key is what makes the decryption-support line appear.
    set_key("fm", "controller", "key");
    EXPECT_EQ(zeta_configure_user_fpga(h(), list(), 0, 0, "/nonexistent/design.rbf", 0),
              E_QUELT_FPGA_CONF_IF_NO_SUCH_FILE);
    EXPECT_TRUE(has("Programming FPGA on site <"));
    EXPECT_TRUE(has("  Failed to open file '/nonexistent/design.rbf'\n"));
    EXPECT_TRUE(has("Bitstream decryption support enabled.\n"));
    EXPECT_EQ(user_link_writes(0), (std::vector<uint16_t>{15}));
    EXPECT_EQ(emu(0).expanders.at(0x22)->outputs() & 0x1000, 0);
}

// No module is added, so identifying site 3 fails. The motherboard's control port still
// identifies, and it resolves to h()->mb[0].ctrl.
TEST_F(IntelConfig, IdentifyNamesAMissingModule) {
    start();
    quelt_addr_t addr[QUELT_ADDR_SIZE];
    vextrel_mb_module_addr(0, 3, addr);
    quelt_module* module = nullptr;
    EXPECT_EQ(kappa_identify_quelt_module(h(), addr, &module), E_QUELT_IDENTIFY_FAILED);
    EXPECT_TRUE(has("Failed to identify QUELT module at address")) << capture::text();
    EXPECT_TRUE(has(" - module not found\n"));
    vextrel_mb_module_addr(0, VEXTREL_PORT_CTRL, addr);
    EXPECT_EQ(iota_identify_quelt_module(h(), addr, &module), E_VEXTREL_OK);
    EXPECT_EQ(module, h()->mb[0].ctrl);
}

}  // namespace
}  // namespace fmtest
