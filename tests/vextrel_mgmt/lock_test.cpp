// The system resource lock: nesting per handle, and two hosts contending for one hardware lock
// (two emulators built from one tree share the lock module).
#include "vextrel/lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "mgmt_fixture.h"
#include "quelt/msg.h"
#include "vextrel/capture_handler.h"
#include "vextrel/errors.h"
#include "vextrel/mgmt.h"
#include "vextrel/status.h"

namespace {
using mgmttest::Board;
using mgmttest::Host;
using mgmttest::Path;

// Counts the packets the emulator received at the lock port with the given command; each match
// adds the bool as 1.
size_t sent(Host& host, uint8_t cmd) {
    size_t n = 0;
    for (const auto& r : host.emu().received())
        n += r.addr == vemu::Addr{mgmttest::kLockPort} && quelt_header_get_cmd(&r.header) == cmd;
    return n;
}

// Nested locking on one handle sends exactly one request (a read) and one release (a write).
TEST(ResourceLock, NestsPerHandleWithOneRequestAndOneRelease) {
    Board board(Path::mailbox, true);
    Host host(board, Path::mailbox);
    ASSERT_EQ(vextrel_lock_init(host.handle()), E_VEXTREL_OK);
    ASSERT_NE(host.handle()->lock_module, nullptr);
    // Clearing the received packets leaves only the lock traffic to count.
    host.emu().clear_received();

    // Unlocking at depth 0 sends nothing and still succeeds.
    EXPECT_EQ(vextrel_unlock(host.handle()), E_VEXTREL_OK);  // not held: nothing sent
    EXPECT_EQ(vextrel_lock(host.handle()), E_VEXTREL_OK);
    // The second lock only raises the depth; it sends nothing to the module.
    EXPECT_EQ(vextrel_lock(host.handle()), E_VEXTREL_OK);
    EXPECT_EQ(host.handle()->lock_depth, 2);
    EXPECT_TRUE(board.lock->held());
    EXPECT_EQ(vextrel_unlock(host.handle()), E_VEXTREL_OK);
    EXPECT_TRUE(board.lock->held());
    EXPECT_EQ(vextrel_unlock(host.handle()), E_VEXTREL_OK);
    EXPECT_EQ(host.handle()->lock_depth, 0);
    // The release gets no answer, so the test waits until the emulator has taken both packets.
    ASSERT_TRUE(host.emu().wait_for_received(2, 2000));
    EXPECT_EQ(sent(host, QUELT_CMD_READ), 1u);
    EXPECT_EQ(sent(host, QUELT_CMD_WRITE), 1u);
    EXPECT_FALSE(board.lock->held());
    // The lock state is shared with the emulator, so it is read under its mutex.
    std::lock_guard<std::mutex> guard(board.lock->mu);
    // The single request carried the timeout 600000.
    EXPECT_EQ(board.lock->requested_timeouts, std::vector<uint64_t>{600000});
}

// Without a lock module, lock and unlock succeed and leave the emulator untouched.
TEST(ResourceLock, WithoutLockModuleNothingIsSent) {
    Board board(Path::mailbox, false);
    Host host(board, Path::mailbox);
    ASSERT_EQ(vextrel_lock_init(host.handle()), E_VEXTREL_OK);
    EXPECT_EQ(host.handle()->lock_module, nullptr);
    host.emu().clear_received();
    EXPECT_EQ(vextrel_lock(host.handle()), E_VEXTREL_OK);
    EXPECT_EQ(vextrel_unlock(host.handle()), E_VEXTREL_OK);
    EXPECT_TRUE(host.emu().received().empty());
}

TEST(ResourceLock, SecondHostWaitsUntilTheFirstReleases) {
    capture::Scope log;
    Board board(Path::mailbox, true);
    // Two hosts from one Board get separate emulators but share one lock state.
    Host first(board, Path::mailbox);
    Host second(board, Path::mailbox);
    ASSERT_EQ(vextrel_lock_init(first.handle()), E_VEXTREL_OK);
    ASSERT_EQ(vextrel_lock_init(second.handle()), E_VEXTREL_OK);
    ASSERT_EQ(vextrel_lock(first.handle()), E_VEXTREL_OK);

    second.emu().clear_received();
    std::atomic<bool> done{false};
    int32_t result = -1;
    // The waiter blocks inside vextrel_lock, sending requests that are denied while the first host
    // holds the lock.
    std::thread waiter([&] {
        result = vextrel_lock(second.handle());
        done = true;
    });
    // Eleven denied requests bring the first progress line; then the first host lets go.
    ASSERT_TRUE(second.emu().wait_for_received(12, 5000));
    // After 12 requests the waiter must still be blocked.
    EXPECT_FALSE(done);
    EXPECT_EQ(vextrel_unlock(first.handle()), E_VEXTREL_OK);
    waiter.join();
    EXPECT_EQ(result, E_VEXTREL_OK);
    EXPECT_EQ(second.handle()->lock_depth, 1);
    // At least the 12 counted requests went out before the grant.
    EXPECT_GE(sent(second, QUELT_CMD_READ), 12u);
    EXPECT_NE(capture::text().find("Re-trying to lock system access...\n"), std::string::npos);
    // The release has no answer: wait until the emulator has taken it.
    const size_t before = second.emu().received().size();
    EXPECT_EQ(vextrel_unlock(second.handle()), E_VEXTREL_OK);
    ASSERT_TRUE(second.emu().wait_for_received(before + 1, 2000));
    EXPECT_FALSE(board.lock->held());
}

// Answer 3 is scripted for the lock request; the attempt fails with an internal error, and the
// handle's depth stays 0.
TEST(ResourceLock, InvalidAnswerEndsTheAttemptUnheld) {
    capture::Scope log;
    Board board(Path::mailbox, true);
    Host host(board, Path::mailbox);
    ASSERT_EQ(vextrel_lock_init(host.handle()), E_VEXTREL_OK);
    {
        std::lock_guard<std::mutex> guard(board.lock->mu);
        board.lock->scripted_answers.push_back(3);
    }
    EXPECT_EQ(vextrel_lock(host.handle()), E_QUELT_INTERNAL_ERROR);
    EXPECT_EQ(host.handle()->lock_depth, 0);
    EXPECT_NE(capture::text().find("Lock request failed: E_QUELT_INTERNAL_ERROR\n"),
              std::string::npos);
}

}  // namespace

namespace {

// Makes the lock module's handle stale the moment the lock is granted (same thread), so the
// release at the end of the exchange fails.
vextrel_handle* g_stale_after_grant = nullptr;
// On the debug message that reports the grant, this marks the lock module invalid. It forwards the
// format as plain "%s" text, so the captured log holds it unformatted.
int stale_on_grant(int, const char* format, ...) {
    if (g_stale_after_grant && std::string(format).find("locked with timeout") != std::string::npos)
        g_stale_after_grant->lock_module->valid = 0;
    return capture::handler(0, "%s", format);
}

// A normal exchange first: it takes and releases the lock itself, so the depth is back to 0.
TEST(ResourceLock, ExchangeReportsAFailedRelease) {
    Board board(Path::mailbox, true);
    Host host(board, Path::mailbox);
    ASSERT_EQ(vextrel_lock_init(host.handle()), E_VEXTREL_OK);
    uint8_t buffer[64];
    uint32_t size = sizeof buffer;
    int32_t parts = 1;
    ASSERT_EQ(mbox_exchange(host.mb(), MBOX_MSGTYPE_P3V3_ON, nullptr, 0, buffer, &parts, &size),
              E_VEXTREL_OK);
    EXPECT_EQ(host.handle()->lock_depth, 0);

    capture::Scope log;
    vextrel_set_message_handler(stale_on_grant);
    // The lock debug mask lets the grant message reach stale_on_grant.
    vextrel_set_debug_mask(VEXTREL_DEBUG_LOCK);
    g_stale_after_grant = host.handle();
    size = sizeof buffer;
    // The exchange returns the release's error, even though the P3V3_OFF request itself was
    // carried out.
    EXPECT_EQ(mbox_exchange(host.mb(), MBOX_MSGTYPE_P3V3_OFF, nullptr, 0, buffer, &parts, &size),
              E_QUELT_MODULE_INVALID);
    g_stale_after_grant = nullptr;
    vextrel_set_debug_mask(0);
    // The failed release leaves the depth at 1.
    EXPECT_EQ(host.handle()->lock_depth, 1);  // still held: the caller may try again
    EXPECT_FALSE(board.fw->board().p3v3);     // the exchange itself went through
    EXPECT_NE(capture::text().find("Lock release failed"), std::string::npos);
    // With the module valid again, the unlock can drop the held lock.
    host.handle()->lock_module->valid = 1;
    EXPECT_EQ(vextrel_unlock(host.handle()), E_VEXTREL_OK);
}

// Every locked board service reports a release that failed after its own work succeeded.
TEST(ResourceLock, LockedServicesReportAFailedRelease) {
    Board board(Path::mailbox, true);
    Host host(board, Path::mailbox);
    ASSERT_EQ(vextrel_lock_init(host.handle()), E_VEXTREL_OK);
    capture::Scope log;
    vextrel_set_message_handler(stale_on_grant);
    vextrel_set_debug_mask(VEXTREL_DEBUG_LOCK);
    g_stale_after_grant = host.handle();
    int32_t on = -1;
    // The power status is read under the lock; the status is written, yet the call returns the
    // failed release's error.
    EXPECT_EQ(vextrel_get_i2c_power_status(host.handle(), 0, &on), E_QUELT_MODULE_INVALID);
    g_stale_after_grant = nullptr;
    vextrel_set_debug_mask(0);
    EXPECT_NE(on, -1);  // the status itself was read
    // As with the exchange, the failed release leaves the lock held, and the handle is restored
    // and unlocked at the end.
    EXPECT_EQ(host.handle()->lock_depth, 1);
    host.handle()->lock_module->valid = 1;
    EXPECT_EQ(vextrel_unlock(host.handle()), E_VEXTREL_OK);
}

}  // namespace
