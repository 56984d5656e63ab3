// The PCIe link against the emulator's driver stand-in: completion checks and card resets.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "links/link_rig.h"
#include "quelt/quelt.h"
#include "quelt_core/domain_fixture.h"

using linktest::Link;
using linktest::LinkRig;
using testsupport::Addr;
using testsupport::Config;
using testsupport::hdr;

namespace {

// Each test gets a fresh emulator whose PCIe end comes up at a new temporary path, and one log
// capture that the tests count lines in.
class PcieLink : public ::testing::Test {
  protected:
    // Close must still return OK after a test in which the link failed.
    void TearDown() override { EXPECT_EQ(quelt_close(&domain_), E_QUELT_OK); }
    void open_link() {
        // For PCIe, before_open starts the emulator's end first, so no after_open step is needed.
        config_ = std::make_unique<Config>(rig_.before_open());
        ASSERT_EQ(quelt_open_by_config_handle(&domain_, config_->get()), E_QUELT_OK);
        ASSERT_TRUE(rig_.emu().wait_connected(5000));
    }
    // One identify exchange with the register interface at 1-00; a failed write returns its status
    // without reading.
    quelt_status identify() {
        quelt_msg request = hdr(QUELT_CMD_IDENTIFY, 0), answer[8];
        if (quelt_status s = quelt_write(domain_, Addr{1, 0}, &request)) return s;
        return quelt_read_timeout(domain_, Addr{1, 0}, answer, 8, 5000);
    }

    testsupport::LogCapture log_;
    LinkRig rig_{Link::pcie};
    std::unique_ptr<Config> config_;
    quelt_domain* domain_ = nullptr;
};

TEST_F(PcieLink, CompletionOfPartWordsIsAReadFailure) {
    open_link();
    rig_.emu().knobs().misaligned_next_completion();
    EXPECT_EQ(identify(), E_QUELT_BACKEND_READ_FAILED);
    EXPECT_EQ(log_.count_containing("Unaligned read from PCIe device due to alignment error"), 1u);
}

// A first exchange that succeeds shows the link worked, so the next failure comes from the reset,
// which gets its own status rather than a read failure.
TEST_F(PcieLink, CardResetIsReportedAsSuch) {
    open_link();
    ASSERT_EQ(identify(), E_QUELT_OK);
    rig_.emu().knobs().card_reset_on_next_request();
    EXPECT_EQ(identify(), E_QUELT_BACKEND_RESET);
    EXPECT_EQ(log_.count_containing("Read from PCIe device failed - error code"), 1u);
}

TEST_F(PcieLink, BurstOfEnqueuedMessagesGoesOutAtTheCommit) {
    open_link();
    quelt_write_lock(domain_);
    for (int i = 0; i < 2; ++i) {
        quelt_msg payload[2] = {6, 0x1234u + unsigned(i)};
        ASSERT_EQ(quelt_write_enqueue_header(domain_, Addr{1, 0}, hdr(0x21, 2)), E_QUELT_OK);
        ASSERT_EQ(quelt_write_enqueue_payload(domain_, payload, 2), E_QUELT_OK);
    }
    // Nothing arrives within 200 ms while both messages are only enqueued under the write lock.
    EXPECT_FALSE(rig_.emu().wait_for_received(1, 200));
    ASSERT_EQ(quelt_write_commit(domain_), E_QUELT_OK);
    quelt_write_unlock(domain_);
    EXPECT_TRUE(rig_.emu().wait_for_received(2, 5000));
}

TEST(PcieNames, NumberedDeviceNameOfEightyCharactersIsRefused) {
    testsupport::LogCapture log;
    // "/dev/queltpcie" is 14 characters, so 66 zeros make the name exactly 80.
    std::string name = "/dev/queltpcie" + std::string(80 - 14, '0');
    Config config("backend = \"pcie\"; backends = { pcie = { device = \"" + name + "\"; }; };");
    quelt_domain* domain = nullptr;
    EXPECT_EQ(quelt_open_by_config_handle(&domain, config.get()), E_QUELT_BACKEND_OPEN_FAILED);
    EXPECT_EQ(log.count_containing("failed to map device name"), 1u);
}

}  // namespace
