// vextrel reg against the user design's 64-bit register interface at 01-00 of the emulator:
// registers and fields by the names of the sample map and by address, dumps, and the map's
// refusals exiting with their status, named, with nothing written.
#include "cli_fixture.h"
#include "quelt/status.h"
#include "vextrel/errors.h"

using namespace clitest;

namespace {

// The sample map of the examples, which names the registers and fields used below.
const std::string kMap = std::string(EXAMPLES_DIR) + "/regmap/design.regs";

// Calls built here carry the map, so names resolve.
std::vector<std::string> reg(std::vector<std::string> args) {
    args.insert(args.begin(), {"reg", "system.cfg", "--map", kMap});
    return args;
}

// Calls built here carry no map, so only numeric addresses can be used.
std::vector<std::string> raw(std::vector<std::string> args) {
    args.insert(args.begin(), {"reg", "system.cfg"});
    return args;
}

// Refusals exit with the low byte of their status, computed the same way the tool computes it.
const int kWrongParameter = exit_status_of(E_VEXTREL_WRONG_PARAMETER);
const int kDenied = exit_status_of(E_VEXTREL_PERMISSION_DENIED);

// The cases build on one another: 0x12345670 with mode set to 0xA in bits 7..4 gives 0x123456a0,
// and enable in bit 0 makes it 0x123456a1, whose bits 31..16 read back as divider 0x1234.
TEST_F(Cli, RegistersAndFieldsByNameAndByAddress) {
    start();
    // Raw reads echo the address as typed, hex or decimal, while JSON always gives it in decimal
    // (0x21 is 33). After 0xFFFF0301 is written raw, the map's 16-bit status reads 0x301, with
    // errors in bits 15..8 reading 3. The uart1 write lands at 0x54 while 0x44 stays 0, and the
    // 64-bit counter is printed in JSON as an unsigned decimal.
    check({
        {reg({"write", "ctrl=0x12345670"}), 0, {}},
        {reg({"write", "ctrl.mode=0xA"}), 0, {}},  // bits 7..4 only
        {reg({"write", "ctrl.enable=1"}), 0, {}},
        {reg({"read", "ctrl"}), 0, {"ctrl = 0x123456a1\n"}},
        {reg({"read", "ctrl.divider"}), 0, {"ctrl.divider = 0x1234\n"}},
        {raw({"read", "0x20"}), 0, {"0x20 = 0x123456a1\n"}},
        {raw({"read", "32"}), 0, {"32 = 0x123456a1\n"}},
        // The interface's register holds 64 bits; the map's status register the low 16.
        {raw({"write", "0x21=0xFFFF0301"}), 0, {}},
        {raw({"read", "0x21"}), 0, {"0x21 = 0xffff0301\n"}},
        {reg({"read", "status"}), 0, {"status = 0x301\n"}},
        {reg({"--json", "read", "status.errors"}),
         0,
         {"{\"name\": \"status.errors\", \"address\": 33, \"value\": 3}\n"}},
        {reg({"--at", "01-00", "write", "uart1.line.config.baud=0x3FF"}), 0, {}},
        {raw({"read", "0x54"}), 0, {"0x54 = 0x3ff\n"}},
        {raw({"read", "0x44"}), 0, {"0x44 = 0x0\n"}},
        {reg({"write", "counter=0xFEDCBA9876543210"}), 0, {}},
        {raw({"--json", "read", "0x23"}),
         0,
         {"{\"name\": \"0x23\", \"address\": 35, \"value\": 18364758544493064720}"}},
    });
}

// The first two writes set known values and the last two raw reads return them unchanged, proving
// that none of the refusals in between wrote anything; the raw read of the write-only command
// works because raw access bypasses the map's access rules.
TEST_F(Cli, RefusalsExitWithTheirStatusAndWriteNothing) {
    start();
    // Writing 16 (0x10) needs five bits where mode has four, and 0x100 needs nine where command
    // has eight. A bare name or a negative value fails the NAME=VALUE form, an address past 0xFFFF
    // is refused, and an empty site exits with the other library's module status.
    check({
        {reg({"write", "ctrl=0x12345670"}), 0, {}},
        {reg({"write", "command=0x77"}), 0, {}},
        {reg({"write", "ctrl.mode=16"}),
         kWrongParameter,
         {"0x10 does not fit the 4 bits of 'ctrl.mode'", "vextrel reg: E_VEXTREL_WRONG_PARAMETER"}},
        {reg({"write", "command=0x100"}), kWrongParameter, {"does not fit the 8 bits"}},
        {reg({"write", "status=1"}),
         kDenied,
         {"'status' is read-only", "vextrel reg: E_VEXTREL_PERMISSION_DENIED"}},
        {reg({"write", "status.busy=1"}), kDenied, {"'status.busy' is read-only"}},
        {reg({"read", "command"}), kDenied, {"'command' is write-only"}},
        {reg({"read", "ctrl.enabled"}),
         kWrongParameter,
         {"No register or field 'ctrl.enabled' in the map"}},
        {reg({"write", "uart2.data=1"}), kWrongParameter, {"No register or field 'uart2.data'"}},
        {raw({"read", "ctrl"}), kWrongParameter, {"names need a map"}},
        {reg({"write", "ctrl"}), kWrongParameter, {"NAME=VALUE"}},
        {reg({"write", "ctrl=-1"}), kWrongParameter, {"NAME=VALUE"}},
        {raw({"read", "0x10000"}), kWrongParameter, {"beyond 0xFFFF"}},
        {raw({"--at", "01-07", "read", "0"}),
         exit_status_of(E_QUELT_MODULE_INVALID),
         {"No module at 01-07"}},
        {raw({"--at", "0a", "write", "0=0x10000"}), kWrongParameter, {"too wide for 16 bits"}},
        {raw({"read", "0x20"}), 0, {"0x20 = 0x12345670\n"}},
        {raw({"read", "0x22"}), 0, {"0x22 = 0x77\n"}},
    });
}

// Fields a (bits 3..0) and b (bits 4..3) share bit 3, so the map is refused, naming the file and
// line, and the tool exits before it opens the system.
TEST_F(Cli, FaultyMapExitsWithItsStatusBeforeTheSystemOpens) {
    start();
    std::ofstream(dir_ / "overlap.regs")
        << "r = { address = 1; fields = { a = { bits = [3, 0]; }; b = { bits = [4, 3]; }; }; };\n";
    const testsupport::ToolRun r = run({"reg", "system.cfg", "--map", "overlap.regs", "read", "r"});
    EXPECT_EQ(r.exit_code, exit_status_of(E_VEXTREL_CONFIG_INCONSISTENT_ENTRY)) << r.output;
    EXPECT_NE(r.output.find("overlap.regs:1:"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("vextrel reg: E_VEXTREL_CONFIG_INCONSISTENT_ENTRY"), std::string::npos);
    // A map file that does not exist exits with the missing-file status, even for a dump.
    const testsupport::ToolRun missing = run({"reg", "system.cfg", "--map", "none.regs", "dump"});
    EXPECT_EQ(missing.exit_code, exit_status_of(E_VEXTREL_FILE_MISSING)) << missing.output;
}

// The setup writes the values the dump must decode, including the 16-bit status set through a raw
// write.
TEST_F(Cli, DumpDecodesEveryFieldOfTheMap) {
    start();
    check({
        {reg({"write", "ctrl=0x123456a1"}), 0, {}},
        {raw({"write", "0x21=0xFFFF0301"}), 0, {}},
        {reg({"write", "uart0.line.config=0x2005"}), 0, {}},
    });
    // Text dump lines give name, four-digit address, access and a value padded to the register's
    // width (0x0301 for 16 bits, eight digits for 32). A write-only register shows "-" instead of
    // a value, and fields are indented under their register with [msb:lsb]; parity has no
    // description, so its line ends at the value.
    const testsupport::ToolRun text = run(reg({"dump"}));
    ASSERT_EQ(text.exit_code, 0) << text.output;
    for (const std::regex& line : {
             std::regex("\nctrl +0x0020 rw 0x123456a1 +Control\n"),
             std::regex("\n  ctrl.divider +\\[31:16\\] +0x1234 +Clock divider\n"),
             std::regex("\n  ctrl.mode +\\[7:4\\] +0xa +Operating mode\n"),
             std::regex("\n  ctrl.enable +\\[0:0\\] +0x1 +Starts the design\n"),
             std::regex("\nstatus +0x0021 ro 0x0301 +Status\n"),
             std::regex("\n  status.errors +\\[15:8\\] +0x3 +Error count\n"),
             std::regex("\ncommand +0x0022 wo +- +Command strobe\n"),
             std::regex("\n  uart0.line.config.parity +\\[13:12\\] +0x2 *\n"),
             std::regex("\n  uart0.line.config.baud +\\[11:0\\] +0x5 +Baud-rate divider\n"),
             std::regex("\nuart1.line.state +0x0055 ro 0x00000000"),
         })
        EXPECT_TRUE(std::regex_search(text.output, line)) << text.output;
    // Registers in address order.
    EXPECT_LT(text.output.find("\nctrl "), text.output.find("\nstatus "));
    // Registers come out in address order across the map, not grouped by name.
    EXPECT_LT(text.output.find("\nuart0.data "), text.output.find("\nuart1.data "));

    // JSON gives values in decimal (305419937 is 0x123456a1, 769 is 0x301), and the write-only
    // command gets a null value and an empty field list.
    const testsupport::ToolRun json = run(reg({"dump", "--json"}));
    ASSERT_EQ(json.exit_code, 0) << json.output;
    for (const char* part : {
             "{\"name\": \"ctrl\", \"address\": 32, \"width\": 32, \"access\": \"rw\", "
             "\"description\": \"Control\", \"value\": 305419937, \"fields\": [",
             "{\"name\": \"ctrl.mode\", \"msb\": 7, \"lsb\": 4, \"description\": \"Operating "
             "mode\", \"value\": 10}",
             "{\"name\": \"command\", \"address\": 34, \"width\": 8, \"access\": \"wo\", "
             "\"description\": \"Command strobe\", \"value\": null, \"fields\": []}",
             "\"name\": \"status\", \"address\": 33, \"width\": 16, \"access\": \"ro\", "
             "\"description\": \"Status\", \"value\": 769,",
         })
        EXPECT_NE(json.output.find(part), std::string::npos) << part << "\n" << json.output;
}

}  // namespace
