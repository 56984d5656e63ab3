// The housekeeping channel on both paths: the mailbox, and the SLT4-R3 register window with the
// answers on the upstream interface.
#include "vextrel/housekeeping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mgmt_fixture.h"
#include "vextrel/capture_handler.h"
#include "vextrel/errors.h"
#include "vextrel/mgmt.h"

namespace {
using mgmttest::Board;
using mgmttest::Host;
using mgmttest::Path;

// Every TEST_P runs once per path. board_ is declared before host_, so it is built first, and the
// Host can read its tree.
class Housekeeping : public ::testing::TestWithParam<Path> {
  protected:
    Housekeeping() : board_(GetParam()), host_(board_, GetParam()) {
        // The R3 path sets up its housekeeping channel with hk_init before any transfer. The
        // mailbox path uses the module that Host stored.
        if (GetParam() == Path::slt4_r3) {
            EXPECT_EQ(hk_init(host_.mb()), E_VEXTREL_OK);
        }
    }
    Board board_;
    Host host_;
};

// Flushing first keeps a stale packet from being taken as the answer to this test's requests.
TEST_P(Housekeeping, ExchangesPacketsIncludingMultiPartAnswers) {
    ASSERT_EQ(flush_mbox(host_.mb()), E_VEXTREL_OK);
    ASSERT_EQ(read_arm_fw_revision(host_.mb()), E_VEXTREL_OK);
    EXPECT_STREQ(host_.mb()->arm_fw_rev, "2.7.1-emu");
    // The pattern i ^ (i >> 8) differs between 256-byte blocks, so a shifted or repeated chunk
    // would show: byte 256 is 1, not 0.
    std::vector<uint8_t> big(3000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i ^ (i >> 8));
    ASSERT_EQ(mbox_send(host_.mb(), MBOX_MSGTYPE_ECHO, big.data(), 3000), E_VEXTREL_OK);
    std::vector<uint8_t> buffer(8192);
    uint32_t size = 8192;
    // parts and size go in as limits (up to four parts and 8192 bytes) and come back as what was
    // received.
    int32_t parts = 4;
    ASSERT_EQ(mbox_expect_response(host_.mb(), MBOX_MSGTYPE_ECHO, buffer.data(), &parts, &size),
              E_VEXTREL_OK);
    ASSERT_EQ(size, 3000u);
    // The answer starts with an 8-byte header, so the 3000 payload bytes sit at offsets 8 to 3007.
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 8, buffer.begin() + 3008), big);
    // The firmware's own record confirms that the request payload arrived intact.
    ASSERT_EQ(board_.fw->requests().back().payload, big);
}

TEST_P(Housekeeping, ReadNeverCountsMoreThanItCopied) {
    uint32_t count = 4;
    uint64_t words[4] = {};
    // With nothing queued, the read succeeds and reports 0 words.
    EXPECT_EQ(hk_read(host_.mb(), &count, words), E_VEXTREL_OK);  // nothing waiting
    EXPECT_EQ(count, 0u);
    // 40 bytes are 5 payload words; with a header word that makes 6, more than the 4 offered.
    const std::vector<uint8_t> payload(40, 0xAB);  // a packet of 6 words
    ASSERT_EQ(mbox_send(host_.mb(), MBOX_MSGTYPE_ECHO, payload.data(), 40), E_VEXTREL_OK);
    // guard[4] lies past the 4 words offered, so a change to 0x5555 would show a write beyond the
    // stated count.
    uint64_t guard[5] = {0, 0, 0, 0, 0x5555};
    count = 4;
    // The answer may take a moment to arrive on the upstream path.
    for (int i = 0; i < 1000 && count == 4; ++i) {
        const int32_t s = hk_read(host_.mb(), &count, guard);
        if (s == E_VEXTREL_OK && count == 0) {
            count = 4;
            continue;
        }
        // Once the packet is there, it is too big for 4 words, and the read must say so.
        EXPECT_EQ(s, E_QUELT_MBOX_BUFFER_TO_SMALL);
        break;
    }
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(guard[4], 0x5555u);
    // guard[0] holds the header, so guard[1] is the first payload word, eight 0xAB bytes.
    EXPECT_EQ(guard[1], 0xABABABABABABABABull);
}

INSTANTIATE_TEST_SUITE_P(BothPaths, Housekeeping, ::testing::Values(Path::mailbox, Path::slt4_r3),
                         [](const auto& info) {
                             return std::string(info.param == Path::mailbox ? "Mailbox" : "Slt4R3");
                         });

// With the mailbox pointer cleared, both directions are refused; a null motherboard is refused
// with its own code.
TEST(HousekeepingMailbox, MissingMailboxIsRefused) {
    Board board(Path::mailbox);
    Host host(board, Path::mailbox);
    host.mb()->mbox = nullptr;
    uint64_t w = 0;
    uint32_t count = 1, retries = 1;
    EXPECT_EQ(hk_write(host.mb(), 1, &w, &retries), E_QUELT_MODULE_INVALID);
    EXPECT_EQ(hk_read(host.mb(), &count, &w), E_QUELT_MODULE_INVALID);
    EXPECT_EQ(hk_write(nullptr, 1, &w, &retries), E_VEXTREL_MISSING_HANDLE);
}

TEST(HousekeepingR3, FailedInitLeavesNoChannelAndTransfersAreRefused) {
    capture::Scope log;
    Board board(Path::slt4_r3);
    Host host(board, Path::slt4_r3);
    quelt_module* upstream = host.mb()->hk_upstream;
    // Hiding the upstream module makes hk_init fail, and it must leave hk null rather than half
    // set up.
    host.mb()->hk_upstream = nullptr;
    EXPECT_EQ(hk_init(host.mb()), E_QUELT_MODULE_INVALID);
    EXPECT_EQ(host.mb()->hk, nullptr);
    uint64_t w = 0;
    uint32_t count = 1;
    EXPECT_EQ(hk_write(host.mb(), 1, &w, nullptr), E_QUELT_MODULE_INVALID);
    EXPECT_EQ(hk_read(host.mb(), &count, &w), E_QUELT_MODULE_INVALID);
    // The log names index 0 as motherboard 1.
    EXPECT_NE(capture::text().find("housekeeping channel of motherboard 1 is not initialised"),
              std::string::npos);
    // Set up, torn down and set up again: nothing of the first stays registered.
    host.mb()->hk_upstream = upstream;
    // Init, deinit, then init again: a working flush shows that nothing left over from the first
    // set-up gets in the way.
    ASSERT_EQ(hk_init(host.mb()), E_VEXTREL_OK);
    ASSERT_EQ(hk_deinit(host.mb()), E_VEXTREL_OK);
    EXPECT_EQ(host.mb()->hk, nullptr);
    ASSERT_EQ(hk_init(host.mb()), E_VEXTREL_OK);
    EXPECT_EQ(flush_mbox(host.mb()), E_VEXTREL_OK);
}

TEST(HousekeepingR3, WindowBoundsThePacket) {
    capture::Scope log;
    Board board(Path::slt4_r3);
    Host host(board, Path::slt4_r3);
    ASSERT_EQ(hk_init(host.mb()), E_VEXTREL_OK);
    // 1792 words are 7168 bytes, one over the 7167-byte limit, so the write is refused before any
    // transfer. 1791 words (7164 bytes) fit.
    std::vector<uint64_t> words(1792, 0);
    EXPECT_EQ(hk_write(host.mb(), 1792, words.data(), nullptr), E_QUELT_MSG_TOO_LONG);
    EXPECT_NE(capture::text().find("mem_count (7168) exceeds max allowed payload (7167)\n"),
              std::string::npos);
    EXPECT_EQ(board.channel->transfer_count(), 0u);
    EXPECT_EQ(hk_write(host.mb(), 1791, words.data(), nullptr), E_VEXTREL_OK);
    EXPECT_EQ(board.channel->transfer_count(), 1u);
}

TEST(HousekeepingR3, UnfinishedPreviousAccessGivesUpAfterThreeSeconds) {
    capture::Scope log;
    Board board(Path::slt4_r3);
    Host host(board, Path::slt4_r3);
    ASSERT_EQ(hk_init(host.mb()), E_VEXTREL_OK);
    // A nonzero HK status register makes the previous access look unfinished. The write gives up
    // with an internal error and starts no transfer.
    host.emu().tree().set_regif_value({VEXTREL_PORT_CTRL}, VEXTREL_REG_CTRLFPGA_HK_STATUS, 1);
    uint64_t w = 0;
    EXPECT_EQ(hk_write(host.mb(), 1, &w, nullptr), E_VEXTREL_INTERNAL_ERROR);
    EXPECT_NE(capture::text().find("The previous access is not finished\n"), std::string::npos);
    EXPECT_EQ(board.channel->transfer_count(), 0u);
}

}  // namespace

namespace {

// The firmware behind the mailbox of a whole emulated motherboard, found where the open looks.
TEST(HousekeepingMotherboard, MailboxOfSecondMotherboardInAChain) {
    // Two chained motherboards are built, with the management firmware on the mailbox of the
    // second (index 1).
    vemu::Tree tree(8);
    vemu::add_motherboard_chain(tree, 2, {});
    auto fw = std::make_shared<vemu::MgmtFirmware>("mb2-fw");
    vemu::add_mgmt_mailbox(tree, 1, fw);
    auto link = modtest::open_scanned(tree);
    vextrel_handle handle{};
    vextrel_motherboard* mb = &handle.mb[1];
    vextrel_mb_record_init(mb, &handle, 1);
    quelt_addr_t addr[QUELT_ADDR_SIZE];
    // The address is derived the same way the open sequence would find the mailbox of motherboard
    // index 1.
    vextrel_mb_module_addr(1, VEXTREL_PORT_MBOX, addr);
    ASSERT_EQ(quelt_identify_by_address(link->domain(), addr, &mb->mbox), E_QUELT_OK);
    ASSERT_NE(mb->mbox, nullptr);
    ASSERT_EQ(flush_mbox(mb), E_VEXTREL_OK);
    ASSERT_EQ(read_arm_fw_revision(mb), E_VEXTREL_OK);
    EXPECT_STREQ(mb->arm_fw_rev, "mb2-fw");
    // arm_fw_rev was allocated by the read, and no Host owns this record, so the test frees it.
    std::free(mb->arm_fw_rev);
}

}  // namespace
