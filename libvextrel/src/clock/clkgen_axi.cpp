// Second-generation clock generators through their AXI window: clock c (1..7) occupies the
// addresses from c x 0x100000 on.
#include <cstring>

#include "core/log_macros.h"
#include "quelt/axim.h"
#include "quelt/backend.h"
#include "quelt/status.h"
#include "vextrel/clock_mgmt.h"
#include "vextrel/mmcm.h"

namespace {

// Byte offsets within one clock's window.
enum : uint32_t {
    kReset = 0x000,
    kStatus = 0x004,
    kPower = 0x300,
    kOutFirst = 0x304,
    kOutSecond = 0x308,
    kFbFirst = 0x340,
    kFbSecond = 0x344,
    kLock1 = 0x348,
    kStart = 0x35C
};
// Size of each clock's window, so clock 3's registers start at 0x300000.
constexpr uint32_t kWindow = 0x100000;
// The registers read and written back, in order; the last (start) is only read.
constexpr uint32_t kRegs[11] = {kOutFirst, kOutSecond, kFbFirst, kFbSecond, kLock1, 0x34C,
                                0x350,     0x354,      0x358,    kPower,    kStart};
// Indices into kRegs and the word array: the output divider pair starts at 0, the feedback pair at
// 2 and the lock/filter words at 4. kWritten is the number of requests written back, which leaves
// out the start register.
enum { kOut = 0, kFb = 2, kLockFilter = 4, kPowerIdx = 9, kWritten = 10 };

// Builds a single 4-byte incrementing burst at kWindow * clock + offset, computed in 64 bits. data
// points at the caller's word, which must stay alive while the request is used.
quelt_axi_request request(int clock, uint32_t offset, uint32_t* word) {
    quelt_axi_request r{};
    r.burst_type = AXI4_BURST_INCR;
    r.size = 4;
    r.byte_address = uint64_t{kWindow} * static_cast<uint32_t>(clock) + offset;
    r.data = reinterpret_cast<uint8_t*>(word);
    return r;
}

quelt_status write_word(quelt_axim* axi, int clock, uint32_t offset, uint32_t value) {
    // The request points at the local copy of value for the duration of the call.
    quelt_axi_request r = request(clock, offset, &value);
    return axim_write_multi(axi, &r, 1, true);
}

quelt_status read_word(quelt_axim* axi, int clock, uint32_t offset, uint32_t* value) {
    quelt_axi_request r = request(clock, offset, value);
    return axim_read_multi(axi, &r, 1);
}

void wait_ms(quelt_axim* axi, uint32_t ms) {
    // Converts milliseconds to the microseconds the backend sleep takes.
    quelt_backend_usleep(axi->module->domain, ms * 1000);
}

// Sets the divider, multiplier, lock and filter fields of the image read from the window.
int32_t set_fields(uint32_t* w, int32_t multiply, int32_t divide) {
    uint16_t r[11];
    // Each word read is truncated to its low 16 bits for the MMCM helpers, so the upper halves are
    // written back as zero.
    for (int i = 0; i < 11; ++i) r[i] = static_cast<uint16_t>(w[i]);
    if (vextrel_mmcm_divider_regs(divide, &r[kOut], &r[kOut + 1]) != E_QUELT_OK) {
        VEXTREL_ERROR("Could not set clock division factor!\n");
        return E_QUELT_WRONG_PARAMETER;
    }
    if (vextrel_mmcm_divider_regs(multiply, &r[kFb], &r[kFb + 1]) != E_QUELT_OK) {
        VEXTREL_ERROR("Could not set clock multiplication factor!\n");
        return E_QUELT_WRONG_PARAMETER;
    }
    if (SetMMCMLockFilter(multiply, &r[kLockFilter]) != E_QUELT_OK) {
        VEXTREL_ERROR("Could not set lock and Filter factors!\n");
        return E_QUELT_WRONG_PARAMETER;
    }
    // w changes only here, after all three helpers have succeeded, so a failure leaves the words
    // as read. The power word is set to all ones, and the start word is neither updated nor
    // written back.
    for (int i = 0; i < kPowerIdx; ++i) w[i] = r[i];
    w[kPowerIdx] = 0xFFFFFFFFu;
    return E_QUELT_OK;
}

}  // namespace

extern "C" {

// Clock 0 is rejected with its own message before the null and range checks. The rest is a
// read-modify-write: all eleven registers are read in one multi read, the fields are updated, the
// first ten are written back, and 3 is written to the start register.
int32_t ConfigureMBClock(int32_t multiply, int32_t divide, int32_t clock, quelt_axim* axi) {
    if (clock == 0) {
        VEXTREL_ERROR("Clock 0 is fixed to 100 MHz and cannot be programmed!\n");
        return E_QUELT_WRONG_PARAMETER;
    }
    if (axi == nullptr || clock < 0 || clock > 7) return E_QUELT_WRONG_PARAMETER;
    uint32_t words[11] = {};
    quelt_axi_request reqs[11];
    // The same requests serve the write-back, because they point into words, which set_fields
    // updates in place.
    for (int i = 0; i < 11; ++i) reqs[i] = request(clock, kRegs[i], &words[i]);
    quelt_status s = axim_read_multi(axi, reqs, 11);
    if (s != E_QUELT_OK) {
        VEXTREL_ERROR("Could not read requested on MMCM registers on AXI bus!\n");
        return s;
    }
    int32_t status = set_fields(words, multiply, divide);
    if (status != E_QUELT_OK) return status;
    if ((s = axim_write_multi(axi, reqs, kWritten, true)) != E_QUELT_OK) {
        VEXTREL_ERROR("Could not write requested to MMCM registers on AXI bus!\n");
        return s;
    }
    if ((s = write_word(axi, clock, kStart, 3)) != E_QUELT_OK) {
        VEXTREL_ERROR("Could not write configuration start to MMCM registers on AXI bus!\n");
        return s;
    }
    // Waits 10 ms before each status read, for at most seven reads or about 70 ms. Any nonzero
    // status counts as configured.
    for (int poll = 0; poll < 7; ++poll) {
        wait_ms(axi, 10);
        uint32_t st = 0;
        if ((s = read_word(axi, clock, kStatus, &st)) != E_QUELT_OK) return s;
        if (st != 0) return E_QUELT_OK;
    }
    VEXTREL_DEBUG(VEXTREL_DEBUG_CLOCK, "Failed to configure MMCM\n");
    return E_QUELT_TIMEOUT;
}

// Clock 0 is reported before returning, while a null axi or any other out-of-range clock returns
// without a message.
int32_t ResetMBClock(int32_t clock, quelt_axim* axi) {
    if (axi == nullptr || clock < 1 || clock > 7) {
        if (clock == 0) VEXTREL_ERROR("Clock 0 is fixed to 100 MHz and cannot be programmed!\n");
        return E_QUELT_WRONG_PARAMETER;
    }
    // Writes 0xA to the reset register, waits 10 ms and reads the status. It stops on any nonzero
    // status, and the break on resets >= 5 allows six attempts in all, with a debug message before
    // each repeat.
    for (int resets = 0;; ++resets) {
        if (resets > 0)
            VEXTREL_DEBUG(VEXTREL_DEBUG_CLOCK, "Sending SW reset to clock %d \n", clock);
        quelt_status s = write_word(axi, clock, kReset, 0xA);
        if (s != E_QUELT_OK) {
            VEXTREL_ERROR("Could not write reset request to MMCM on AXI bus!\n");
            return s;
        }
        wait_ms(axi, 10);
        uint32_t st = 0;
        if ((s = read_word(axi, clock, kStatus, &st)) != E_QUELT_OK) return s;
        VEXTREL_DEBUG(VEXTREL_DEBUG_CLOCK, "received Lock Status %d\n", static_cast<int>(st));
        if (st != 0) return E_QUELT_OK;
        if (resets >= 5) break;
    }
    VEXTREL_ERROR("Could not reset clock %d. Locked signal not detected!\n", clock);
    return E_QUELT_TIMEOUT;
}
}
