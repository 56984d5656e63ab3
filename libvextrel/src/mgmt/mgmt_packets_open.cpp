// Management exchanges of the system open: the echo flush of stale packets and the firmware
// revision. Both poll with hk_read and give up after a run of empty reads.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "core/log_macros.h"
#include "quelt/status.h"
#include "vextrel/errors.h"
#include "vextrel/housekeeping.h"
#include "vextrel/mgmt.h"

namespace {

// Both requests are built in a zeroed area and written as this many words, whatever their size.
constexpr uint32_t kEchoWords = 12;
constexpr uint32_t kRevisionWords = 8;
constexpr uint16_t kTokenBytes = 4;
constexpr int kTokenValues = 32768;  // r is drawn from 0 ... 32,767

struct Packet {
    std::vector<uint64_t> words;
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(words.data()); }
};

Packet request(uint16_t msgtype, uint16_t length, uint32_t words) {
    Packet p{std::vector<uint64_t>(words, 0)};
    const vextrel_mbox_header h{msgtype, 0, 0, length};
    mbox_header_encode(&h, p.bytes());
    return p;
}

// Reads until a packet arrives; an empty read costs one of *budget and a 1 ms pause.
int32_t read_nonempty(vextrel_motherboard* mb, Packet& in, uint32_t* words, int* budget) {
    for (;;) {
        *words = VEXTREL_MBOX_OPEN_READ_WORDS;
        const int32_t s = hk_read(mb, words, in.words.data());
        if (s != E_VEXTREL_OK) {
            VEXTREL_ERROR("read: %s\n", vextrel_error_name(s));
            return s;
        }
        if (*words > 0) return E_VEXTREL_OK;
        if (--*budget <= 0) return E_QUELT_TIMEOUT;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A packet left over from an earlier exchange must not pass for the revision text.
int32_t check_revision_answer(Packet& in, uint32_t words) {
    vextrel_mbox_header h;
    mbox_header_decode(in.bytes(), &h);
    if (h.msgtype != MBOX_MSGTYPE_FW_REVISION) {
        VEXTREL_ERROR("read_arm_fw_revision(): got wrong message type 0x%x\n", h.msgtype);
        return E_VEXTREL_ARM_MBOX_ERROR;
    }
    if (!(h.status & MBOX_STATUS_ACK) || (h.status & MBOX_STATUS_ERROR) ||
        words * 8 < VEXTREL_MBOX_HEADER_BYTES) {
        VEXTREL_ERROR("read_arm_fw_revision(): got no acknowledge\n");
        return E_VEXTREL_ARM_MBOX_ERROR;
    }
    return E_VEXTREL_OK;
}

bool is_echo_of(Packet& in, uint32_t words, const uint8_t token[kTokenBytes]) {
    if (words * 8 < VEXTREL_MBOX_HEADER_BYTES + kTokenBytes) return false;
    vextrel_mbox_header h;
    mbox_header_decode(in.bytes(), &h);
    return h.msgtype == MBOX_MSGTYPE_ECHO && h.status == MBOX_STATUS_ACK && h.seq_number == 0 &&
           h.mbox_len == kTokenBytes &&
           std::memcmp(in.bytes() + VEXTREL_MBOX_HEADER_BYTES, token, kTokenBytes) == 0;
}

}  // namespace

extern "C" {

int32_t flush_mbox(vextrel_motherboard* mb) {
    if (!mb) return E_VEXTREL_MISSING_HANDLE;
    // The controllers expect the token of a generator whose values end at 32,767, so its second
    // field is always 0.
    const int r = std::rand() % kTokenValues;
    const uint16_t fields[2] = {static_cast<uint16_t>(r & 0xFFFF), static_cast<uint16_t>(r >> 16)};
    const uint8_t token[kTokenBytes] = {
        static_cast<uint8_t>(fields[0]), static_cast<uint8_t>(fields[0] >> 8),
        static_cast<uint8_t>(fields[1]), static_cast<uint8_t>(fields[1] >> 8)};
    Packet out = request(MBOX_MSGTYPE_ECHO, kTokenBytes, kEchoWords);
    std::memcpy(out.bytes() + VEXTREL_MBOX_HEADER_BYTES, token, kTokenBytes);
    uint32_t retries = VEXTREL_MBOX_SEND_RETRIES;
    int32_t s = hk_write(mb, kEchoWords, out.words.data(), &retries);
    if (s != E_VEXTREL_OK) {
        VEXTREL_ERROR("flush write: %s\n", vextrel_error_name(s));
        return s;
    }
    Packet in{std::vector<uint64_t>(VEXTREL_MBOX_OPEN_READ_WORDS, 0)};
    unsigned packets = 0;
    for (;;) {
        // A controller that keeps talking must not hold the open, and the system lock, forever.
        if (packets == VEXTREL_MBOX_FLUSH_MAX_PACKETS) {
            VEXTREL_ERROR("flush_mbox(): no echo among %u packets\n", packets);
            return E_QUELT_TIMEOUT;
        }
        int budget = VEXTREL_MBOX_EMPTY_READS;
        uint32_t words = 0;
        if ((s = read_nonempty(mb, in, &words, &budget)) != E_VEXTREL_OK) return s;
        ++packets;
        if (is_echo_of(in, words, token)) break;
    }
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "flush_mbox() done after %x packets\n", packets - 1);
    return E_VEXTREL_OK;
}

int32_t read_arm_fw_revision(vextrel_motherboard* mb) {
    if (!mb) return E_VEXTREL_MISSING_HANDLE;
    Packet out = request(MBOX_MSGTYPE_FW_REVISION, 0, kRevisionWords);
    uint32_t retries = VEXTREL_MBOX_SEND_RETRIES;
    int32_t s = hk_write(mb, kRevisionWords, out.words.data(), &retries);
    if (s != E_VEXTREL_OK) {
        VEXTREL_ERROR("read_arm_fw_revision mbox write: %s\n", vextrel_error_name(s));
        return s;
    }
    Packet in{std::vector<uint64_t>(VEXTREL_MBOX_OPEN_READ_WORDS, 0)};
    int budget = VEXTREL_MBOX_EMPTY_READS;
    uint32_t words = 0;
    if ((s = read_nonempty(mb, in, &words, &budget)) != E_VEXTREL_OK) return s;
    if ((s = check_revision_answer(in, words)) != E_VEXTREL_OK) return s;
    // The text ends at its zero, at 128 characters or at the last byte received.
    const size_t room = words * 8 - VEXTREL_MBOX_HEADER_BYTES;
    const char* text = reinterpret_cast<const char*>(in.bytes() + VEXTREL_MBOX_HEADER_BYTES);
    const size_t n = strnlen(text, room < VEXTREL_ARM_FW_REV_MAX ? room : VEXTREL_ARM_FW_REV_MAX);
    char* copy = static_cast<char*>(std::malloc(n + 1));
    if (!copy) return E_VEXTREL_OUT_OF_MEMORY;
    std::memcpy(copy, text, n);
    copy[n] = '\0';
    std::free(mb->arm_fw_rev);
    mb->arm_fw_rev = copy;
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "ARM FW revision is '%s'\n", copy);
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "read_arm_fw_revision() done after %x packets\n", 0u);
    return E_VEXTREL_OK;
}
}
