// Scans of emulated module trees: order, records, look-ups, rescans and the printed table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "emu_domain.h"
#include "support/log_capture.h"

namespace {
using modtest::Addr;

// AXI master information: address width 32, revision 2, data width 64, clock running.
constexpr uint64_t kAxiInfo = 32 | (2ull << 16) | (64ull << 32) | (1ull << 48);

// Three router levels with every kind of leaf the table knows, a faulty connection at 05 and a
// module type without a provider at 06.
vemu::Tree mixed_tree() {
    // The root router's used ports are 0, 1, 3, 5, 6 and 7, so its presence mask is 1 + 2 + 8 + 32
    // + 64 + 128 = 0b11101011. Port 05 counts as present even though it is never recorded.
    vemu::Tree t(8);
    t.add_regif({0}, 16, 64);
    // Ports 0, 2 and 3 are filled, so the presence mask is 1 + 4 + 8 = 0b1101.
    t.add_router({1}, 4);
    t.add_regif({1, 0}, 64, 0x10000);
    // Ports 1 and 2 of three are filled, so the presence mask is 0b110.
    t.add_router({1, 2}, 3);
    t.add({1, 2, 1}, std::make_unique<vemu::MailboxQueue>(512));
    t.add({1, 2, 2}, std::make_unique<vemu::LockModule>());
    t.add({1, 3}, std::make_unique<vemu::Devzero>());
    t.add({3}, std::make_unique<vemu::Jtag>(16, 32));
    t.add({5}, std::make_unique<vemu::FixedIdentify>(vemu::kTypeFaultyConnection, 0,
                                                     std::vector<uint64_t>{}));
    t.add({6}, std::make_unique<vemu::FixedIdentify>(8, 0x808, std::vector<uint64_t>{}));
    t.add({7}, std::make_unique<vemu::FixedIdentify>(6, 0x606, std::vector<uint64_t>{kAxiInfo}));
    return t;
}

struct Expected {
    std::string addr;
    uint32_t type;
    uint32_t id;
};

// Eleven records in all: 05 is present but absent here. Router 01's whole subtree comes before 03.
const std::vector<Expected> kMixedOrder = {
    {"<root>", 0, 0x100}, {"00", 1, 0x101},       {"01", 0, 0x100},        {"01-00", 1, 0x101},
    {"01-02", 0, 0x100},  {"01-02-01", 4, 0x104}, {"01-02-02", 11, 0x10B}, {"01-03", 5, 0x105},
    {"03", 10, 0x10A},    {"06", 8, 0x808},       {"07", 6, 0x606},
};

class IdentifyTest : public ::testing::Test {
  protected:
    testsupport::LogCapture log_;
    // Members are initialised in declaration order, so log_ is already capturing when the scan
    // runs.
    std::unique_ptr<modtest::Link> link_ = modtest::open_scanned(mixed_tree());
    quelt_domain* d() { return link_->domain(); }
};

TEST_F(IdentifyTest, ScanFindsTheTreeDepthFirstInPortOrder) {
    ASSERT_EQ(quelt_identify_count(d()), kMixedOrder.size());
    for (uint32_t i = 0; i < kMixedOrder.size(); ++i) {
        const quelt_module* m = quelt_identify_get(d(), i);
        SCOPED_TRACE(kMixedOrder[i].addr);
        EXPECT_EQ(quelt_addr_to_string(m->address), kMixedOrder[i].addr);
        EXPECT_EQ(m->type, kMixedOrder[i].type);
        EXPECT_EQ(m->id, kMixedOrder[i].id);
        EXPECT_TRUE(quelt_module_is_valid(m));
        EXPECT_EQ(m->domain, d());
    }
    // Index 2 is router 01. A router's info holds five words: the port count comes first, then the
    // presence mask.
    const quelt_module* router = quelt_identify_get(d(), 2);
    ASSERT_EQ(router->info_len, 5u);
    EXPECT_EQ(router->info[0], 4u);
    EXPECT_EQ(router->info[1], 0b1101u);
    // The faulty connection is warned about and recorded nowhere.
    EXPECT_EQ(log_.count_containing("Problem on QUELT address 05 detected !!!"), 1u);
    // The faulty-connection warning is framed by two lines of 95 asterisks.
    EXPECT_EQ(log_.count_containing(std::string(95, '*')), 2u);
    quelt_module* none = nullptr;
    // An address with no record returns success with a null module, not an error.
    EXPECT_EQ(quelt_identify_by_address(d(), Addr{5}, &none), E_QUELT_OK);
    EXPECT_EQ(none, nullptr);
}

TEST_F(IdentifyTest, RescanKeepsHandlesAndClearsObservers) {
    std::vector<quelt_module*> before;
    for (uint32_t i = 0; i < quelt_identify_count(d()); ++i)
        before.push_back(quelt_identify_get(d(), i));
    quelt_module_observer observer{};
    // The observer is set on the record of 00. A rescan of the same tree must keep every pointer
    // and clear this observer.
    before[1]->observer = &observer;
    ASSERT_EQ(quelt_identify_scan(d()), E_QUELT_OK);
    ASSERT_EQ(quelt_identify_count(d()), before.size());
    for (uint32_t i = 0; i < before.size(); ++i) EXPECT_EQ(quelt_identify_get(d(), i), before[i]);
    EXPECT_EQ(before[1]->observer, nullptr);

    // Another module type at 00: the old handle turns invalid, the new module gets a new record.
    link_->emu().tree().add({0}, std::make_unique<vemu::Devzero>());
    ASSERT_EQ(quelt_identify_scan(d()), E_QUELT_OK);
    EXPECT_FALSE(quelt_module_is_valid(before[1]));
    quelt_module* now = link_->module(Addr{0});
    ASSERT_NE(now, nullptr);
    EXPECT_NE(now, before[1]);
    EXPECT_EQ(now->type, 5u);
    EXPECT_TRUE(quelt_module_is_valid(before[3]));
}

TEST_F(IdentifyTest, LookupByAddressAndType) {
    // 01-02-02 is the lock module.
    quelt_module* m = link_->module(Addr{1, 2, 2});
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->type, 11u);
    // A null output pointer is rejected before the port is looked at.
    EXPECT_EQ(quelt_router_info_module_presence(link_->module(Addr{1}), 0, nullptr),
              E_QUELT_WRONG_PARAMETER);
    {
        testsupport::LogCapture log;
        // A register-interface check on a lock module fails on the type and logs the mismatch.
        EXPECT_EQ(quelt_regif_info_check(m), E_QUELT_IDENTIFY_FAILED);
        EXPECT_EQ(log.count_containing("quelt_regif_info_check(): module info type mismatch."), 1u);
    }
    EXPECT_EQ(quelt_identify_by_address(d(), nullptr, &m), E_QUELT_WRONG_PARAMETER);
    EXPECT_EQ(quelt_identify_by_type(d(), 0, nullptr, nullptr), E_QUELT_WRONG_PARAMETER);
    // 01-01 is an empty port, and 01-02-02-00 lies behind a leaf; neither has a record.
    EXPECT_EQ(link_->module(Addr{1, 1}), nullptr);
    EXPECT_EQ(link_->module(Addr{1, 2, 2, 0}), nullptr);

    struct Case {
        uint32_t type;
        std::vector<std::string> addrs;
    };
    // Each list follows scan order. Type 7 has no modules: the call must still return a non-null
    // list and overwrite the preset 99 with 0.
    for (const Case& c : std::vector<Case>{
             {0, {"<root>", "01", "01-02"}}, {1, {"00", "01-00"}}, {11, {"01-02-02"}}, {7, {}}}) {
        quelt_module** list = nullptr;
        uint32_t count = 99;
        ASSERT_EQ(quelt_identify_by_type(d(), c.type, &list, &count), E_QUELT_OK);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(count, c.addrs.size()) << "type " << c.type;
        for (uint32_t i = 0; i < count; ++i)
            EXPECT_EQ(quelt_addr_to_string(list[i]->address), c.addrs[i]);
        // The list belongs to the caller and is released with std::free, including the empty one.
        std::free(list);
    }
}

TEST_F(IdentifyTest, PrintedTableMatchesLineByLine) {
    // Only the print's own lines should remain to compare.
    log_.clear();
    ASSERT_EQ(quelt_identify_print(d()), E_QUELT_OK);
    const std::string dash =
        "INFO    : ---------------+------------+-------------+---------------------\n";
    // Each table row is logged as two lines: the address and id ending in " : ", then the module
    // text ending in a newline.
    auto row = [](const char* addr_id, const char* text) {
        return std::vector<std::string>{std::string("INFO    : ") + addr_id + " : ",
                                        std::string("INFO    : ") + text + "\n"};
    };
    std::vector<std::string> want = {
        dash, "INFO    :  QUELT Address : Module ID  : Module Type :\n", dash};
    // Row 06 shows the raw type in hex because no provider exists for it. Row 05 is absent.
    for (const auto& r : {
             row("<root>         : 0x00000100", "router      : PORT_COUNT=8 PRESENCE=0b11101011"),
             row("00             : 0x00000101",
                 "regif       : REGISTER_COUNT=64 REGISTER_WIDTH=16"),
             row("01             : 0x00000100", "router      : PORT_COUNT=4 PRESENCE=0b1101"),
             row("01-00          : 0x00000101",
                 "regif       : REGISTER_COUNT=65536 REGISTER_WIDTH=64"),
             row("01-02          : 0x00000100", "router      : PORT_COUNT=3 PRESENCE=0b110"),
             row("01-02-01       : 0x00000104", "mbox        : MAX_SUPPORTED_MSG_SIZE=512"),
             row("01-02-02       : 0x0000010b", "lock        :"),
             row("01-03          : 0x00000105", "devzero     :"),
             row("03             : 0x0000010a", "quelt jtag  : FIFO_DEPTH=16 FIFO_WIDTH=32"),
             row("06             : 0x00000808", "0x00000008  : (no info provider registered)"),
             row("07             : 0x00000606",
                 "axi_master  : AXI_ADDR_WIDTH=32 AXI_DATA_WIDTH=64 Rev.2"),
         })
        want.insert(want.end(), r.begin(), r.end());
    want.push_back(dash);
    const auto lines = log_.lines();
    // Three header lines, 11 rows of two lines each, and the closing dash give 26 lines.
    ASSERT_EQ(lines.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(lines[i].text, want[i]) << "line " << i;
        EXPECT_EQ(lines[i].level, QUELT_LEVEL_INFO);
    }
}

// Fails without writing anything to the text buffer.
quelt_status fails_always(quelt_module*, char*) {
    return E_QUELT_INTERNAL_ERROR;
}

TEST_F(IdentifyTest, FirstProviderWinsAndAFailingProviderEndsThePrint) {
    // A later provider for a type that has one changes nothing.
    ASSERT_EQ(quelt_info_provider_register(d(), 1, fails_always), E_QUELT_OK);
    log_.clear();
    ASSERT_EQ(quelt_identify_print(d()), E_QUELT_OK);
    EXPECT_EQ(log_.count_containing("REGISTER_COUNT=64 REGISTER_WIDTH=16"), 1u);
    // The first provider for type 8 fails: the row stays unfinished and the print stops.
    ASSERT_EQ(quelt_info_provider_register(d(), 8, fails_always), E_QUELT_OK);
    log_.clear();
    // Type 8 has no provider yet, so this one takes effect. Its error becomes the print's result,
    // and the last line logged is row 06's unfinished prefix.
    EXPECT_EQ(quelt_identify_print(d()), E_QUELT_INTERNAL_ERROR);
    const auto lines = log_.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().text, "INFO    : 06             : 0x00000808 : ");
}

TEST_F(IdentifyTest, RegistryHoldsAtMost1024Providers) {
    // Eleven built-in providers plus ours fill the list.
    for (uint32_t i = 11; i < QUELT_INFO_PROVIDER_LIST_SIZE; ++i)
        ASSERT_EQ(quelt_info_provider_register(d(), 100 + i, fails_always), E_QUELT_OK);
    // The list is full, so even type 8, which has no provider, is refused.
    EXPECT_EQ(quelt_info_provider_register(d(), 8, fails_always), E_QUELT_IDENTIFY_FAILED);
    EXPECT_EQ(log_.count_containing("module module_info_provider list is full."), 1u);
    log_.clear();
    // Type 8 still prints with the no-provider text, so the print succeeds.
    EXPECT_EQ(quelt_identify_print(d()), E_QUELT_OK);  // type 8 still has no provider
}

// Answers the scan does not take as they come.
TEST(IdentifyAnswers, LongAnswerIsClampedToWhatWasReceived) {
    std::vector<uint64_t> info;
    // Forty info words, from 0x1000 to 0x1027.
    for (uint64_t i = 0; i < 40; ++i) info.push_back(0x1000 + i);
    vemu::Tree t(2);
    t.add({1}, std::make_unique<vemu::FixedIdentify>(0x77, 0x1234, info));
    auto link = modtest::open_scanned(t);
    quelt_module* m = link->module(Addr{1});
    ASSERT_NE(m, nullptr);
    // Only QUELT_IDENTIFY_MAX_WORDS - 2 words are kept. The first and last checks show the kept
    // words are the leading ones, still in order.
    ASSERT_EQ(m->info_len, QUELT_IDENTIFY_MAX_WORDS - 2);
    EXPECT_EQ(m->info[0], 0x1000u);
    EXPECT_EQ(m->info[m->info_len - 1], 0x1000u + m->info_len - 1);
}

TEST(IdentifyAnswers, RouterWithWrongInfoLengthFailsTheScan) {
    testsupport::LogCapture log;
    vemu::Tree t(4);
    // A router answer with six info words, where a router's info has five (see router 01 above).
    t.add({2},
          std::make_unique<vemu::FixedIdentify>(0, 0x100, std::vector<uint64_t>{1, 1, 0, 0, 0, 0}));
    t.add({3}, std::make_unique<vemu::Devzero>());
    modtest::Link link(t);
    ASSERT_TRUE(link.ok());
    EXPECT_EQ(quelt_identify_scan(link.domain()), E_QUELT_IDENTIFY_FAILED);
    EXPECT_EQ(log.count_containing("identify response from router at '02' is invalid!"), 1u);
    // What was found before the failure stays listed; nothing behind it was scanned.
    ASSERT_EQ(quelt_identify_count(link.domain()), 2u);
    EXPECT_EQ(link.module(Addr{3}), nullptr);
}

TEST(IdentifyAnswers, SilentModuleEndsTheScanWithinTheBound) {
    testsupport::LogCapture log;
    vemu::Tree t(2);
    t.add_regif({1}, 32, 4);
    modtest::Link link(t);
    ASSERT_TRUE(link.ok());
    quelt_addr_t addr[QUELT_ADDR_SIZE] = {1, 1};
    // A module that never answers (the emulator is told to drop nothing, but a reply delay
    // longer than the bound stands in for a dead module).
    link.emu().knobs().reply_delay_ms(400);
    // The subtree scan fails and logs one skip line. addr[0] still holds 1 afterwards, so the
    // caller's address array is left as given.
    EXPECT_EQ(quelt_identify_scan_subtree(link.domain(), addr, 100), E_QUELT_IDENTIFY_FAILED);
    EXPECT_EQ(log.count_containing("IDENTIFY: no quelt module found at address '01' - skipping!"),
              1u);
    EXPECT_EQ(addr[0], 1u);
}

TEST(IdentifyChecks, NullAndForeignHandles) {
    testsupport::LogCapture log;
    // A null handle gets two different results: the register-interface and lock checks report an
    // invalid module, while the router and mailbox checks report a failed identification. Each
    // pair logs its own line.
    EXPECT_EQ(quelt_regif_info_check(nullptr), E_QUELT_MODULE_INVALID);
    EXPECT_EQ(quelt_lock_info_check(nullptr), E_QUELT_MODULE_INVALID);
    EXPECT_EQ(quelt_router_info_check(nullptr), E_QUELT_IDENTIFY_FAILED);
    EXPECT_EQ(quelt_mbox_info_check(nullptr), E_QUELT_IDENTIFY_FAILED);
    EXPECT_EQ(log.count_containing("module data is not available."), 1u);
    EXPECT_EQ(log.count_containing("module info is not available."), 1u);
    uint64_t info[5] = {300, 0, 0, 0, 0};
    // A record the identification did not hand out is no handle, whatever its fields say.
    quelt_module m{1, nullptr, nullptr, 7, 0, info, 5, nullptr};
    EXPECT_EQ(quelt_regif_info_check(&m), E_QUELT_MODULE_INVALID);
    // Two lines: this call and the earlier null-handle check of the same function.
    EXPECT_EQ(log.count_containing("quelt_regif_info_check(): invalid module handle !"), 2u);
    // A port count beyond 255 ends the router row at the first port out of range.
    char text[QUELT_INFO_TEXT_SIZE];
    EXPECT_EQ(quelt_router_info(&m, text), E_QUELT_IDENTIFY_FAILED);
    EXPECT_EQ(log.count_containing("requested port is out of range."), 1u);
    EXPECT_EQ(quelt_mbox_read(nullptr, nullptr, nullptr), E_QUELT_MODULE_INVALID);
    // Caller buffers are checked before anything is written to them.
    EXPECT_EQ(quelt_regif_info(nullptr, nullptr), E_QUELT_WRONG_PARAMETER);
    EXPECT_EQ(quelt_selectmapif_info(nullptr, nullptr), E_QUELT_WRONG_PARAMETER);
    // The null module is reported before the routing arguments are used.
    EXPECT_EQ(quelt_jtag_configure_routing(nullptr, 2, 0, 1), E_QUELT_MODULE_INVALID);
}

}  // namespace
