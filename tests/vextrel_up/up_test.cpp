// A general motherboard with a Xilinx-device module in site TA1 is brought up from its
// configuration file, powered down and brought up again; each injected fault ends the bring-up
// with its message and status, and a mismatch with the configuration is found before any
// supply is switched on.
#include "vextrel/up.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "quelt/msg.h"
#include "support/bitstreams.h"
#include "support/system_fixture.h"
#include "vextrel/ctrlfpga.h"
#include "vextrel/lock.h"
#include "vextrel/plugin.h"
#include "vextrel/up_down.h"

namespace {

using testsupport::contains;

constexpr const char* kProduct = "FM-A1";
// Clock 1 from its generator: 125 MHz * 8 / 10.
constexpr const char* kClock =
    "clock_configuration = { clk_1 = { source = \"125MHz\"; multiply = 8; divide = 10; }; };";

class Up : public testsupport::SystemTest {
  protected:
    Up() : bitstream_(testsupport::make_bitstream({}), ".bit") {}

    vemu::SystemOptions one_module(const vemu::FmKnobs& knobs = {}) {
        vemu::SystemOptions o;
        o.fpga_modules.push_back({0, 0, kProduct, knobs});
        return o;
    }

    std::string module(const std::string& type, const std::string& extra, const char* ta1_vio) {
        std::string v_io = std::string("v_io_ta1 = \"") + ta1_vio + "\"; ";
        for (const char* c : {"ta2", "tb1", "tb2", "ba1", "ba2", "bb1", "bb2"})
            v_io += std::string("v_io_") + c + " = \"AUTO\"; ";
        return "{ type = \"" + type + "\"; speed_grade = 2; " + v_io + extra + " }";
    }

    // The file of the served system; `fm_extra` goes into the module's section.
    int32_t open_configured(const std::string& type = kProduct, const char* ta1_vio = "P1V8",
                            const std::string& mb_extra = "", const std::string& rest = "") {
        const std::string bit = std::string("bitstream = \"") + bitstream_.path() + "\"; ";
        return open(
            "system_configuration = { sysconfig_match = \"EXACT\"; "
            "fpga_speedgrade_match = \"FIT\"; motherboard_1 = { type = \"SLT4-R1\"; "
            "fpga_module_ta1 = " +
            module(type, bit, ta1_vio) + "; " + mb_extra + " }; " + rest + " };\n");
    }

    bool powered() {
        for (uint16_t p : system_.boards[0]->power())
            if (p) return true;
        return false;
    }
    std::string log() { return capture::text(); }

    testsupport::TempFile bitstream_;
};

TEST_F(Up, UpDownAndUpAgain) {
    serve(one_module());
    ASSERT_EQ(open_configured(), E_VEXTREL_OK) << log();
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(vextrel_system_up(h_), E_VEXTREL_OK) << log();
        EXPECT_TRUE(powered());
        EXPECT_EQ(system_.selectmap[0]->phase, vemu::ConfigPortState::Phase::configured);
        EXPECT_TRUE(contains(log(), "VIO voltage for connector <")) << log();
        EXPECT_TRUE(contains(log(), "Done.\n"));
        ASSERT_EQ(vextrel_down(h_), E_VEXTREL_OK) << log();
        EXPECT_FALSE(powered());
    }
}

TEST_F(Up, DryRunChecksEverythingAndPowersNothing) {
    serve(one_module());
    ASSERT_EQ(open_configured(), E_VEXTREL_OK) << log();
    ASSERT_EQ(xr_vextrel_up(h_, 1, 0, 0, 0, 0, 0, 0), E_VEXTREL_OK) << log();
    EXPECT_TRUE(contains(log(), "'--dry-run' mode is enabled. System will not power up.\n"));
    EXPECT_TRUE(contains(log(), "VIO rule check"));
    EXPECT_FALSE(powered());
    EXPECT_EQ(vextrel_check_config(h_), E_VEXTREL_OK) << log();
}

// Step 1 stops once the FPGAs are configured; step 2 then runs only what follows, on the
// system as it stands: nothing is switched or loaded again.
TEST_F(Up, StepsSplitTheBringUpAfterTheConfiguration) {
    serve(one_module());
    ASSERT_EQ(open_configured(), E_VEXTREL_OK) << log();
    ASSERT_EQ(vextrel_system_up_step(h_, 1), E_VEXTREL_OK) << log();
    EXPECT_EQ(system_.selectmap[0]->phase, vemu::ConfigPortState::Phase::configured);
    EXPECT_FALSE(contains(log(), "Rescanning for QUELT modules")) << log();
    const unsigned pulses = system_.selectmap[0]->pulses;
    {
        std::lock_guard<std::mutex> guard(capture::lock());
        capture::calls().clear();
    }
    ASSERT_EQ(vextrel_system_up_step(h_, 2), E_VEXTREL_OK) << log();
    EXPECT_TRUE(powered());
    EXPECT_EQ(system_.selectmap[0]->pulses, pulses);
    EXPECT_FALSE(contains(log(), "Shutting down...")) << log();
    for (const char* skipped :
         {"Skipping system power up because 'vextrel_up' is running with step == cac\n",
          "Skipping FPGA configuration because 'vextrel_up' is running with step == cac\n",
          "Rescanning for QUELT modules"})
        EXPECT_TRUE(contains(log(), skipped)) << skipped;
}

// The configured synchronisation events are sent in order after the user designs are up, every
// name as the code of the controller's event table and an integer as it stands; a malformed
// entry ends the bring-up.
TEST_F(Up, SyncEventList) {
    serve(one_module());
    const std::string names =
        "(\"motherboard_1.sync_2\", \"RESET_0\"), (\"motherboard_1.sync_2\", \"RESET_1\"), "
        "(\"motherboard_1.sync_2\", \"STROBE1_0\"), (\"motherboard_1.sync_2\", \"STROBE1_1\"), "
        "(\"motherboard_1.sync_2\", \"STROBE2_0\"), (\"motherboard_1.sync_2\", \"STROBE2_1\")";
    ASSERT_EQ(open_configured(kProduct, "P1V8", "",
                              "sync_events = ( " + names +
                                  ", (\"sleep\", 1), (\"motherboard_1.sync_2\", 4) ); "
                                  "bad_events = ( (\"sleep\", \"long\") );"),
              E_VEXTREL_OK)
        << log();
    const size_t before = system_.boards[0]->events().size();
    ASSERT_EQ(xr_vextrel_process_sync_event_list_cfgpath(h_, "system_configuration.sync_events"),
              E_VEXTREL_OK)
        << log();
    const std::vector<vemu::SyncEvent> all = system_.boards[0]->events();
    const std::vector<vemu::SyncEvent> sent(all.begin() + static_cast<std::ptrdiff_t>(before),
                                            all.end());
    // RESET_0 2, RESET_1 3, STROBE1_0 4, STROBE1_1 5, STROBE2_0 6, STROBE2_1 7, then the integer.
    const std::vector<vemu::SyncEvent> want = {{2, 2}, {2, 3}, {2, 4}, {2, 5},
                                               {2, 6}, {2, 7}, {2, 4}};
    EXPECT_EQ(sent, want);
    EXPECT_TRUE(contains(log(), "    applying sync event 5 to motherboard_1.sync_2\n")) << log();
    EXPECT_TRUE(contains(log(), "    sleep for 1 milliseconds\n"));
    EXPECT_EQ(xr_vextrel_process_sync_event_list_cfgpath(h_, "no.such.list"), E_VEXTREL_OK);
    EXPECT_EQ(xr_vextrel_process_sync_event_list_cfgpath(h_, "system_configuration.bad_events"),
              E_VEXTREL_INTERNAL_ERROR);
    EXPECT_TRUE(contains(log(),
                         "config file entry <system_configuration.bad_events.[0].[1]> not "
                         "found\n"))
        << log();
}

// Applying the reset of sync 0 takes the module links from the user designs first, releasing it
// hands them back afterwards, whether the file names the event or gives its code; the other
// events leave the links alone.
TEST_F(Up, SyncZeroResetSwitchesTheLinks) {
    serve(one_module());
    const char* const kSync0 = "(\"motherboard_1.sync_0\", ";
    ASSERT_EQ(open_configured(kProduct, "P1V8", "",
                              std::string("by_name = ( ") + kSync0 + "\"RESET_1\"), " + kSync0 +
                                  "\"RESET_0\") ); by_code = ( " + kSync0 + "3), " + kSync0 +
                                  "2) ); strobes = ( " + kSync0 + "\"STROBE1_1\"), " + kSync0 +
                                  "\"STROBE2_1\") );"),
              E_VEXTREL_OK)
        << log();
    struct Case {
        const char* list;
        std::vector<vemu::SyncEvent> events;
        bool switches;
    } cases[] = {{"system_configuration.by_name", {{0, 3}, {0, 2}}, true},
                 {"system_configuration.by_code", {{0, 3}, {0, 2}}, true},
                 {"system_configuration.strobes", {{0, 5}, {0, 7}}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        {
            std::lock_guard<std::mutex> guard(capture::lock());
            capture::calls().clear();
        }
        const size_t before = system_.boards[0]->events().size();
        system_.boards[0]->ctrl_written[VEXTREL_REG_CTRL_USER_LINKS] = 0x1234;
        ASSERT_EQ(xr_vextrel_process_sync_event_list_cfgpath(h_, c.list), E_VEXTREL_OK) << log();
        const std::vector<vemu::SyncEvent> all = system_.boards[0]->events();
        EXPECT_EQ(std::vector<vemu::SyncEvent>(all.begin() + static_cast<std::ptrdiff_t>(before),
                                               all.end()),
                  c.events);
        EXPECT_EQ(
            contains(log(), "Disabling QUELT communication before applying reset to to it \n"),
            c.switches)
            << log();
        EXPECT_EQ(contains(log(), "Enabling QUELT communication after releasing reset \n"),
                  c.switches);
        // Handed back to the user designs, or never touched.
        EXPECT_EQ(system_.boards[0]->ctrl_written[VEXTREL_REG_CTRL_USER_LINKS].load(),
                  c.switches ? 0xFFFF : 0x1234);
    }
}

// A lock the run could not take is returned as it is: another host may be using the system,
// so it is not powered down.
TEST_F(Up, LockFailureLeavesTheSystemAlone) {
    serve(one_module());
    ASSERT_EQ(open_configured(), E_VEXTREL_OK) << log();
    ASSERT_EQ(vextrel_system_up(h_), E_VEXTREL_OK) << log();
    ASSERT_TRUE(lock_released());
    {
        std::lock_guard<std::mutex> guard(capture::lock());
        capture::calls().clear();
    }
    {
        std::lock_guard<std::mutex> guard(system_.lock->mu);
        system_.lock->scripted_answers.push_back(3);  // neither granted nor denied
    }
    EXPECT_EQ(vextrel_system_up(h_), E_QUELT_INTERNAL_ERROR) << log();
    EXPECT_TRUE(contains(log(), "Lock request failed: E_QUELT_INTERNAL_ERROR\n")) << log();
    EXPECT_FALSE(contains(log(), "Shutting down...")) << log();
    EXPECT_TRUE(powered());
}

// A release that fails after a good run is reported and returned; the system stays up.
vextrel_handle* g_release_fails_on = nullptr;
int32_t invalidate_lock_module(vextrel_handle* system, int32_t, quelt_domain*) {
    g_release_fails_on = system;
    system->lock_module->valid = 0;
    return E_VEXTREL_OK;
}

TEST_F(Up, FailedReleaseAfterAGoodRunKeepsTheSystemUp) {
    serve(one_module());
    ASSERT_EQ(open_configured(), E_VEXTREL_OK) << log();
    ASSERT_EQ(vextrel_plugin_register_general_callback(h_, VEXTREL_CALLBACK_AFTER_SYNC,
                                                       invalidate_lock_module),
              E_VEXTREL_OK);
    EXPECT_EQ(vextrel_system_up(h_), E_QUELT_MODULE_INVALID) << log();
    ASSERT_EQ(g_release_fails_on, h_);
    EXPECT_TRUE(contains(log(), "Lock release failed: E_QUELT_MODULE_INVALID\n")) << log();
    EXPECT_TRUE(contains(log(), "The system is up, but its resource lock could not be released"));
    const std::string text = log();
    const size_t done = text.rfind("Done.\n");
    ASSERT_NE(done, std::string::npos) << text;
    EXPECT_FALSE(contains(text.substr(done), "Shutting down...")) << text;
    EXPECT_TRUE(powered());
    h_->lock_module->valid = 1;  // the hold is kept: the release can be tried again
    EXPECT_EQ(vextrel_unlock(h_), E_VEXTREL_OK);
    EXPECT_EQ(h_->lock_depth, 0);
}

// An SLT4-R3 reaches its sites through communication FPGAs: they are loaded first, the JTAG
// chain is routed to the sites that carry modules, and the module's bitstream goes through the
// communication FPGA to the user FPGA behind it, not into the communication FPGA itself.
TEST_F(Up, Slt4R3LoadsTheUserFpgaBehindItsCommunicationFpga) {
    vemu::SystemOptions o = one_module();
    o.board.variant = vemu::MbVariant::slt4_r3;
    serve(o);
    testsupport::TempFile comm(testsupport::make_bitstream({.seed = 2}), ".bit");
    struct CommBitfile {
        explicit CommBitfile(const char* path) {
            setenv("LIBVEXTREL_EPSILON_COM_BITFILE", path, 1);
            setenv("LIBVEXTREL_IGNORE_REVISIONS", "1", 1);
        }
        ~CommBitfile() { unsetenv("LIBVEXTREL_EPSILON_COM_BITFILE"); }
    } env(comm.path());
    const std::string bit = std::string("bitstream = \"") + bitstream_.path() + "\"; ";
    ASSERT_EQ(open("system_configuration = { sysconfig_match = \"EXACT\"; "
                   "fpga_speedgrade_match = \"FIT\"; motherboard_1 = { type = \"SLT4-R3\"; "
                   "fpga_module_fa1 = " +
                   module(kProduct, bit, "P1V8") + "; }; };\n"),
              E_VEXTREL_OK)
        << log();
    EXPECT_EQ(vextrel_system_up(h_), E_VEXTREL_OK) << log();
    const auto phase = [](const std::shared_ptr<vemu::ConfigPortState>& port) {
        std::lock_guard<std::mutex> guard(port->mu);
        return port->phase;
    };
    using Phase = vemu::ConfigPortState::Phase;
    EXPECT_EQ(phase(system_.comm_fpgas[0]->comm(0)), Phase::configured);
    EXPECT_EQ(phase(system_.comm_fpgas[0]->user(0)), Phase::configured);
    std::vector<uint64_t> routings;
    for (const vemu::Received& r : emu_->received())
        if ((r.header & 0xFF) == QUELT_CMD_JTAG_ROUTING) routings.push_back(r.payload.at(0));
    // Mode 2; site FA1 (bit 0) and the flag (bit 4) in the routing bits.
    EXPECT_EQ(routings, std::vector<uint64_t>{0x1102});
}

// On a general motherboard the JTAG switch follows the sites that carry modules; a board
// record without its clock FPGA 01 fails that step with its message instead of passing it by.
TEST_F(Up, JtagSwitchNeedsTheClockFpga) {
    serve(one_module());
    ASSERT_EQ(open_configured(), E_VEXTREL_OK) << log();
    quelt_module* const clk01 = h_->mb[0].clk01;
    h_->mb[0].clk01 = nullptr;
    const int32_t s = vextrel_system_up(h_);
    h_->mb[0].clk01 = clk01;
    EXPECT_EQ(s, E_QUELT_MODULE_INVALID) << log();
    EXPECT_TRUE(contains(log(), "Failed to set JTAG switch: E_QUELT_MODULE_INVALID\n")) << log();
    EXPECT_FALSE(powered()) << "the failed bring-up powers the system down again";
}

// The module's bitstream goes through the configuration-interface dispatcher: a file of no
// known type, and a file of the other maker's devices, are refused before the FPGA is touched.
struct BitstreamCase {
    const char* name;
    const char* suffix;
    bool exists;
    int32_t status;
    const char* detail;  // the line under "Programming FPGA on site <ta1> failed"
};

class UpBitstream : public Up, public ::testing::WithParamInterface<BitstreamCase> {};

TEST_P(UpBitstream, IsLoadedByTypeOfFile) {
    const BitstreamCase& c = GetParam();
    vemu::System& sys = serve(one_module());
    testsupport::TempFile file(testsupport::make_bitstream({}), c.suffix);
    const std::string path = std::string(file.path()) + (c.exists ? "" : ".missing.bit");
    ASSERT_EQ(open("system_configuration = { sysconfig_match = \"EXACT\"; "
                   "fpga_speedgrade_match = \"FIT\"; motherboard_1 = { type = \"SLT4-R1\"; "
                   "fpga_module_ta1 = " +
                   module(kProduct, "bitstream = \"" + path + "\"; ", "P1V8") + "; }; };\n"),
              E_VEXTREL_OK)
        << log();
    const unsigned pulses = sys.selectmap[0]->pulses;
    EXPECT_EQ(vextrel_system_up(h_), c.status) << log();
    EXPECT_TRUE(contains(log(), "Programming FPGA on site <ta1> failed: ")) << log();
    EXPECT_TRUE(contains(log(), std::string(c.detail) + " '" + path + "'")) << log();
    if (c.status == E_QUELT_FPGA_CONF_IF_UNSUPPORTED_FILE) {
        EXPECT_EQ(sys.selectmap[0]->pulses, pulses) << "the FPGA was cleared for a refused file";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, UpBitstream,
    ::testing::Values(BitstreamCase{"NoKnownType", ".dat", true,
                                    E_QUELT_FPGA_CONF_IF_UNSUPPORTED_FILE, "  Unsupported file"},
                      BitstreamCase{"IntelRawFile", ".rbf", true,
                                    E_QUELT_FPGA_CONF_IF_UNSUPPORTED_FILE, "  Unsupported file"},
                      BitstreamCase{"Missing", ".bit", false, E_QUELT_SELECTMAPIF_NO_SUCH_FILE,
                                    "  Failed to open file"}),
    [](const auto& info) { return std::string(info.param.name); });

struct Failure {
    const char* name;
    const char* configured_type;  // the module type the file names
    const char* ta1_vio;          // the I/O voltage the file gives connector ta1
    bool never_good;              // a converter of the module never reports power good
    bool done_never_rises;
    uint8_t never_locks;  // generators (bit per clock) that never lock
    int32_t status;
    const char* message;
};

const Failure kFailures[] = {
    {"PromMismatch", "FM-A2", "P1V8", false, false, 0, E_VEXTREL_SYSTEM_DOES_NOT_MATCH_CONFIG,
     "The system described in the configuration file does not match the real system"},
    {"VioOutsideRange", kProduct, "P1V0", false, false, 0, E_VEXTREL_INTERNAL_ERROR,
     "is not within the supported range 1200mV...3300mV"},
    {"RailNotGood", kProduct, "P1V8", true, false, 0, E_VEXTREL_POWER_FAIL,
     "Power-good check failed on FPGA module <ta1>"},
    {"DoneNeverRises", kProduct, "P1V8", false, true, 0, E_QUELT_SELECTMAPIF_NO_DONE,
     "Programming FPGA on site <ta1> failed"},
    {"GeneratorNeverLocks", kProduct, "P1V8", false, false, 0x02, E_QUELT_TIMEOUT,
     "Failed to setup clock generator for clk_1 on motherboard_1: E_QUELT_TIMEOUT"},
};

class UpFailure : public Up, public ::testing::WithParamInterface<Failure> {};

TEST_P(UpFailure, EndsTheBringUpWithItsMessageAndStatus) {
    const Failure& f = GetParam();
    vemu::FmKnobs knobs;
    if (f.never_good) knobs.never_good = std::make_pair(uint8_t{0x30}, 0u);
    vemu::SystemOptions options = one_module(knobs);
    options.never_locks = f.never_locks;
    vemu::System& sys = serve(options);
    if (f.done_never_rises)
        sys.selectmap[0]->fault = vemu::ConfigPortState::Fault::done_never_rises;
    ASSERT_EQ(open_configured(f.configured_type, f.ta1_vio, kClock), E_VEXTREL_OK) << log();
    EXPECT_EQ(vextrel_system_up(h_), f.status) << log();
    EXPECT_TRUE(contains(log(), f.message)) << log();
    EXPECT_FALSE(powered()) << "the failed bring-up powers the system down again";
}

INSTANTIATE_TEST_SUITE_P(Steps, UpFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
