// The system lock among the programs of one hub: a grant is theirs alone until it is released,
// runs out or its program leaves.
#include "lock_arbiter.h"

#include <gtest/gtest.h>

#include "quelt/identify.h"
#include "routed.h"

namespace hub {
namespace {
constexpr uint64_t kGranted = 1, kDenied = 2;
const quelt_addr_t* at(const char* text) {
    static quelt_addr_t a[QUELT_ADDR_SIZE];
    quelt_addr_copy(a, quelt_addr_from_string(text));
    return a;
}

class LockArbiterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const quelt_msg identify[2] = {quelt_header_create(QUELT_CMD_IDENTIFY, 0, 1, 0),
                                       uint64_t{QUELT_MODULE_LOCK} << 32};
        locks.answered(1, at("0f"), identify, 2, t0);
    }
    // Program `c` asks for the lock for `ms`; the hub's own answer, or none when it goes on.
    uint64_t ask(ClientId c, uint64_t ms, Clock::time_point now) {
        std::vector<uint64_t> answer;
        if (!locks.refuses(c, at("0f"), routed_read("0f", ms), now, &answer)) return 0;
        EXPECT_EQ(answer.size(), routed_read("0f").size());
        return answer.back();
    }
    void grant(ClientId c, Clock::time_point now) {
        const quelt_msg answer[2] = {quelt_header_create(QUELT_CMD_READ, 0, 1, 0), kGranted};
        locks.answered(c, at("0f"), answer, 2, now);
    }
    LockArbiter locks;
    Clock::time_point t0 = Clock::now();
};

TEST_F(LockArbiterTest, AHoldIsOneProgramsUntilReleasedRunOutOrGone) {
    EXPECT_EQ(ask(1, 1000, t0), 0u);
    grant(1, t0);
    EXPECT_EQ(ask(2, 1000, t0), kDenied);
    EXPECT_EQ(ask(1, 1000, t0), 0u) << "the holder's own request goes to the module";
    // Released by a write of the holder.
    std::vector<uint64_t> unused;
    EXPECT_FALSE(locks.refuses(
        1, at("0f"), routed("0f", {quelt_header_create(QUELT_CMD_WRITE, 0, 0, 0)}), t0, &unused));
    EXPECT_EQ(ask(2, 1000, t0), 0u);
    grant(2, t0);
    // Its time-out runs out after the 1000 ms it asked for.
    EXPECT_EQ(ask(3, 50, t0 + std::chrono::milliseconds(999)), kDenied);
    EXPECT_EQ(ask(3, 50, t0 + std::chrono::milliseconds(1001)), 0u);
    grant(3, t0 + std::chrono::milliseconds(1001));
    locks.client_gone(3);
    EXPECT_EQ(ask(1, 1000, t0 + std::chrono::milliseconds(1002)), 0u);
}

TEST_F(LockArbiterTest, OtherModulesAndAnswersAreLeftAlone) {
    grant(1, t0);
    std::vector<uint64_t> answer;
    EXPECT_FALSE(locks.refuses(2, at("01-00"), routed_read("01-00"), t0, &answer));
    // A reopened link holds nothing, and its lock modules are learnt anew.
    locks.reset();
    EXPECT_FALSE(locks.refuses(2, at("0f"), routed_read("0f"), t0, &answer));
}
}  // namespace
}  // namespace hub
