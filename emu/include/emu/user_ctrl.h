// The control register interface a user design exposes to the system library: which motherboard
// clocks the design uses, on which of them an Advanced Clock Manager (ACM) sits, and per clock
// the ACM's reconfiguration port and the SYNC delay register.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "emu/active_regif.h"

namespace vemu {

inline constexpr uint32_t kUserCtrlId = 0x80000101;

struct UserCtrlOptions {
    uint16_t revision = 1;
    uint16_t flags = 0;  // register 2
    uint8_t used = 0;    // bit c: the design uses motherboard clock c
    uint8_t acm = 0;     // bit c: an ACM sits on clock c
    uint16_t acm_outputs = 5;
    uint8_t never_locks = 0;  // bit c: that ACM never locks
};

// Register map: 0 revision, 1 used (bits 0-7) and ACM (bits 8-15) clocks, 2 flags; per clock c
// 4c selector/address, 4c + 1 mask, 4c + 2 value (reads: status after selector 0, output count
// after 1024), 4c + 3 SYNC delay. An ACM locks when launched after a sequence that set its power,
// feedback counter, lock and filter registers.
class UserCtrl : public ActiveRegif {
  public:
    struct Acm {
        bool held = false, locked = false;
        std::map<int, uint16_t> regs;          // reconfiguration registers by number
        std::map<int, uint16_t> output_words;  // 1026 + 2i: divider / 2, 1027 + 2i: phase word
        uint16_t sync_delay = 0;
        bool sync_delay_set = false;
    };
    struct State {
        std::mutex mu;
        std::array<Acm, 8> acms;
        Acm acm(int clock);
    };

    explicit UserCtrl(const UserCtrlOptions& options = {});
    std::unique_ptr<Module> clone() const override { return std::make_unique<UserCtrl>(*this); }
    std::shared_ptr<State> state() const { return state_; }

  protected:
    std::mutex& hook_lock() override { return state_->mu; }
    void after_write(uint32_t reg, uint16_t v) override;
    void before_read(uint32_t reg) override;

  private:
    UserCtrlOptions options_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace vemu
