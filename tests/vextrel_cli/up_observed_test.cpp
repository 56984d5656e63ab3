// The bring-up's steps as a program sees them: told by their lines, reported in order to an
// observing caller, with the caller's message handler kept.
#include <algorithm>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "vextrel/errors.h"
#include "vextrel/log.h"
#include "vextrel/system.h"
#include "vextrel/up_progress.h"

using namespace clitest;

namespace {

// A line opens or closes a bring-up step only when its text is at the start of the line. "Done."
// closes the last step: the step is null and the index equals the step count. An index of -1 in
// the table means the index is not checked, only bounded by the count.
TEST(UpSteps, LinesThatBeginAndEndSteps) {
    const int32_t count = vextrel_up_step_count();
    const struct {
        const char* text;
        int boundary;
        const char* step;
        int32_t index;
    } cases[] = {
        {"Checking configuration file system.cfg\n", 1, "configuration file check", 0},
        {"  configure FPGAs on motherboard_2\n", 1, "FPGA configuration", -1},
        {"Done.\n", 1, nullptr, count},
        {"  Checking configuration file\n", 0, nullptr, 0},  // not at the start
        {"", 0, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Sentinels show whether the call wrote its outputs; on a boundary the step must be
        // replaced, even by null.
        const char* step = "unset";
        int32_t index = -7;
        EXPECT_EQ(vextrel_up_step_boundary(c.text, &step, &index), c.boundary);
        if (!c.boundary) continue;
        if (c.step) {
            EXPECT_STREQ(step, c.step);
        } else {
            EXPECT_EQ(step, nullptr);
        }
        if (c.index >= 0) {
            EXPECT_EQ(index, c.index);
        }
        EXPECT_LE(index, count);
    }
    // Null text and null outputs give 0 rather than a fault.
    EXPECT_EQ(vextrel_up_step_boundary(nullptr, nullptr, nullptr), 0);
}

// Collects what on_step reports. The handle lets the callback start a second bring-up, and nested
// keeps that call's result.
struct Seen {
    std::vector<std::string> steps;  // "" for the end
    std::vector<int32_t> numbers;
    vextrel_handle* system = nullptr;
    int32_t nested = E_VEXTREL_OK;
};

int forwarded = 0;
// Counts every message routed to it, so the test can see the caller's handler still hears them
// during an observed bring-up.
int counting_handler(int, const char*, ...) {
    ++forwarded;
    return 0;
}

// A null step marks the end and is kept as "". On the first report the callback starts a second
// observed bring-up on the same handle; the test expects it refused with
// E_VEXTREL_PERMISSION_DENIED.
void on_step(const char* step, int32_t index, int32_t count, void* user) {
    Seen& seen = *static_cast<Seen*>(user);
    EXPECT_EQ(count, vextrel_up_step_count());
    seen.steps.push_back(step ? step : "");
    seen.numbers.push_back(index);
    if (seen.steps.size() == 1) {  // a second observed bring-up while this one runs
        vextrel_up_options o{};
        seen.nested = vextrel_up_observed(seen.system, &o, nullptr, nullptr);
    }
}

TEST_F(Cli, ObservedBringUpReportsEachStepOnceInOrder) {
    start_example("general_selectmap");
    const fs::path before = fs::current_path();
    // The previous directory is saved above and restored after closing, so later tests run from
    // where they began.
    fs::current_path(dir_);  // the configuration names its bitstream from here
    Seen seen;
    ASSERT_EQ(vextrel_open(&seen.system, "system.cfg"), E_VEXTREL_OK);
    // Installed before the bring-up, so the checks after it show the handler kept and still
    // receiving messages.
    vextrel_set_message_handler(counting_handler);
    vextrel_up_options options{};
    EXPECT_EQ(vextrel_up_observed(seen.system, &options, on_step, &seen), E_VEXTREL_OK);
    EXPECT_EQ(vextrel_get_message_handler(), counting_handler);
    EXPECT_GT(forwarded, 10) << "the caller's handler still heard the messages";
    EXPECT_EQ(seen.nested, E_VEXTREL_PERMISSION_DENIED);
    // Null options are refused with E_VEXTREL_WRONG_PARAMETER even with a valid callback.
    EXPECT_EQ(vextrel_up_observed(seen.system, nullptr, on_step, &seen), E_VEXTREL_WRONG_PARAMETER);
    // The default handler goes back before closing, so the counter stops counting.
    vextrel_set_message_handler(vextrel_default_message_handler);
    vextrel_close(&seen.system);
    fs::current_path(before);
    ASSERT_FALSE(seen.steps.empty());
    EXPECT_EQ(seen.steps.front(), "configuration file check");
    EXPECT_EQ(seen.steps.back(), "");
    EXPECT_EQ(seen.numbers.back(), vextrel_up_step_count());
    // Strictly rising indices mean each step is reported once and in order; the last entry is the
    // end, with the index equal to the count.
    for (size_t i = 1; i < seen.numbers.size(); ++i)
        EXPECT_LT(seen.numbers[i - 1], seen.numbers[i]) << seen.steps[i];
    for (const char* step : {"FPGA module power", "FPGA configuration"})
        EXPECT_NE(std::find(seen.steps.begin(), seen.steps.end(), step), seen.steps.end()) << step;
}

}  // namespace
