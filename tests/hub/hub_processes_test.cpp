// Many programs on one hub at once, and the faults that must stay with the program or the link
// that has them.
#include <algorithm>

#include "hub_fixture.h"

namespace hubtest {
namespace {
constexpr auto kLimit = std::chrono::seconds(60);

void expect_ok(ToolProcess& p, const char* who) {
    ToolRun run = p.finish(kLimit);
    EXPECT_EQ(run.exit_code, 0) << who << ":\n" << run.output;
    EXPECT_EQ(run.output.find("RESULT wrong"), std::string::npos) << who << ":\n" << run.output;
}

// The capture through the hub is the one the tool makes on a link of its own to the same system
// (the emulated capture repeats exactly): 32,767 samples, the first word read not written.
void expect_dump_as_direct(const fs::path& dir, const fs::path& through_hub) {
    const fs::path direct = dir / "direct";
    fs::create_directory(direct);
    EmulatorProcess emu({"--description", (dir / "desc.cfg").string()});
    std::ofstream(direct / "direct.cfg")
        << "backend = \"tcp\";\nbackends = { tcp = { ipaddr = \"127.0.0.1\"; port = " << emu.port()
        << "; }; };\n";
    ToolRun run =
        ToolProcess(direct.string(), {"direct.cfg", "CAPTURE", "PA", "LONG"}, false).finish(kLimit);
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const std::string expected = read_file(direct / "dump.txt");
    EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 32767);
    // Compared whole but not printed: half a megabyte of samples says nothing in a failure.
    EXPECT_TRUE(read_file(through_hub) == expected) << "the capture through the hub differs";
}

TEST_F(HubTest, EightProgramsAtOnceEachGetOnlyTheirOwnAnswers) {
    start();
    std::vector<std::pair<const char*, std::unique_ptr<ToolProcess>>> programs;
    // Two pairs share a module, one program has a module of its own.
    programs.emplace_back("user design 1", client({"regs", "01-00", "64", "1", "300"}));
    programs.emplace_back("user design 2", client({"regs", "01-00", "64", "2", "300"}));
    programs.emplace_back("regif 02 a", client({"regs", "02", "64", "3", "300"}));
    programs.emplace_back("regif 02 b", client({"regs", "02", "64", "4", "300"}));
    programs.emplace_back("regif 03", client({"regs", "03", "32", "5", "300"}));
    programs.emplace_back("scans", client({"scan", "3"}));
    programs.emplace_back("capture",
                          program(TOOL_PATH, {client_config(), "CAPTURE", "PA", "LONG"}));
    programs.emplace_back("system status", program(CLI_PATH, {"status", client_config()}));
    for (auto& [who, p] : programs) expect_ok(*p, who);
    expect_dump_as_direct(dir_, dir_ / "dump.txt");
    const std::string text = status();
    EXPECT_NE(text.find("link up, 0 clients"), std::string::npos) << text;
    EXPECT_EQ(hub_->stop(), 0) << read_file(hub_log());
}

// Large frames both ways: two programs write and read back long register runs of one module
// while a third exchanges single registers with it; every run comes back as it was written.
TEST_F(HubTest, LongRegisterRunsOfProgramsSharingAModuleComeBackWhole) {
    start();
    auto a = client({"bulk", "01-00", "1", "20"});
    auto b = client({"bulk", "01-00", "2", "20"});
    auto c = client({"regs", "01-00", "64", "6", "200"});
    expect_ok(*a, "bulk 1");
    expect_ok(*b, "bulk 2");
    expect_ok(*c, "single registers");
    EXPECT_EQ(hub_->stop(), 0) << read_file(hub_log());
}

// The lock module grants its lock to the hub's link, which all programs of the hub share: while
// one of them holds the lock, another one's request is denied, and granted once it is released or
// its holder has gone.
TEST_F(HubTest, TheSystemLockKeepsProgramsOfOneHubApart) {
    start();
    const fs::path held = dir_ / "held", done = dir_ / "done";
    auto holder = lock_holder(held, done);
    ASSERT_TRUE(fs::exists(held)) << holder->finish(kLimit).output;
    ToolRun second = client({"lock"})->finish(kLimit);
    EXPECT_EQ(second.exit_code, 0) << second.output;
    EXPECT_NE(second.output.find("RESULT ok denied"), std::string::npos) << second.output;
    std::ofstream(done).put('\n');
    ToolRun first = holder->finish(kLimit);
    EXPECT_NE(first.output.find("RESULT ok granted"), std::string::npos) << first.output;
    ToolRun after = client({"lock"})->finish(kLimit);
    EXPECT_NE(after.output.find("RESULT ok granted"), std::string::npos) << after.output;
    // A holder killed with the lock leaves it to the next program.
    fs::remove(held);
    auto killed = lock_holder(held, dir_ / "never");
    killed->signal(SIGKILL);
    killed->finish(std::chrono::seconds(5));
    ToolRun next = client({"lock"})->finish(kLimit);
    EXPECT_NE(next.output.find("RESULT ok granted"), std::string::npos) << next.output;
}

TEST_F(HubTest, TheHubsOwnDenialDoesNotOvertakeAnAnswerOwedBeforeIt) {
    // Slow answers: the identify answer is still on its way when the hub denies the lock.
    start({"--reply-delay", "30"});
    const fs::path held = dir_ / "held", done = dir_ / "done";
    auto holder = lock_holder(held, done);
    ASSERT_TRUE(fs::exists(held)) << holder->finish(kLimit).output;
    ToolRun behind = client({"lock-behind"})->finish(kLimit);
    EXPECT_EQ(behind.exit_code, 0) << behind.output;
    EXPECT_NE(behind.output.find("RESULT ok denied"), std::string::npos) << behind.output;
    std::ofstream(done).put('\n');
    EXPECT_NE(holder->finish(kLimit).output.find("RESULT ok granted"), std::string::npos);
}

TEST_F(HubTest, AProgramKilledMidExchangeCostsOthersNothing) {
    // Slow answers: the victim, alone on its module, always waits for one when it dies, and the
    // next program of the module starts while that answer is still on its way.
    start({"--reply-delay", "150"});
    auto victim = client({"regs", "01-00", "64", "1", "1000000"});
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    victim->signal(SIGKILL);
    auto same = client({"regs", "01-00", "64", "2", "4"});
    expect_ok(*same, "the next program of the module");
    victim->finish(std::chrono::seconds(5));
    const std::string log = read_file(hub_log());
    EXPECT_NE(log.find("dropped: its program has gone"), std::string::npos) << log;
    EXPECT_EQ(status().find("answers dropped 0"), std::string::npos);
}

TEST_F(HubTest, AProgramSendingGarbageIsCutOffAndOthersGoOn) {
    start();
    auto other = client({"regs", "02", "64", "3", "1000"});
    int fd = unix_socket_at(socket(), false);
    ASSERT_GE(fd, 0);
    const uint64_t junk[4] = {0x0123456789ABCDEFull, 1, 2, 3};
    ASSERT_EQ(write(fd, junk, sizeof(junk)), static_cast<ssize_t>(sizeof(junk)));
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    char byte;
    EXPECT_EQ(read(fd, &byte, 1), 0) << "the hub keeps a program that sends garbage";
    close(fd);
    expect_ok(*other, "the other program");
    EXPECT_NE(read_file(hub_log()).find("sent garbage (not a frame)"), std::string::npos);
}

TEST_F(HubTest, ALinkDroppedUnderLoadIsReportedToEveryProgramAndReopened) {
    start({"--drop-after", "1500"});
    auto a = client({"regs", "01-00", "64", "1", "100000"});
    auto b = client({"regs", "02", "64", "2", "100000"});
    std::vector<ToolRun> runs = {a->finish(kLimit), b->finish(kLimit)};
    // The link's status is whichever failure the hub met first (a read or a write of the link):
    // every program reports that one.
    const std::string log = read_file(hub_log());
    const size_t at = log.find("link failed: ");
    ASSERT_NE(at, std::string::npos) << log;
    const std::string status = log.substr(at + 13, log.find('\n', at) - at - 13);
    EXPECT_EQ(status.rfind("E_QUELT_BACKEND_", 0), 0u) << status;
    for (const ToolRun& run : runs) {
        EXPECT_NE(run.exit_code, 0) << run.output;
        EXPECT_NE(run.output.find("RESULT failed"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("the hub's link failed: " + status), std::string::npos)
            << run.output;
    }
    auto later = client({"regs", "01-00", "64", "3", "100"});
    expect_ok(*later, "a program after the drop");
    EXPECT_NE(read_file(hub_log()).find("link open again"), std::string::npos) << log;
}

TEST_F(HubTest, AStoppingHubTellsItsProgramsAndRemovesItsSocket) {
    start();
    auto busy = client({"regs", "02", "64", "1", "1000000"});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(hub_->stop(), 0) << read_file(hub_log());
    ToolRun run = busy->finish(std::chrono::seconds(20));
    EXPECT_EQ(run.exit_code, 2) << run.output;
    EXPECT_NE(run.output.find("RESULT failed"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(socket()));
}

TEST_F(HubTest, ASecondHubOnALiveSocketIsRefusedAndAStaleOneReplaced) {
    start();
    HubProcess second(dir_ / "hub.cfg", socket(), dir_ / "second.log");
    EXPECT_EQ(second.wait_exit(), 1);
    EXPECT_NE(read_file(dir_ / "second.log").find("another hub serves"), std::string::npos);
    EXPECT_EQ(hub_->stop(), 0);
    // A socket file left behind by a hub that died.
    int fd = unix_socket_at(socket(), true);
    ASSERT_GE(fd, 0);
    close(fd);
    HubProcess third(dir_ / "hub.cfg", socket(), dir_ / "third.log");
    auto p = client({"regs", "02", "64", "1", "10"});
    expect_ok(*p, "a program of the new hub");
    EXPECT_EQ(fs::status(socket()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::group_write);
}
}  // namespace
}  // namespace hubtest
