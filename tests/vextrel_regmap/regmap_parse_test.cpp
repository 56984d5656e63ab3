// Address-map files: the sample map with every feature read back entry by entry, and a table of
// faulty maps, each refused with its status and a message pointing at the file and line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "vextrel/capture_handler.h"
#include "vextrel/errors.h"
#include "vextrel/regmap.h"

namespace {

// Mirrors the fields of vextrel_regmap_entry that expect_entry compares. Register rows have
// is_field 0 and span msb width-1 down to lsb 0.
struct Expected {
    const char* name;
    uint16_t address;
    uint8_t width, access, msb, lsb, is_field;
    const char* description;
};

// The sample map in the order a dump lists it: by address, fields from the top bit down.
const Expected kSample[] = {
    {"ctrl", 0x20, 32, VEXTREL_REGMAP_RW, 31, 0, 0, "Control"},
    {"ctrl.divider", 0x20, 32, VEXTREL_REGMAP_RW, 31, 16, 1, "Clock divider"},
    {"ctrl.mode", 0x20, 32, VEXTREL_REGMAP_RW, 7, 4, 1, "Operating mode"},
    {"ctrl.enable", 0x20, 32, VEXTREL_REGMAP_RW, 0, 0, 1, "Starts the design"},
    {"status", 0x21, 16, VEXTREL_REGMAP_RO, 15, 0, 0, "Status"},
    {"status.errors", 0x21, 16, VEXTREL_REGMAP_RO, 15, 8, 1, "Error count"},
    {"status.busy", 0x21, 16, VEXTREL_REGMAP_RO, 0, 0, 1, ""},
    {"command", 0x22, 8, VEXTREL_REGMAP_WO, 7, 0, 0, "Command strobe"},
    {"counter", 0x23, 64, VEXTREL_REGMAP_RW, 63, 0, 0, "Cycle counter"},
    {"uart0.data", 0x40, 8, VEXTREL_REGMAP_RW, 7, 0, 0, "Transmit and receive data"},
    {"uart0.line.config", 0x44, 16, VEXTREL_REGMAP_RW, 15, 0, 0, ""},
    {"uart0.line.config.parity", 0x44, 16, VEXTREL_REGMAP_RW, 13, 12, 1, ""},
    {"uart0.line.config.baud", 0x44, 16, VEXTREL_REGMAP_RW, 11, 0, 1, "Baud-rate divider"},
    {"uart0.line.state", 0x45, 32, VEXTREL_REGMAP_RO, 31, 0, 0, ""},
    {"uart1.data", 0x50, 8, VEXTREL_REGMAP_RW, 7, 0, 0, "Transmit and receive data"},
    {"uart1.line.config", 0x54, 16, VEXTREL_REGMAP_RW, 15, 0, 0, ""},
    {"uart1.line.config.parity", 0x54, 16, VEXTREL_REGMAP_RW, 13, 12, 1, ""},
    {"uart1.line.config.baud", 0x54, 16, VEXTREL_REGMAP_RW, 11, 0, 1, "Baud-rate divider"},
    {"uart1.line.state", 0x55, 32, VEXTREL_REGMAP_RO, 31, 0, 0, ""},
};

// EXPECT_STREQ counts a null pointer and an empty string as different, so an entry with no
// description must give "" and not null.
void expect_entry(const vextrel_regmap_entry& e, const Expected& x) {
    SCOPED_TRACE(x.name);
    EXPECT_STREQ(e.name, x.name);
    EXPECT_EQ(e.address, x.address);
    EXPECT_EQ(e.width, x.width);
    EXPECT_EQ(e.access, x.access);
    EXPECT_EQ(e.msb, x.msb);
    EXPECT_EQ(e.lsb, x.lsb);
    EXPECT_EQ(e.is_field, x.is_field);
    EXPECT_STREQ(e.description, x.description);
}

TEST(RegmapSample, EveryEntryListedInAddressOrderAndFoundByName) {
    vextrel_regmap* map = nullptr;
    ASSERT_EQ(vextrel_regmap_open(REGMAP_EXAMPLES "/design.regs", &map), E_VEXTREL_OK);
    // The count must equal the table size. Each index must give the same entry as a lookup by that
    // entry's name.
    ASSERT_EQ(vextrel_regmap_entry_count(map), std::size(kSample));
    vextrel_regmap_entry e;
    for (uint32_t i = 0; i < std::size(kSample); ++i) {
        ASSERT_EQ(vextrel_regmap_entry_at(map, i, &e), E_VEXTREL_OK);
        expect_entry(e, kSample[i]);
        ASSERT_EQ(vextrel_regmap_lookup(map, kSample[i].name, &e), E_VEXTREL_OK);
        expect_entry(e, kSample[i]);
    }
    // An index equal to the count is past the end and is refused.
    EXPECT_EQ(vextrel_regmap_entry_at(map, std::size(kSample), &e), E_VEXTREL_WRONG_PARAMETER);
    ASSERT_EQ(vextrel_regmap_lookup(map, "uart1.line.config.baud", &e), E_VEXTREL_OK);
    // A field's reg_name is the full name of its parent register.
    EXPECT_STREQ(e.reg_name, "uart1.line.config");
    capture::Scope log;
    // "uart1.line" names a block path, which is neither a register nor a field, so the lookup is
    // refused.
    EXPECT_EQ(vextrel_regmap_lookup(map, "uart1.line", &e), E_VEXTREL_WRONG_PARAMETER);
    EXPECT_NE(capture::text().find("No register or field 'uart1.line' in the map"),
              std::string::npos);
    // Closing sets the pointer to null, so a second close finds no handle.
    EXPECT_EQ(vextrel_regmap_close(&map), E_VEXTREL_OK);
    EXPECT_EQ(map, nullptr);
    EXPECT_EQ(vextrel_regmap_close(&map), E_VEXTREL_MISSING_HANDLE);
}

TEST(RegmapSample, ExtractShiftsTheFieldDown) {
    vextrel_regmap_entry field{};
    field.msb = 31;
    field.lsb = 16;
    field.width = 32;
    // Worked example: the value shifted right by 16 is 0xFFFFABCD1234. Masking that to the 16 bits
    // of [31:16] gives 0x1234.
    EXPECT_EQ(vextrel_regmap_extract(&field, 0xFFFFABCD1234F00Full), 0x1234u);
    vextrel_regmap_entry whole{};
    whole.msb = 63;
    whole.width = 64;
    // msb 63 and lsb 0 cover all 64 bits, so the value comes back unchanged.
    EXPECT_EQ(vextrel_regmap_extract(&whole, 0xFEDCBA9876543210ull), 0xFEDCBA9876543210ull);
    vextrel_regmap_entry reg16{};
    reg16.msb = 15;
    reg16.width = 16;
    // Bits above the 16-bit width are dropped, so 0xFFFF0301 gives 0x0301.
    EXPECT_EQ(vextrel_regmap_extract(&reg16, 0xFFFF0301ull), 0x0301u);
}

// Describes one faulty map. Its files are written into an emptied directory, then main.regs is
// opened, and the status and the message after "<dir>/" are checked.
struct BadMap {
    const char* what;
    std::map<std::string, std::string> files;  // "main.regs" is opened
    int32_t status;
    const char* message;  // follows the directory in the message
};

// Line numbers count newlines, so a key on the second line is reported at :2. A field with no
// width check uses the register's default of 32 bits. For a block, base plus address is checked: 4
// + 1 = 5 collides with 'a', and 0xFFF0 + 0x10 would pass 0xFFFF, so only addresses 0 to 15 are
// allowed. A duplicate name is reported at the line in the file that repeats it.
const BadMap kBad[] = {
    {"unknown access",
     {{"main.regs", "r = { address = 1;\n access = \"rx\"; };"}},
     E_VEXTREL_CONFIG_WRONG_ENTRY,
     "main.regs:2: unknown access 'rx' of 'r' (rw, ro or wo)"},
    {"field above the register width",
     {{"main.regs", "r = { address = 1; width = 8;\n fields = { f = {\n bits = [8, 7]; }; }; };"}},
     E_VEXTREL_CONFIG_WRONG_ENTRY,
     "main.regs:3: bits [8:7] of 'r.f' are not [msb, lsb] within the 8 bits of 'r'"},
    {"field bits reversed",
     {{"main.regs", "r = { address = 1; fields = { f = { bits = [2, 3]; }; }; };"}},
     E_VEXTREL_CONFIG_WRONG_ENTRY,
     "main.regs:1: bits [2:3] of 'r.f' are not [msb, lsb] within the 32 bits of 'r'"},
    {"overlapping fields",
     {{"main.regs",
       "r = { address = 1; fields = {\n a = { bits = [3, 0]; };\n b = { bits = [4, 3]; }; }; };"}},
     E_VEXTREL_CONFIG_INCONSISTENT_ENTRY,
     "main.regs:3: field 'r.b' [4:3] overlaps 'r.a' [3:0]"},
    {"overlapping registers through a block's base",
     {{"main.regs", "a = { address = 5; };\nblk = { base = 4;\n b = { address = 1; }; };"}},
     E_VEXTREL_CONFIG_INCONSISTENT_ENTRY,
     "main.regs:3: register 'blk.b' overlaps 'a' ("},
    {"a name given twice across an include",
     {{"main.regs", "a = { address = 1; };\ninclude = \"other.regs\";"},
      {"other.regs", "\na = { address = 2; };"}},
     E_VEXTREL_CONFIG_INCONSISTENT_ENTRY,
     "other.regs:2: 'a' is defined twice (first at "},
    {"address not an integer",
     {{"main.regs", "r = { address = \"1\"; };"}},
     E_VEXTREL_CONFIG_WRONG_ENTRY,
     "main.regs:1: 'address' must be an integer"},
    {"width too large",
     {{"main.regs", "r = { address = 1;\n width = 65; };"}},
     E_VEXTREL_CONFIG_WRONG_ENTRY,
     "main.regs:2: 'width' = 65 is out of range 1 ... 64"},
    {"address beyond the interface after the base",
     {{"main.regs", "b = { base = 0xFFF0;\n r = { address = 0x10; }; };"}},
     E_VEXTREL_CONFIG_WRONG_ENTRY,
     "main.regs:2: 'address' = 16 is out of range 0 ... 15"},
    {"bits not a pair",
     {{"main.regs", "r = { address = 1; fields = { f = { bits = [1]; }; }; };"}},
     E_VEXTREL_CONFIG_WRONG_ENTRY,
     "main.regs:1: 'bits' of 'r.f' must be [msb, lsb]"},
    {"description not a string",
     {{"main.regs", "r = { address = 1; description = 3; };"}},
     E_VEXTREL_CONFIG_WRONG_ENTRY,
     "main.regs:1: 'description' must be a string"},
    {"misspelt key",
     {{"main.regs", "r = { address = 1;\n acess = \"ro\"; };"}},
     E_VEXTREL_CONFIG_WRONG_ENTRY,
     "main.regs:2: unknown key 'acess' in 'r'"},
    {"neither register nor block",
     {{"main.regs", "r = { width = 8; };"}},
     E_VEXTREL_CONFIG_MISSING_ENTRY,
     "main.regs:1: 'r' has neither 'address' (a register) nor 'base' (a block)"},
    {"field without bits",
     {{"main.regs", "r = { address = 1; fields = { f = { description = \"x\"; }; }; };"}},
     E_VEXTREL_CONFIG_MISSING_ENTRY,
     "main.regs:1: field 'r.f' has no 'bits'"},
    {"include cycle",
     {{"main.regs", "include = \"a.regs\";"},
      {"a.regs", "r = { address = 1; };\ninclude = \"main.regs\";"}},
     E_VEXTREL_CONFIG_WRONG_ENTRY,
     "a.regs:2: include cycle: '"},
    {"missing include",
     {{"main.regs", "\ninclude = [\"none.regs\"];"}},
     E_VEXTREL_FILE_MISSING,
     "main.regs:2: cannot read map file \""},
    {"syntax error",
     {{"main.regs", "r = { address = ; };"}},
     E_QUELT_CONFIG_READ_FAILED,
     "main.regs:1: "},
};

class RegmapBad : public ::testing::Test {
  protected:
    RegmapBad() {
        // The process id and the test name make the directory unique, so separate runs do not
        // share files. The destructor removes it.
        dir_ = std::filesystem::temp_directory_path() /
               ("vextrel_regmap_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    ~RegmapBad() override { std::filesystem::remove_all(dir_); }
    void write(const std::string& name, const std::string& text) {
        // The temporary stream is flushed and closed at the end of the statement, so the file is
        // complete before any open.
        std::ofstream(dir_ / name) << text;
    }
    int32_t open(vextrel_regmap** map) {
        // Every open goes through main.regs. Other files are reached only through its includes.
        return vextrel_regmap_open((dir_ / "main.regs").c_str(), map);
    }
    std::filesystem::path dir_;
    capture::Scope log_;
};

TEST_F(RegmapBad, EachFaultRefusedWithStatusFileAndLine) {
    for (const BadMap& c : kBad) {
        SCOPED_TRACE(c.what);
        // The directory is wiped for each case, so no file written by an earlier case can satisfy
        // an include.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        for (const auto& [name, text] : c.files) write(name, text);
        capture::calls().clear();
        // map starts as a non-null value, so the check below proves that a failed open stores
        // null.
        vextrel_regmap* map = reinterpret_cast<vextrel_regmap*>(this);
        EXPECT_EQ(open(&map), c.status) << capture::text();
        if (c.status != E_VEXTREL_OK) {
            EXPECT_EQ(map, nullptr);
            // The message names the file by its full directory path, so the directory and "/" must
            // come before the expected text.
            EXPECT_NE(capture::text().find(dir_.string() + "/" + c.message), std::string::npos)
                << capture::text();
        }
        // Every case in kBad fails, so map is null here and the status of this close is ignored.
        vextrel_regmap_close(&map);
    }
}

TEST_F(RegmapBad, IncludesNestedTooDeepAreRefused) {
    // Seventeen distinct files in a chain: no cycle, but deeper than any real design needs.
    for (int i = 0; i < 17; ++i)
        write(i == 0 ? "main.regs" : "m" + std::to_string(i) + ".regs",
              "include = \"m" + std::to_string(i + 1) + ".regs\";");
    write("m17.regs", "r = { address = 1; };");
    vextrel_regmap* map = nullptr;
    EXPECT_EQ(open(&map), E_VEXTREL_CONFIG_WRONG_ENTRY);
    EXPECT_NE(capture::text().find("m15.regs:1: includes nested deeper than 16 maps"),
              std::string::npos)
        << capture::text();
    // After this rewrite the chain is main.regs plus m1 to m15, which is exactly 16 maps, so it is
    // accepted.
    write("m15.regs", "r = { address = 1; };");  // the chain now ends within the limit
    ASSERT_EQ(open(&map), E_VEXTREL_OK) << capture::text();
    vextrel_regmap_entry e;
    EXPECT_EQ(vextrel_regmap_lookup(map, "r", &e), E_VEXTREL_OK);
    vextrel_regmap_close(&map);
}

TEST_F(RegmapBad, IncludesAbsoluteOrRelativeToTheIncludingFile) {
    std::filesystem::create_directories(dir_ / "sub");
    // The block's base 0x10 also applies to the included registers, which take its "blk." prefix.
    // blk.b ends up at 0x10 + 2 = 0x12.
    write("main.regs",
          "blk = { base = 0x10; include = \"" + (dir_ / "sub" / "a.regs").string() + "\"; };");
    // "b.regs" is resolved from sub/, the including file's directory, and not from the directory
    // of main.regs.
    write("sub/a.regs", "a = { address = 1; };\ninclude = \"b.regs\";");
    write("sub/b.regs", "b = { address = 2; };");
    write("b.regs", "wrong = { address = 3; };");  // beside main.regs: must not be taken
    vextrel_regmap* map = nullptr;
    ASSERT_EQ(open(&map), E_VEXTREL_OK) << capture::text();
    vextrel_regmap_entry e;
    ASSERT_EQ(vextrel_regmap_lookup(map, "blk.b", &e), E_VEXTREL_OK);
    EXPECT_EQ(e.address, 0x12);
    // Only blk.a and blk.b are defined. 'wrong' from the b.regs beside main.regs is not read.
    EXPECT_EQ(vextrel_regmap_entry_count(map), 2u);
    vextrel_regmap_close(&map);
}

TEST_F(RegmapBad, MissingMapAndNullArguments) {
    vextrel_regmap* map = nullptr;
    // No main.regs is written in this test. The message has no line number because no line was
    // read.
    EXPECT_EQ(open(&map), E_VEXTREL_FILE_MISSING);
    EXPECT_NE(capture::text().find("main.regs: cannot read map file"), std::string::npos)
        << capture::text();
    // A null path and a null output pointer are both refused.
    EXPECT_EQ(vextrel_regmap_open(nullptr, &map), E_VEXTREL_WRONG_PARAMETER);
    EXPECT_EQ(vextrel_regmap_open("x", nullptr), E_VEXTREL_WRONG_PARAMETER);
}

}  // namespace
