// The emulator answers the module protocols (identify, register interface) with exact routing
// framing, as seen from a raw TCP socket.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "emu/description.h"
#include "emu/emulator.h"
#include "raw_client.h"

using vemu::Addr;
using vemu_test::RawClient;

namespace {

// Orders the arguments as cmd, param, len, tag, so the expected words below read compactly.
uint64_t hdr(uint8_t cmd, uint8_t param, uint16_t len, uint16_t tag) {
    return quelt_header_create(cmd, param, len, tag);
}

TEST(EmuProtocol, IdentifyAnswersWithRoutingFramingAndPresenceBits) {
    vemu::Emulator emu;  // default tree: router, router at 01, 64-bit regif of 0x10000 at 01-00
    RawClient c(emu.start_tcp());
    ASSERT_TRUE(c.ok());

    // Root router: no routing headers, port count 8, only port 1 present.
    ASSERT_TRUE(c.send({}, 2, 0, {}));
    // The identify payload is six words: id, port count, then four presence words. Only bit 1 is
    // set, for port 1.
    EXPECT_EQ(c.read_message(),
              (std::vector<uint64_t>{hdr(2, 0, 6, 0), vemu::kRouterId, 8, 0b10, 0, 0, 0}));
    // Router at 01: one routing header; only port 0 present.
    ASSERT_TRUE(c.send({1}, 2, 0, {}));
    // A routing header is command 4 with the port as param. Its length of 7 counts the inner
    // header plus the six payload words.
    EXPECT_EQ(c.read_message(), (std::vector<uint64_t>{hdr(4, 1, 7, 0), hdr(2, 0, 6, 0),
                                                       vemu::kRouterId, 8, 0b1, 0, 0, 0}));
    // Regif at 01-00, asked with a non-zero tag: every routing header counts the words behind it
    // and copies the message tag; info word: count 0 (= 65,536), width 64.
    ASSERT_TRUE(c.send({1, 0}, 2, 0x5A5A, {}));
    // The lengths shrink by one at each level: 4 counts the next routing header, the identify
    // header and two payload words, then 3, then 2.
    EXPECT_EQ(
        c.read_message(),
        (std::vector<uint64_t>{hdr(4, 1, 4, 0x5A5A), hdr(4, 0, 3, 0x5A5A), hdr(2, 0, 2, 0x5A5A),
                               (uint64_t{1} << 32) | vemu::kRegifId, uint64_t{64} << 16}));
}

TEST(EmuProtocol, PresenceBitsOfHighPorts) {
    vemu::Tree t(256);
    // Ports 0, 63, 64 and 255 are chosen to hit both ends of the first and last presence words.
    t.add_regif({0}, 16, 4).add_regif({63}, 16, 4).add_regif({64}, 16, 4).add_regif({255}, 16, 4);
    vemu::Emulator emu(t);
    RawClient c(emu.start_tcp());
    ASSERT_TRUE(c.send({}, 2, 0, {}));
    // Port p sets bit p % 64 of presence word p / 64. So word 0 holds bits 0 and 63, word 1 holds
    // bit 0 for port 64, and word 3 holds bit 63 for port 255.
    EXPECT_EQ(c.read_message(),
              (std::vector<uint64_t>{hdr(2, 0, 6, 0), vemu::kRouterId, 256, 1 | (uint64_t{1} << 63),
                                     1, 0, uint64_t{1} << 63}));
}

// One register run per width: the data words on the wire, and the register values they hold.
struct RunCase {
    unsigned width;
    // Registers are packed low bits first. At width 32, 0x2222222211111111 holds 0x11111111 then
    // 0x22222222, and a final partial word holds the rest.
    std::vector<uint64_t> words;
    std::vector<uint64_t> regs;
};

TEST(EmuProtocol, RegisterWriteThenReadBackAcrossWidths) {
    const std::vector<RunCase> cases = {
        {64, {0xDEADBEEF00000001, 2}, {0xDEADBEEF00000001, 2}},
        {32, {0x2222222211111111, 0x33333333}, {0x11111111, 0x22222222, 0x33333333}},
        {16, {0x4444333322221111, 0x5555}, {0x1111, 0x2222, 0x3333, 0x4444, 0x5555}},
        {8, {0x0807060504030201, 0x09}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    vemu::Tree t;
    t.add_router({1});
    // A router at 01 gets one regif per width at 01-i, each with 100 registers.
    for (uint8_t i = 0; i < cases.size(); ++i) t.add_regif({1, i}, cases[i].width, 100);
    vemu::Emulator emu(t);
    RawClient c(emu.start_tcp());
    // Starting at 3 leaves registers 2 and 3 + range to show that a write touches exactly range
    // registers.
    const uint16_t first = 3;
    for (uint8_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("width " + std::to_string(cases[i].width));
        const Addr a{1, i};
        const uint64_t range = cases[i].regs.size();
        // The run word is the start register in the low 16 bits with the count from bit 16. For
        // width 8 that is 3 | 9 << 16.
        std::vector<uint64_t> payload{first | (range << 16)};
        payload.insert(payload.end(), cases[i].words.begin(), cases[i].words.end());

        // Acknowledged write: the answer is command 0x22 with no payload.
        ASSERT_TRUE(c.send(a, 0x22, 0, payload));
        EXPECT_EQ(c.read_message(),
                  (std::vector<uint64_t>{hdr(4, 1, 2, 0), hdr(4, i, 1, 0), hdr(0x22, 0, 0, 0)}));
        for (size_t r = 0; r < range; ++r)
            EXPECT_EQ(emu.tree().regif_value(a, first + r), cases[i].regs[r]);
        EXPECT_EQ(emu.tree().regif_value(a, first - 1), 0u);
        EXPECT_EQ(emu.tree().regif_value(a, first + range), 0u);

        // Read back: the same words.
        ASSERT_TRUE(c.send(a, 0x20, 7, {first | (range << 16)}));
        auto m = c.read_message();
        ASSERT_EQ(m.size(), 3 + cases[i].words.size());
        EXPECT_EQ(quelt_header_get_cmd(&m[2]), 0x20);
        EXPECT_EQ(std::vector<uint64_t>(m.begin() + 3, m.end()), cases[i].words);

        // Unacknowledged write of one register, then a read of it: no answer comes in between.
        ASSERT_TRUE(c.send(a, 0x21, 0, {90 | (1u << 16), 0x5A}));
        ASSERT_TRUE(c.send(a, 0x20, 0, {90 | (1u << 16)}));
        m = c.read_message();
        ASSERT_EQ(m.size(), 4u);
        EXPECT_EQ(quelt_header_get_cmd(&m[2]), 0x20);
        EXPECT_EQ(m[3], 0x5Au);

        // A run over the last of the 100 registers: the ones past it read 0.
        ASSERT_TRUE(c.send(a, 0x21, 0, {99 | (1u << 16), 0x7}));
        ASSERT_TRUE(c.send(a, 0x20, 0, {99 | (3u << 16)}));
        const unsigned per_word = 64 / cases[i].width;
        // The run needs ceil(3 / per_word) words: 3 at width 64, 2 at 32, and 1 at 16 or 8.
        // Register 99 holds 7 in the lowest bits of the first word, and registers 100 and 101 past
        // the end read 0.
        std::vector<uint64_t> want((3 + per_word - 1) / per_word, 0);
        want[0] = 7;
        m = c.read_message();
        ASSERT_EQ(m.size(), 3 + want.size());
        EXPECT_EQ(std::vector<uint64_t>(m.begin() + 3, m.end()), want);
    }
}

TEST(EmuProtocol, MessagesToNoModuleAndUnknownCommandsAreRecordedAndNotAnswered) {
    vemu::Emulator emu;
    RawClient c(emu.start_tcp());
    ASSERT_TRUE(c.send({2}, 2, 0, {}));            // nothing at root port 2
    ASSERT_TRUE(c.send({1, 0, 3}, 2, 0, {}));      // below a leaf
    ASSERT_TRUE(c.send({1, 0}, 0x55, 0, {1, 2}));  // unknown to a regif
    // Because none of the first three messages is answered, the first reply read must be this root
    // identify.
    ASSERT_TRUE(c.send({}, 2, 0, {}));             // the only message answered
    auto m = c.read_message();
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m[0], hdr(2, 0, 6, 0));
    // Waits until all four messages are recorded, since the list is filled on the emulator's side
    // and may lag the reply.
    ASSERT_TRUE(emu.wait_for_received(4, 5000));
    auto r = emu.received();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].addr, (Addr{2}));
    EXPECT_EQ(r[0].outcome, vemu::Outcome::no_module);
    EXPECT_EQ(r[1].outcome, vemu::Outcome::no_module);
    EXPECT_EQ(r[2].addr, (Addr{1, 0}));
    EXPECT_EQ(r[2].header, hdr(0x55, 0, 2, 0));
    EXPECT_EQ(r[2].payload, (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(r[2].outcome, vemu::Outcome::unknown_command);
    EXPECT_EQ(r[3].outcome, vemu::Outcome::handled);
    // The raw count is every word sent: 2 for {2} (a routing header and the request), 4 for
    // {1,0,3}, 5 for the 0x55 message with two payload words, and 1 for the root request.
    EXPECT_EQ(emu.raw_words().size(), 2u + 4u + 5u + 1u);
}

TEST(EmuProtocol, ResynchronisesOnGarbageAndDropsBadRouting) {
    vemu::Emulator emu;
    RawClient c(emu.start_tcp());
    // Two garbage words, a routed message whose inner routing header miscounts, then a request.
    ASSERT_TRUE(c.write_words({0, 0x1234, hdr(4, 1, 2, 0), hdr(4, 0, 5, 0), hdr(2, 0, 0, 0)}));
    ASSERT_TRUE(c.send({1, 0}, 2, 0, {}));
    auto m = c.read_message();
    ASSERT_EQ(m.size(), 5u);
    EXPECT_EQ(m[2], hdr(2, 0, 2, 0));
    ASSERT_TRUE(emu.wait_for_received(2, 5000));
    auto r = emu.received();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].outcome, vemu::Outcome::invalid_routing);
    EXPECT_EQ(r[1].outcome, vemu::Outcome::handled);
    EXPECT_EQ(r[1].addr, (Addr{1, 0}));
    auto raw = emu.raw_words();
    // Raw words hold all eight: the five written above and the three of the request. Only the two
    // messages are recorded; the garbage words are not.
    ASSERT_EQ(raw.size(), 8u);
    EXPECT_EQ(raw[1], 0x1234u);
}

TEST(EmuProtocol, DescriptionFileBuildsTheTree) {
    const std::string path = ::testing::TempDir() + "emu_description_test.cfg";
    // Each temporary ofstream is closed at the end of its statement, so the file is flushed before
    // load_description reads it.
    std::ofstream(path) << "modules = (\n"
                           "  { address = \"<root>\"; type = \"router\"; ports = 4; },\n"
                           "  { address = \"02\"; type = \"router\"; ports = 2; id = 0x77; },\n"
                           "  { address = \"02-01\"; type = \"regif\"; width = 16; count = 32;\n"
                           "    values = ( { reg = 6; value = 0x1234; } ); }\n"
                           ");\n";
    vemu::Tree t = vemu::load_description(path);
    EXPECT_EQ(t.regif_value({2, 1}, 6), 0x1234u);
    vemu::Emulator emu(t);
    RawClient c(emu.start_tcp());
    ASSERT_TRUE(c.send({2}, 2, 0, {}));
    // Router 02 reports id 0x77 and 2 ports. Presence 0b10 reflects the regif at 02-01. The
    // routing param 2 is the port.
    EXPECT_EQ(c.read_message(),
              (std::vector<uint64_t>{hdr(4, 2, 7, 0), hdr(2, 0, 6, 0), 0x77, 2, 0b10, 0, 0, 0}));

    std::ofstream(path) << "modules = ( { address = \"05-00\"; type = \"regif\"; } );\n";
    // A module address is refused when no router sits on the path to it.
    EXPECT_THROW(vemu::load_description(path), std::runtime_error);  // no router at 05
    std::remove(path.c_str());
}

// A misspelt key would be ignored silently and the emulator would serve another system: every
// level of the format refuses a key it does not know, naming it, the file and the line.
TEST(EmuProtocol, DescriptionFileRefusesUnknownKeysByName) {
    const std::string path = ::testing::TempDir() + "emu_description_keys.cfg";
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"sytem = { motherboards = 2; };\n", ":1: unknown key 'sytem' in the file"},
        {"system = {\n  motherboard = 2; };\n", ":2: unknown key 'motherboard' in system"},
        {"system = { user = { never_fill = true; }; };\n",
         ":1: unknown key 'never_fill' in system.user"},
        {"modules = ( { type = \"router\"; port = 4; } );\n", ":1: unknown key 'port' in a router"},
        {"modules = ( { type = \"router\"; },\n  { address = \"01\"; type = \"regif\"; "
         "widht = 8; } );\n",
         ":2: unknown key 'widht' in a regif"},
        {"modules = ( { type = \"router\"; },\n  { address = \"01\"; type = \"regif\";\n"
         "    values = ( { reg = 1; val = 2; } ); } );\n",
         ":3: unknown key 'val' in values"},
        {"modules = ( { type = \"router\"; },\n  { address = \"01\"; type = "
         "\"user_design\"; id = 5; } );\n",
         ":2: unknown key 'id' in a user_design"},
    };
    for (const Case& c : cases) {
        std::ofstream(path) << c.text;
        try {
            vemu::load_description(path);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(path + c.error), std::string::npos)
                << e.what() << " / expected " << c.error;
        }
    }
    // Every documented key at once is accepted.
    std::ofstream(path) << "system = { motherboards = 1; variant = \"general\"; firmware = "
                           "\"2021A\"; lock = true;\n  user_design = true; user = { fill_step = "
                           "0x2000; never_fills = false; probe = 1;\n  reg6 = 1; reg8 = 2; reg10 = "
                           "3; }; };\n"
                           "modules = ( { address = \"02\"; type = \"router\"; ports = 2; id = "
                           "0x100; },\n  { address = \"02-00\"; type = \"regif\"; id = 0x101; "
                           "width = 8; count = 4;\n    values = ( { reg = 1; value = 2; } ); },\n"
                           "  { address = \"02-01\"; type = \"user_design\"; fill_step = 1; } "
                           ");\n";
    EXPECT_NO_THROW(vemu::load_description(path));
    std::remove(path.c_str());
}

// The program: prints its port, serves, records JSON lines and ends on SIGTERM.
TEST(EmuProgram, PrintsPortServesAndRecords) {
    const std::string record = ::testing::TempDir() + "emu_program_record.jsonl";
    int out[2];
    // The child's stdout goes into this pipe so the test can read the port the program prints.
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::string bin = VEXTREL_EMU_BIN;
    std::vector<std::string> args = {bin, "--seconds", "30", "--record", record};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    FILE* p = ::fdopen(out[0], "r");
    unsigned port = 0;
    ASSERT_EQ(std::fscanf(p, "PORT %u", &port), 1);
    {
        RawClient c(static_cast<uint16_t>(port));
        // Writes 0x18000 to register 6 without an acknowledgement, then reads it back over a fresh
        // connection.
        ASSERT_TRUE(c.send({1, 0}, 0x21, 0, {6 | (1u << 16), 0x18000}));
        ASSERT_TRUE(c.send({1, 0}, 0x20, 0, {6 | (1u << 16)}));
        auto m = c.read_message();
        ASSERT_EQ(m.size(), 4u);
        EXPECT_EQ(m[3], 0x18000u);
    }
    ::kill(pid, SIGTERM);
    int status = -1;
    // SIGTERM must end the program with exit status 0, which is checked below.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    std::fclose(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::ifstream in(record);
    std::stringstream all;
    all << in.rdbuf();
    EXPECT_NE(all.str().find("\"event\":\"message\",\"connection\":1,\"addr\":\"01-00\""),
              std::string::npos)
        << all.str();
    // Payload words are recorded as 16-digit hex. The run word 6 | 1 << 16 appears as
    // 0x0000000000010006.
    EXPECT_NE(all.str().find("\"payload\":[\"0x0000000000010006\",\"0x0000000000018000\"]"),
              std::string::npos);
    std::remove(record.c_str());
}

}  // namespace
