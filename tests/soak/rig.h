// One emulated system and the host's open system on it: the emulator (127.0.0.1, an ephemeral
// port) with its motherboard, management controller, lock, user design at 01-00, an AXI master
// at 01-01 and an upstream interface at 01-02, the host's system handle and the module handles
// the operations use. Operations share the open system; a failed one marks it broken, and the
// next thread through recover() closes and reopens it while no operation runs.
#pragma once

#include <libconfig.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "emu/emulator.h"
#include "emu/streaming_models.h"
#include "emu/system.h"
#include "quelt/axim.h"
#include "vextrel/handle.h"
#include "watchdog.h"

namespace soak {

inline const vemu::Addr kUserAddr = {1, 0};
inline const vemu::Addr kAxiAddr = {1, 1};
inline const vemu::Addr kUpstreamAddr = {1, 2};

class Rig {
  public:
    explicit Rig(int index);
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // Opens the system and finds the modules; on failure everything opened is closed again.
    // Caller holds gate exclusively (or is the only thread).
    int32_t open();
    // Closes what open() opened. False when the system refused to close (the handle is then
    // given up, which the report names as a defect). Gate held exclusively.
    bool close();
    // Closes and reopens if broken, up to a few tries; false when the system stays broken.
    // Takes the gate exclusively; call without holding it. Each try runs under `slot`.
    bool recover(Watchdog::Slot& slot);
    // Marks the open system unusable (an operation failed on it).
    void mark_broken() { broken_ = true; }
    bool broken() const { return broken_; }

    const int index;
    std::shared_mutex gate;  // shared by operations, exclusive for close and reopen
    // Filled in while the tree is built for `emu`, so declared before it.
    vemu::System parts;
    std::shared_ptr<vemu::MailboxQueue::State> mailbox;
    std::shared_ptr<vemu::AxiMaster::State> axi;
    std::shared_ptr<vemu::UpstreamIf::State> upstream;
    vemu::Emulator emu;

    // Valid while the gate is held and the system is not broken.
    vextrel_handle* system = nullptr;
    quelt_module* user = nullptr;
    quelt_axim* axim = nullptr;
    quelt_module* upstream_module = nullptr;

    // Fault accounting: faults injected so far, and the count of those known to be survived (a
    // verified operation started after them).
    std::atomic<uint64_t> faults{0};
    std::atomic<uint64_t> survived{0};
    std::atomic<uint64_t> reopens{0};
    std::atomic<uint64_t> close_failures{0};
    void note_survived(uint64_t faults_at_start);
    // Forgets what the emulator and its models recorded of the traffic: the soak checks answers
    // itself, and those records would grow for as long as the system runs.
    void forget_records();

  private:
    int32_t find_modules();
    static vemu::Tree build_tree(Rig& rig);
    std::atomic<bool> broken_{false};
    config_t config_{};
};

}  // namespace soak
