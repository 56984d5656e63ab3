// The routing rule of docs/hub.md, case by case.
#include "routing.h"

#include <gtest/gtest.h>

#include "quelt/msg.h"

namespace hub {
namespace {
constexpr uint8_t kRead = 0x20;

struct Addr {
    quelt_addr_t a[QUELT_ADDR_SIZE] = {};
    explicit Addr(const char* text) { quelt_addr_copy(a, quelt_addr_from_string(text)); }
};

class RoutingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (ClientId c : {1, 2, 3}) r.client_came(c);
    }
    Routing r;
    Clock::time_point t0 = Clock::now();
    Addr user{"01-00"}, other{"02"};
};

TEST_F(RoutingTest, AnnouncedAnswersGoToTheirProgramsAndTurnsAlternate) {
    ASSERT_TRUE(r.may_use(1, user.a, t0));
    r.announced(1, user.a, 2, t0);
    r.sent(1, user.a, t0);
    // Program 2 waits while program 1 is owed answers from the module; another module is free.
    EXPECT_FALSE(r.may_use(2, user.a, t0));
    EXPECT_TRUE(r.may_use(3, other.a, t0));
    EXPECT_TRUE(r.may_use(1, user.a, t0)) << "the owner goes on with its own exchange";
    for (int i = 0; i < 2; ++i) {
        Delivery d = r.answer(user.a, kRead, t0);
        EXPECT_EQ(d.kind, Send::one);
        EXPECT_EQ(d.to, 1u);
    }
    // Now it is program 2's turn; program 1, back again, waits behind it.
    EXPECT_FALSE(r.may_use(1, user.a, t0));
    EXPECT_TRUE(r.may_use(2, user.a, t0));
    r.announced(2, user.a, 1, t0);
    EXPECT_EQ(r.answer(user.a, kRead, t0).to, 2u);
    EXPECT_TRUE(r.may_use(1, user.a, t0));
}

TEST_F(RoutingTest, UnannouncedRequestsHoldTheModuleBrieflyForTheirAnswer) {
    ASSERT_TRUE(r.may_use(1, user.a, t0));
    r.sent(1, user.a, t0);  // an identify request, a mailbox read: no announcement
    EXPECT_FALSE(r.may_use(2, user.a, t0));
    EXPECT_EQ(r.answer(user.a, 0x02, t0).to, 1u) << "identify answers go to the scanner";
    EXPECT_TRUE(r.may_use(2, user.a, t0));
    r.sent(2, user.a, t0);  // a write without answer: the hold ends by itself
    EXPECT_FALSE(r.may_use(3, user.a, t0 + kQuietHold / 2));
    EXPECT_TRUE(r.may_use(3, user.a, t0 + kQuietHold));
}

TEST_F(RoutingTest, StreamsErrorReportsAndStrayAnswers) {
    r.stream_on(2, user.a, 0x22, 0x23);
    ASSERT_TRUE(r.may_use(1, user.a, t0));
    r.announced(1, user.a, 1, t0);
    struct Case {
        uint8_t cmd;
        const Addr* from;
        Send kind;
        ClientId to;
    } cases[] = {
        {0x22, &user, Send::one, 2},                 // stream data to the ring's program
        {0x23, &user, Send::one, 2},                 // and its flush
        {QUELT_CMD_ERROR_MSG, &user, Send::all, 0},  // error reports to everyone
        {kRead, &user, Send::one, 1},                // the announced answer
        {kRead, &other, Send::drop, 0},              // nobody asked this module anything
    };
    for (const Case& c : cases) {
        Delivery d = r.answer(c.from->a, c.cmd, t0);
        EXPECT_EQ(d.kind, c.kind) << int(c.cmd);
        if (c.kind == Send::one) {
            EXPECT_EQ(d.to, c.to) << int(c.cmd);
        }
    }
    r.stream_off(2, user.a, 0x22);
    EXPECT_NE(r.answer(user.a, 0x22, t0).to, 2u);
}

TEST_F(RoutingTest, AnswersOwedToAGoneProgramAreDroppedAndKeepTheModuleUntilTheyCome) {
    ASSERT_TRUE(r.may_use(1, user.a, t0));
    r.announced(1, user.a, 2, t0);
    r.client_gone(1);
    EXPECT_FALSE(r.may_use(2, user.a, t0)) << "its answers would reach program 2";
    EXPECT_EQ(r.answer(user.a, kRead, t0).kind, Send::drop);
    EXPECT_EQ(r.answer(user.a, kRead, t0).kind, Send::drop);
    EXPECT_TRUE(r.may_use(2, user.a, t0));
}

TEST_F(RoutingTest, AnswersThatNeverComePassTheTurnOnAfterTheirTime) {
    ASSERT_TRUE(r.may_use(1, user.a, t0));
    r.announced(1, user.a, 1, t0);
    EXPECT_FALSE(r.may_use(2, user.a, t0));
    EXPECT_EQ(r.next_change(), t0 + kOwedLife);
    EXPECT_TRUE(r.may_use(2, user.a, t0 + kOwedLife));
}

// An answer the hub makes itself (a lock denial) comes after the answers the program was owed
// before from that module, not ahead of them.
TEST_F(RoutingTest, AnAnswerOfTheHubWaitsForTheAnswersOwedBeforeIt) {
    ASSERT_TRUE(r.may_use(1, user.a, t0));
    r.announced(1, user.a, 2, t0);  // two requests on their way, then one the hub answers
    r.sent(1, user.a, t0);
    r.sent(1, user.a, t0);
    r.announced(1, user.a, 1, t0);
    r.sent(1, user.a, t0);
    r.answer(user.a, kRead, t0);  // the hub's answer counted off
    r.hold_back(1, user.a, {0xD0});
    EXPECT_TRUE(r.take_due(t0).empty()) << "it would overtake two answers of the module";
    EXPECT_EQ(r.answer(user.a, kRead, t0).to, 1u);
    EXPECT_TRUE(r.take_due(t0).empty());
    EXPECT_EQ(r.answer(user.a, kRead, t0).to, 1u);
    auto due = r.take_due(t0);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].to, 1u);
    EXPECT_EQ(due[0].words, std::vector<uint64_t>{0xD0});
    // With nothing owed it is due at once; when the owed answers never come, once their time is up.
    r.hold_back(1, user.a, {0xD1});
    EXPECT_EQ(r.take_due(t0).size(), 1u);
    r.announced(1, user.a, 1, t0);
    r.hold_back(1, user.a, {0xD2});
    EXPECT_EQ(r.next_change(), t0 + kOwedLife);
    EXPECT_TRUE(r.take_due(t0).empty());
    EXPECT_EQ(r.take_due(t0 + kOwedLife).size(), 1u);
    // A program that leaves takes its held-back answers with it.
    r.announced(1, user.a, 1, t0);
    r.hold_back(1, user.a, {0xD3});
    r.client_gone(1);
    EXPECT_FALSE(r.holds_back());
}
}  // namespace
}  // namespace hub
