// The control register interface of a user design and its clock managers.
#include "emu/user_ctrl.h"

namespace vemu {

namespace {

// Registers 0 to 2 hold the revision, clock and flag words. Each clock manager c from 1 to 7 owns
// the four registers starting at 4c, in the order selector, mask, value and sync delay. For
// example, register 10 is the value register of manager 2.
enum : uint32_t { kRevision = 0, kClocks = 1, kFlags = 2, kRegs = 32 };
enum : uint32_t { kSelector = 0, kMask = 1, kValue = 2, kSyncDelay = 3 };
constexpr uint16_t kOutputCount = 1024, kFirstOutputWord = 1026, kHold = 0x8000;
constexpr int kPower = 0x28, kFeedback = 0x14, kLock = 0x18, kFilter = 0x4E;

// Checks whether a manager's register image is fully set up. Entries never written read as 0. The
// multiplier is the sum of the two 6-bit fields of the feedback register, so 0x0041 gives 1 + 1 =
// 2, the smallest value accepted.
bool complete(const std::map<int, uint16_t>& regs) {
    const auto at = [&regs](int r) {
        auto it = regs.find(r);
        return it == regs.end() ? 0 : it->second;
    };
    const int m = (at(kFeedback) >> 6 & 0x3F) + (at(kFeedback) & 0x3F);
    return at(kPower) == 0xFFFF && m >= 2 && at(kLock) != 0 && at(kLock + 1) != 0 &&
           at(kLock + 2) != 0 && at(kFilter) != 0 && at(kFilter + 1) != 0;
}

}  // namespace

UserCtrl::Acm UserCtrl::State::acm(int clock) {
    std::lock_guard lock(mu);
    return acms.at(static_cast<size_t>(clock));
}

UserCtrl::UserCtrl(const UserCtrlOptions& options)
    : ActiveRegif(kRegs, kUserCtrlId), options_(options) {
    set_value(kRevision, options.revision);
    // The used count sits in the low bits and the manager count is shifted up by 8.
    set_value(kClocks, options.used | options.acm << 8);
    set_value(kFlags, options.flags);
}

void UserCtrl::before_read(uint32_t reg) {
    // Only the value registers of managers 1 to 7 are refreshed before a read. Any other selector
    // leaves the value last written.
    if (reg < 4 || reg % 4 != kValue || reg >= kRegs) return;
    const uint32_t c = reg / 4;
    const auto selector = static_cast<uint16_t>(value(4 * c + kSelector));
    const Acm& acm = state_->acms[c];
    if (selector == kOutputCount) set_value(reg, options_.acm_outputs);
    if (selector == 0) set_value(reg, acm.locked ? 1 : 0);
}

// Handles writes by register. A sync-delay write is stored as it is. A value write acts on the
// manager's selector and mask registers, so those must be written before the value.
void UserCtrl::after_write(uint32_t reg, uint16_t v) {
    const uint32_t c = reg / 4;
    if (c > 7) return;
    Acm& acm = state_->acms[c];
    if (reg % 4 == kSyncDelay) {
        acm.sync_delay = v;
        acm.sync_delay_set = true;
        return;
    }
    if (reg % 4 != kValue) return;
    const auto address = static_cast<uint16_t>(value(4 * c + kSelector));
    const auto mask = static_cast<uint16_t>(value(4 * c + kMask));
    // Selector 0 with a full mask is the hold and release control. Writing kHold holds the
    // manager, and any other value releases it.
    if (address == 0 && mask == 0xFFFF) {
        acm.held = v == kHold;
        // The lock state is worked out only here. Later register writes do not change it until the
        // next control write.
        acm.locked = !acm.held && complete(acm.regs) && !(options_.never_locks >> c & 1);
    } else if (address >= kFirstOutputWord) {
        acm.output_words[address] = v;
    } else if (address < kOutputCount) {
        // Eight selector values map to one register, so selector 0x140 does a masked write into
        // register 0x28, the power register.
        uint16_t& r = acm.regs[address / 8];
        r = static_cast<uint16_t>((r & ~mask) | (v & mask));
    }
}

}  // namespace vemu
