// SLT4-R3 housekeeping transfers: packets go into the controller's register window, answers come
// back through the upstream interface one packet at a time.
#include "mgmt/housekeeping_r3.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "core/log_macros.h"
#include "quelt/regif.h"
#include "quelt/status.h"
#include "quelt/upstreamif.h"
#include "vextrel/errors.h"
#include "vextrel/housekeeping.h"

namespace {

using Clock = std::chrono::steady_clock;

// Hands out the channel only after hk_init has started its upstream interface. The log shows the
// motherboard number counted from 1.
vextrel_hk* channel(vextrel_motherboard* mb) {
    if (mb->hk && mb->hk->started) return mb->hk;
    VEXTREL_ERROR("housekeeping channel of motherboard %d is not initialised\n", mb->index + 1);
    return nullptr;
}

// Writes one 16-bit word to the control register and returns the quelt status unchanged; `failure`
// is logged only when the write fails.
int32_t write_control(quelt_module* ctrl, uint16_t value, const char* failure) {
    const quelt_status s = quelt_regif_write_16(ctrl, VEXTREL_REG_HK_CTLR, 1, &value);
    if (s != E_QUELT_OK) VEXTREL_ERROR("%s", failure);
    return s;
}

// Waits for the controller to take over the previous packet. The wait polls once a millisecond
// for up to 3 s.
int32_t wait_previous(quelt_module* ctrl) {
    // The deadline uses the steady clock, so changes to the wall clock do not lengthen or shorten
    // the wait.
    const auto deadline = Clock::now() + std::chrono::seconds(VEXTREL_HK_STATUS_WAIT_S);
    for (;;) {
        uint16_t busy = 0;
        const quelt_status s = quelt_regif_read_16(ctrl, VEXTREL_REG_CTRLFPGA_HK_STATUS, 1, &busy);
        if (s != E_QUELT_OK) {
            VEXTREL_ERROR("Could not read upstream status register REGID_CTRLFPGA_HK_STATUS: %s.\n",
                          quelt_status_name(s));
            return s;
        }
        // A zero status register means the controller has taken the previous packet.
        if (busy == 0) return E_VEXTREL_OK;
        VEXTREL_DEBUG(VEXTREL_DEBUG_HOUSEKEEPING,
                      "Previous access unfinished: REGID_CTRLFPGA_HK_STATUS = 0x%04x\n", busy);
        // The deadline is checked only after a busy read, so the register is read at least once
        // even if the deadline has already passed.
        if (Clock::now() >= deadline) {
            VEXTREL_ERROR(
                "Failed to send data to the mbox upstream interface: The previous access is not "
                "finished\n");
            return E_VEXTREL_INTERNAL_ERROR;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Reads `count` words of a packet whose header has arrived; each word may take up to the word
// time-out.
int32_t read_rest(vextrel_hk* hk, uint64_t* words, uint32_t count) {
    // The whole remainder is asked for in a single call, with the word time-out applied to each
    // word.
    uint32_t got = count;
    const quelt_status s = quelt_upstreamif_get_data_ex(hk->upstream, words, &got, false, false,
                                                        VEXTREL_HK_READ_WORD_TIMEOUT_MS);
    if (s != E_QUELT_OK) {
        VEXTREL_ERROR("quelt_upstreamif_get_data_flush (data) failed with code %d\n", s);
        return s;
    }
    return E_VEXTREL_OK;
}

// The top 16 bits of the header word hold the payload length in bytes; read as a little-endian
// word, that is bytes 6 and 7 as mbox_header_encode lays them out. The header word is added and
// the total rounded up to whole words: length 0 gives 1 word, and length 5 gives (8+5+7)/8 = 2.
// The result is capped at VEXTREL_HK_MAX_MESSAGE words.
uint32_t packet_words(uint64_t header) {
    const uint32_t mbox_len = static_cast<uint32_t>(header >> 48);
    const uint32_t words = (8 + mbox_len + 7) / 8;
    return words < VEXTREL_HK_MAX_MESSAGE ? words : VEXTREL_HK_MAX_MESSAGE;
}

}  // namespace

namespace hk_r3 {

// Each 64-bit word fills four 16-bit registers of the window, so 3 words take 12 registers. The
// steps run in a fixed order: wait until the previous packet is taken, start the return
// connection, fill the window, then write the start bit and then the empty bit.
int32_t write(vextrel_motherboard* mb, uint32_t count, const uint64_t* data) {
    vextrel_hk* hk = channel(mb);
    if (!hk) return E_QUELT_MODULE_INVALID;
    // The product is computed in 64 bits, so no 32-bit count can overflow it before the window
    // check.
    const uint64_t regs = uint64_t{count} * 4;
    if (regs > VEXTREL_HK_WINDOW_REGS) {
        VEXTREL_ERROR("mem_count (%d) exceeds max allowed payload (%d)\n", static_cast<int>(regs),
                      static_cast<int>(VEXTREL_HK_WINDOW_REGS));
        return E_QUELT_MSG_TOO_LONG;
    }
    int32_t s = wait_previous(mb->ctrl);
    if (s != E_VEXTREL_OK) return s;
    // The upstream return connection is started before the packet is written, so the controller's
    // answer has a path back.
    if ((s = quelt_upstreamif_start(hk->upstream)) != E_QUELT_OK) {
        VEXTREL_ERROR("Could not set upstream return connection.\n");
        return s;
    }
    s = quelt_regif_write(mb->ctrl, VEXTREL_REG_HK_START, static_cast<uint16_t>(regs), data, 16,
                          true, QUELT_MODULE_ANSWER_TIMEOUT_MS);
    if (s != E_QUELT_OK) {
        VEXTREL_ERROR("Could not write upstream data to register REGID_HK_START.\n");
        return s;
    }
    s = write_control(mb->ctrl, VEXTREL_HK_START_BIT,
                      "Could not write HK_RESET_BIT to REGID_HK_CTLR!\n");
    if (s != E_QUELT_OK) return s;
    return write_control(mb->ctrl, VEXTREL_HK_EMPTY_BIT,
                         "Could not write HK_EMPTY_BIT to REGID_HK_CTLR!\n");
}

// One packet per call: the answers of the controller arrive back to back, so a read that took
// whatever the ring holds could swallow the next packet behind this one.
int32_t read(vextrel_motherboard* mb, uint32_t* count, uint64_t* data) {
    vextrel_hk* hk = channel(mb);
    if (!hk) return E_QUELT_MODULE_INVALID;
    VEXTREL_DEBUG(VEXTREL_DEBUG_HOUSEKEEPING, "request read from upstream interface called ...\n");
    // The header word is read alone with the short poll time-out. A time-out that delivered
    // nothing is no error: the call then returns with *count 0.
    uint32_t got = 1;
    quelt_status s = quelt_upstreamif_get_data_ex(hk->upstream, hk->buffer, &got, false, false,
                                                  VEXTREL_HK_READ_POLL_MS);
    if (s != E_QUELT_OK && !(s == E_QUELT_TIMEOUT && got == 0)) {
        VEXTREL_ERROR("quelt_upstreamif_get_data_flush (data) failed with code %d\n", s);
        return s;
    }
    uint32_t words = 0;
    // Only a packet whose header arrived has a rest; a one-word packet (payload length 0) needs no
    // second read.
    if (got == 1) {
        words = packet_words(hk->buffer[0]);
        if (words > 1 && (s = read_rest(hk, hk->buffer + 1, words - 1)) != E_VEXTREL_OK) return s;
    }
    VEXTREL_DEBUG(VEXTREL_DEBUG_HOUSEKEEPING, "read returned with %d data words\n",
                  static_cast<int>(words));
    // The copy is cut to the caller's capacity. When the packet is larger, the copied prefix and
    // *count = capacity are still handed back with the error: with 4 words and room for 2, 2 words
    // are copied.
    const uint32_t capacity = *count;
    *count = words < capacity ? words : capacity;
    if (*count) std::memcpy(data, hk->buffer, *count * sizeof(uint64_t));
    if (words > capacity) {
        VEXTREL_ERROR(
            "Provided buffer is to small (%d datawords), expecting %d datawords to "
            "receive\n",
            static_cast<int>(capacity), static_cast<int>(words));
        return E_QUELT_MBOX_BUFFER_TO_SMALL;
    }
    return E_VEXTREL_OK;
}

}  // namespace hk_r3
