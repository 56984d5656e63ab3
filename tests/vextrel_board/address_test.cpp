// Hierarchical I2C addresses <-> prompaths, and their text forms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "vextrel/capture_handler.h"
#include "vextrel/errors.h"
#include "vextrel/i2c.h"
#include "vextrel/scan.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One board position: the bytes of its address and the prompath values that converting those bytes
// must give.
struct Case {
    Bytes addr;  // with its length byte
    // The prompath connector code; as the table shows, its form differs for motherboard PROMs,
    // modules, breakout boards and V2 paths.
    uint32_t con;
    // The prompath level: 0 for the motherboard PROMs and the site-0 module, 1 or 2 for the other
    // positions in this table.
    int32_t level;
};

// Every board position the scan may find, as the controller spells it.
const Case kBoards[] = {
    {{2, 4, 0x50}, 32, 0},  // motherboard PROMs: MB, UI, PCIE
    {{2, 4, 0x51}, 33, 0},
    {{2, 4, 0x52}, 34, 0},
    {{3, 0, 0, 0x50}, 0, 0},                  // FPGA module on site 0
    {{4, 1, 2, 0, 0x50}, 6, 1},               // board on connector 2 of site 1
    {{5, 1, 2, 1, 0, 0x50}, 6, 2},            // ... and one stacked on it
    {{4, 0, 0, 1, 0x50}, 0, 1},               // board on the site's first connector
    {{5, 0, 0, 14, 1, 0x50}, 0x41040000, 2},  // on the module's TA0 connector
    {{4, 2, 0, 3, 0x50}, 40, 1},              // second V1 connector of site 2
    {{4, 0, 2, 0, 0x50}, 2, 1},               // breakout board ...
    {{5, 0, 2, 2, 0, 0x50}, 0x202, 2},        // ... and the board on its X2 connector
    {{4, 0, 1, 0x20, 0x50}, 0x200201, 2},     // V2 paths
    {{5, 0, 0, 1, 0x20, 0x50}, 0x200200, 2},
    {{5, 0, 0, 14, 0x20, 0x50}, 0x41240200, 2},
    {{5, 2, 0, 1, 0x21, 0x50}, 0x200308, 2},  // site 2 keeps its site
};

// Builds a handle with one motherboard, storing each case's address in board_idprom[i] and its
// converted prompath in boards[i], so that look-ups by position find them.
class Conversions : public ::testing::Test {
  protected:
    // A handle whose board list holds every case, as a scan would leave it.
    void SetUp() override {
        h_.mb_count = 1;
        for (const Case& c : kBoards) {
            // The count grows first, so both reallocations are sized for the new slot i.
            const int32_t i = h_.board_count++;
            // On the first pass the pointers are null from h_{} value-initialisation, so realloc
            // acts as malloc.
            h_.boards = static_cast<vextrel_prompath*>(
                std::realloc(h_.boards, h_.board_count * sizeof(vextrel_prompath)));
            h_.board_idprom =
                static_cast<char**>(std::realloc(h_.board_idprom, h_.board_count * sizeof(char*)));
            // Copies the whole address, length byte included, into a separately allocated block.
            h_.board_idprom[i] = static_cast<char*>(std::malloc(c.addr.size()));
            std::memcpy(h_.board_idprom[i], c.addr.data(), c.addr.size());
            // A failed conversion stops SetUp with a fatal failure, and the test body does not
            // run.
            ASSERT_EQ(get_prom_path_from_hierarchical_address(0, c.addr.data(), &h_.boards[i]),
                      E_VEXTREL_OK);
        }
    }
    void TearDown() override {
        // Releases the board arrays; scratch is freed on its own because the text helpers allocate
        // it.
        vextrel_board_list_free(&h_);
        std::free(h_.scratch);
    }
    vextrel_handle h_{};
};

TEST_F(Conversions, AddressesGiveTheirBoardPositions) {
    // The motherboard argument, 3 here, is copied into p.mb. On a mismatch the address is printed
    // in text form.
    for (const Case& c : kBoards) {
        vextrel_prompath p{};
        ASSERT_EQ(get_prom_path_from_hierarchical_address(3, c.addr.data(), &p), E_VEXTREL_OK);
        EXPECT_EQ(p.mb, 3);
        EXPECT_EQ(p.con, c.con) << vextrel_i2c_addr_to_text(&h_, c.addr.data());
        EXPECT_EQ(p.level, c.level) << vextrel_i2c_addr_to_text(&h_, c.addr.data());
    }
}

// The partial address built from a position, plus the device byte, is the address the scan
// found there: padding, X marks and V2 marks included.
TEST_F(Conversions, PositionsGiveBackTheAddressesFound) {
    for (const Case& c : kBoards) {
        // Level 0 has no partial address; it is refused with "level value of 0 is invalid" below.
        if (c.level == 0) continue;
        vextrel_prompath p{0, c.con, c.level};
        uint8_t partial[VEXTREL_HIER_I2C_ADDR_SIZE];
        ASSERT_EQ(vextrel_i2c_prompath2partial_hier_i2c_addr(&h_, &p, partial), E_VEXTREL_OK);
        // Copies the length byte plus the path bytes it counts.
        Bytes full(partial, partial + partial[0] + 1);
        // Counts the device byte appended next. For con 6, level 1 the partial {3, 1, 2, 0}
        // becomes {4, 1, 2, 0, 0x50}.
        full[0]++;
        full.push_back(0x50);
        EXPECT_EQ(full, c.addr) << std::hex << c.con << " level " << c.level;
    }
}

// Finds the stored address whose prompath matches the given one. It returns motherboard 0 and a
// heap copy of the address, which the caller frees, and it may rewrite p.con to the stored code.
TEST_F(Conversions, StoredAddressesAreFoundByPosition) {
    struct Lookup {
        vextrel_prompath given;
        uint32_t found_con;  // the prompath after the look-up
        Bytes addr;
    };
    const Lookup table[] = {
        {{0, 0x202, 2}, 0x202, {5, 0, 2, 2, 0, 0x50}},
        {{0, 0x106, 2}, 0x106, {5, 1, 2, 1, 0, 0x50}},     // X1 is no mark at all
        {{0, 0x201, 2}, 0x200201, {4, 0, 1, 0x20, 0x50}},  // the V2 form is taken over
        {{0, 33, 0}, 33, {2, 4, 0x51}},
    };
    for (const Lookup& l : table) {
        vextrel_prompath p = l.given;
        // Starts at -1 so the check proves the look-up wrote it.
        int32_t mb = -1;
        uint8_t* hier = nullptr;
        ASSERT_EQ(get_hierarchical_address_from_prompath(&h_, &p, &mb, &hier), E_VEXTREL_OK);
        EXPECT_EQ(mb, 0);
        EXPECT_EQ(p.con, l.found_con);
        EXPECT_EQ(Bytes(hier, hier + hier[0] + 1), l.addr);
        std::free(hier);
    }
}

// Each refusal returns its status and logs a message containing the given fragment; the record is
// cleared before each row so earlier rows do not match.
TEST_F(Conversions, RefusedInputs) {
    capture::Scope log;
    uint8_t partial[VEXTREL_HIER_I2C_ADDR_SIZE];
    struct Refusal {
        vextrel_prompath p;
        int32_t status;
        const char* text;
    };
    const Refusal table[] = {
        {{8, 2, 1}, E_VEXTREL_WRONG_PARAMETER, "the mb value of 8 is invalid"},
        {{0, 2, 0}, E_VEXTREL_WRONG_PARAMETER, "the level value of 0 is invalid"},
        {{0, 2, 7}, E_VEXTREL_WRONG_PARAMETER, "the level value of 7 is invalid"},
        {{0, 33, 1}, E_VEXTREL_WRONG_PARAMETER, "the connector value of 0x00000021 is invalid"},
        {{0, 0x305, 2}, E_VEXTREL_INTERNAL_ERROR, "no breakout board found????"},
        {{0, 0x402, 2}, E_VEXTREL_INTERNAL_ERROR, "????"},
    };
    for (const Refusal& r : table) {
        capture::calls().clear();
        EXPECT_EQ(vextrel_i2c_prompath2partial_hier_i2c_addr(&h_, &r.p, partial), r.status);
        EXPECT_NE(capture::text().find(r.text), std::string::npos) << capture::text();
    }
    // Level 3 at con 5 matches no stored board, and con 0x400 at level 1 is not a valid path; in
    // both cases hier stays null.
    vextrel_prompath missing{0, 5, 3};
    int32_t mb;
    uint8_t* hier = nullptr;
    EXPECT_EQ(get_hierarchical_address_from_prompath(&h_, &missing, &mb, &hier),
              E_VEXTREL_I2C_PATH_NOT_EXISTING);
    vextrel_prompath bad{0, 0x400, 1};
    EXPECT_EQ(get_hierarchical_address_from_prompath(&h_, &bad, &mb, &hier),
              E_VEXTREL_UNKNOWN_PROM_PATH);
    EXPECT_EQ(hier, nullptr);
}

// Each row fails with its status and logs the given fragment. For unknown addresses the fragment
// shows the bytes in hex inside angle brackets.
TEST(AddressToPrompath, InvalidAddressesAreNamed) {
    capture::Scope log;
    struct Bad {
        Bytes addr;
        int32_t status;
        const char* text;
    };
    const Bad table[] = {
        {{2, 4, 0x53}, E_VEXTREL_I2C_ADDRESS_UNKNOWN, "Invalid i2c-address: <02 04 53>"},
        {{3, 5, 0, 0x50}, E_VEXTREL_I2C_ADDRESS_UNKNOWN, "<03 05 00 50>"},
        {{5, 0, 2, 0, 1, 0x50}, E_VEXTREL_I2C_ADDRESS_UNKNOWN, "<05 00 02 00 01 50>"},
        {{5, 0, 0, 1, 0x22, 0x50},
         E_VEXTREL_CONFIG_WRONG_ENTRY,
         "No other entries are allowed for V2! - 0x22"},
        {{5, 4, 0, 1, 0x20, 0x50},
         E_VEXTREL_CONFIG_WRONG_ENTRY,
         "No other entries are allowed for SITE! - 0x04"},
        {{1, 0x50}, E_VEXTREL_I2C_ADDRESS_UNKNOWN, "<01 50>"},
    };
    for (const Bad& b : table) {
        capture::calls().clear();
        vextrel_prompath p{};
        EXPECT_EQ(get_prom_path_from_hierarchical_address(0, b.addr.data(), &p), b.status);
        EXPECT_NE(capture::text().find(b.text), std::string::npos) << capture::text();
    }
}

// A handle filled by hand, so only mb_count and the motherboard types feed the text helpers. The
// position text is MB and the index plus one, then the connector name padded to a fixed width,
// then the level.
TEST(TextForms, AddressAndPosition) {
    vextrel_handle h{};
    h.mb_count = 2;
    h.mb[0].type = 2;
    h.mb[1].type = 8;
    const uint8_t addr[] = {3, 4, 0, 0x50};
    EXPECT_STREQ(vextrel_i2c_addr_to_text(&h, addr), "3:04.00.50");
    vextrel_prompath mb_prom{0, 32, 0}, module{1, 0, 0}, stacked{1, 0, 1}, nowhere{9, 0, 0};
    EXPECT_STREQ(vextrel_prompath_to_text(&h, &mb_prom), "MB1 MB           0");
    EXPECT_STREQ(vextrel_prompath_to_text(&h, &module), "MB2 FA1          0");
    EXPECT_STREQ(vextrel_prompath_to_text(&h, &stacked), "MB2 FA1.TA1      1");
    EXPECT_STREQ(vextrel_prompath_to_text(&h, &nowhere), "??? ");
    // Both text helpers write into h.scratch, which must be freed here.
    std::free(h.scratch);
}

TEST(MotherboardVariants, FromPromNameAndHardwareRevision) {
    // Only exact names match; "SLT2-R3x" gives 1 rather than 16, and the empty name gives 2.
    const std::pair<const char*, int32_t> names[] = {
        {"SLT1-R3", 32}, {"SLT2-R3", 16}, {"SLT4-R3", 8}, {"SLT1-R2", 4},
        {"SLT2-R1", 1},  {"SLT2-R3x", 1}, {"SLT4-R1", 2}, {"", 2}};
    for (const auto& [name, variant] : names) {
        EXPECT_EQ(vextrel_mb_variant_from_prom_name(name), variant) << name;
    }
    // 0x8000 through 0x800F all give 8; 13 and 15 give 4; 8 and 9 give 1; 0 gives 2.
    const std::pair<uint32_t, int32_t> revs[] = {{0xFFFF, 16}, {0x8000, 8}, {0x800F, 8},
                                                 {0x8001, 8},  {13, 4},     {15, 4},
                                                 {8, 1},       {9, 1},      {0, 2}};
    for (const auto& [rev, variant] : revs) {
        EXPECT_EQ(vextrel_mb_variant_from_hw_rev(rev), variant) << rev;
    }
}

}  // namespace
