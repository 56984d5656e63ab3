// Registers and fields of the sample map read and written by name on the user design's 64-bit
// register interface at 01-00 of the in-process emulator: neighbouring bits kept, refusals
// decided before anything reaches the design.
#include <gtest/gtest.h>

#include "modules/emu_domain.h"
#include "vextrel/capture_handler.h"
#include "vextrel/errors.h"
#include "vextrel/regmap.h"

namespace {

// The user register interface that raw and set_raw use to reach the emulator's state directly,
// bypassing the map.
const vemu::Addr kUser{1, 0};

class RegmapAccess : public ::testing::Test {
  protected:
    RegmapAccess() {
        // Members are initialised before this body runs, so link_ already holds a scanned emulator
        // when regs_ is taken from it.
        EXPECT_EQ(vextrel_regmap_open(REGMAP_EXAMPLES "/design.regs", &map_), E_VEXTREL_OK);
        regs_ = link_->module(modtest::Addr{1, 0});
    }
    ~RegmapAccess() override { vextrel_regmap_close(&map_); }

    // Reads the value the emulated design holds, so checks see what actually reached the hardware.
    uint64_t raw(uint32_t address) { return link_->emu().tree().regif_value(kUser, address); }
    void set_raw(uint32_t address, uint64_t v) {
        link_->emu().tree().set_regif_value(kUser, address, v);
    }
    int32_t write(const char* name, uint64_t value) {
        return vextrel_regmap_write(map_, regs_, name, value);
    }
    uint64_t read(const char* name) {
        // The sentinel stays in v if a read reports success without storing a result. The name is
        // added to any failure message.
        uint64_t v = 0xDEAD;
        EXPECT_EQ(vextrel_regmap_read(map_, regs_, name, &v), E_VEXTREL_OK) << name;
        return v;
    }

    // Declared first, so it is built before the link and the map and outlives both.
    capture::Scope log_;
    std::unique_ptr<modtest::Link> link_ = modtest::open_scanned(vemu::Tree::default_tree());
    vextrel_regmap* map_ = nullptr;
    quelt_module* regs_ = nullptr;
};

TEST_F(RegmapAccess, FieldWritesKeepTheOtherBitsAndReadBackByName) {
    // Worked example: enable is bit 0, so 0x...70 becomes 0x...71. Mode is bits 7:4, so 7 becomes
    // A and gives 0x123456A1. Divider is bits 31:16, so it gives 0xFFFF56A1.
    set_raw(0x20, 0x12345670);
    ASSERT_EQ(write("ctrl.enable", 1), E_VEXTREL_OK);
    EXPECT_EQ(raw(0x20), 0x12345671u);
    ASSERT_EQ(write("ctrl.mode", 0xA), E_VEXTREL_OK);
    EXPECT_EQ(raw(0x20), 0x123456A1u);
    ASSERT_EQ(write("ctrl.divider", 0xFFFF), E_VEXTREL_OK);
    EXPECT_EQ(raw(0x20), 0xFFFF56A1u);
    EXPECT_EQ(read("ctrl.mode"), 0xAu);
    EXPECT_EQ(read("ctrl.divider"), 0xFFFFu);
    EXPECT_EQ(read("ctrl.enable"), 1u);
    EXPECT_EQ(read("ctrl"), 0xFFFF56A1u);

    // The baud field is bits 11:0 and parity is bits 13:12, so 0x3000 | 0x3FF = 0x33FF. uart0's
    // config at 0x44 stays 0.
    set_raw(0x54, 0x3000);  // parity set, baud clear, in the second UART only
    ASSERT_EQ(write("uart1.line.config.baud", 0x3FF), E_VEXTREL_OK);
    EXPECT_EQ(raw(0x54), 0x33FFu);
    EXPECT_EQ(raw(0x44), 0u);
    EXPECT_EQ(read("uart1.line.config.parity"), 3u);
}

TEST_F(RegmapAccess, RegistersCutToTheirWidthAndWholeWritesOfEveryWidth) {
    // status is 16 bits wide, so only 0x0301 is returned. errors is bits 15:8, which gives 3, and
    // busy is bit 0, which gives 1.
    set_raw(0x21, 0xFFFF0301);  // bits above the 16-bit register are not part of it
    EXPECT_EQ(read("status"), 0x0301u);
    EXPECT_EQ(read("status.errors"), 3u);
    EXPECT_EQ(read("status.busy"), 1u);
    ASSERT_EQ(write("counter", 0xFEDCBA9876543210ull), E_VEXTREL_OK);
    EXPECT_EQ(raw(0x23), 0xFEDCBA9876543210ull);
    EXPECT_EQ(read("counter"), 0xFEDCBA9876543210ull);
    ASSERT_EQ(write("command", 0x5A), E_VEXTREL_OK);
    EXPECT_EQ(raw(0x22), 0x5Au);
    // The upper bits set here are gone after the write. A write to the whole register replaces the
    // value instead of merging it with a read.
    set_raw(0x40, 0xFFFFFFFFFFFFFF00ull);
    ASSERT_EQ(write("uart0.data", 0x7E), E_VEXTREL_OK);  // a whole write sends no read first
    EXPECT_EQ(raw(0x40), 0x7Eu);
}

// Describes one refused call: a trace label, whether to write or read, the name and value, the
// expected status, and a text that must appear in the log.
struct Refusal {
    const char* what;
    bool write;
    const char* name;
    uint64_t value;
    int32_t status;
    const char* message;
};

const Refusal kRefusals[] = {
    {"value wider than its field", true, "ctrl.mode", 0x10, E_VEXTREL_WRONG_PARAMETER,
     "0x10 does not fit the 4 bits of 'ctrl.mode'"},
    {"value wider than its register", true, "command", 0x100, E_VEXTREL_WRONG_PARAMETER,
     "0x100 does not fit the 8 bits of 'command'"},
    {"write to a read-only register", true, "status", 0, E_VEXTREL_PERMISSION_DENIED,
     "'status' is read-only"},
    {"write to a read-only register's field", true, "status.busy", 1, E_VEXTREL_PERMISSION_DENIED,
     "'status.busy' is read-only"},
    {"read of a write-only register", false, "command", 0, E_VEXTREL_PERMISSION_DENIED,
     "'command' is write-only"},
    {"unknown name", true, "ctrl.enabled", 1, E_VEXTREL_WRONG_PARAMETER,
     "No register or field 'ctrl.enabled' in the map"},
    {"unknown name read", false, "uart2.data", 0, E_VEXTREL_WRONG_PARAMETER,
     "No register or field 'uart2.data' in the map"},
};

// Known values are loaded first and checked at the end, which shows that no refused call changed
// any register.
TEST_F(RegmapAccess, RefusalsSendNothing) {
    set_raw(0x20, 0x12345670);
    set_raw(0x21, 0x0301);
    set_raw(0x22, 0x77);
    for (const Refusal& r : kRefusals) {
        SCOPED_TRACE(r.what);
        // The log and the emulator's received traffic are cleared for each case, so every check
        // sees only the current call.
        capture::calls().clear();
        link_->emu().clear_received();
        // v must keep 0xABC, which shows that a refused read leaves its output untouched.
        uint64_t v = 0xABC;
        const int32_t s =
            r.write ? write(r.name, r.value) : vextrel_regmap_read(map_, regs_, r.name, &v);
        EXPECT_EQ(s, r.status);
        EXPECT_EQ(v, 0xABCu);
        EXPECT_NE(capture::text().find(r.message), std::string::npos) << capture::text();
        // Nothing reaches the emulator, because each refusal is decided before any access.
        EXPECT_TRUE(link_->emu().received().empty());
    }
    EXPECT_EQ(raw(0x20), 0x12345670u);
    EXPECT_EQ(raw(0x21), 0x0301u);
    EXPECT_EQ(raw(0x22), 0x77u);
}

TEST_F(RegmapAccess, ModulesThatCannotHoldTheRegisterAreRefused) {
    // A narrower interface than the 64-bit counter, and a module that is no register interface.
    vemu::Tree tree;
    tree.add_router({1});
    // A 32-bit register interface. The 64-bit counter is refused on it, while ctrl.mode fits.
    tree.add_regif({1, 0}, 32, 0x100);
    auto narrow = modtest::open_scanned(tree);
    quelt_module* regs32 = narrow->module(modtest::Addr{1, 0});
    narrow->emu().clear_received();
    EXPECT_EQ(vextrel_regmap_write(map_, regs32, "counter", 1), E_VEXTREL_WRONG_PARAMETER);
    EXPECT_NE(capture::text().find("'counter' has 64 bits, the register interface only 32"),
              std::string::npos);
    EXPECT_TRUE(narrow->emu().received().empty());
    ASSERT_EQ(vextrel_regmap_write(map_, regs32, "ctrl.mode", 3), E_VEXTREL_OK);
    // The register starts at 0 here, and 3 lands in bits 7:4, giving 0x30.
    EXPECT_EQ(narrow->emu().tree().regif_value(kUser, 0x20), 0x30u);

    quelt_module* router = link_->module(modtest::Addr{1});
    uint64_t v = 0;
    // A router is not a register interface, which gives a wrong-parameter status. A null module
    // gives a different status, E_QUELT_MODULE_INVALID. A null output pointer gives a
    // wrong-parameter status.
    EXPECT_EQ(vextrel_regmap_read(map_, router, "ctrl", &v), E_VEXTREL_WRONG_PARAMETER);
    EXPECT_EQ(vextrel_regmap_read(map_, nullptr, "ctrl", &v), E_QUELT_MODULE_INVALID);
    EXPECT_EQ(vextrel_regmap_read(map_, regs_, "ctrl", nullptr), E_VEXTREL_WRONG_PARAMETER);
}

}  // namespace
