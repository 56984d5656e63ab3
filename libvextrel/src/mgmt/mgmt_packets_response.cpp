// Management packets: reading a response, checking it and joining the parts of a multi-part one.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/log_macros.h"
#include "quelt/status.h"
#include "vextrel/errors.h"
#include "vextrel/housekeeping.h"
#include "vextrel/mgmt.h"

namespace {

using Clock = std::chrono::steady_clock;

// A caller's buffer of at least this many bytes takes the parts directly.
constexpr uint32_t kMinCallerBytes = 1032;

// Where the parts are joined: the caller's buffer when it is large enough, else a local one.
struct Assembly {
    // This is the storage used when the caller passes no buffer or one smaller than
    // kMinCallerBytes. The caller sizes it to VEXTREL_MBOX_LOCAL_WORDS * 8 bytes.
    std::vector<uint8_t> local;
    uint8_t* bytes;
    // This is the byte count of whichever storage bytes points to. It bounds every read and join.
    size_t capacity;
    size_t pos = 0;      // where the next packet lands
    uint32_t total = 0;  // payload bytes joined so far
    // The first packet is joined with its header and later packets are joined as payload only.
    // Once the first packet is joined, this flag stays false.
    bool first = true;
};

// The early return skips building the hex string of the payload unless housekeeping debugging is
// enabled.
void debug_received(const uint8_t* p, uint32_t words, const vextrel_mbox_header& h,
                    uint16_t expected) {
    if (!(vextrel_get_debug_mask() & VEXTREL_DEBUG_HOUSEKEEPING)) return;
    VEXTREL_DEBUG(VEXTREL_DEBUG_HOUSEKEEPING,
                  "receive header %02x %02x %02x %02x %02x %02x %02x %02x\n", p[0], p[1], p[2],
                  p[3], p[4], p[5], p[6], p[7]);
    std::string data;
    char one[8];
    // The payload dump runs from the end of the header to words * 8, which is the number of bytes
    // actually read.
    for (uint32_t i = VEXTREL_MBOX_HEADER_BYTES; i < words * 8; ++i) {
        std::snprintf(one, sizeof one, " %02x", p[i]);
        data += one;
    }
    VEXTREL_DEBUG(VEXTREL_DEBUG_HOUSEKEEPING, "receive data  %s\n", data.c_str());
    VEXTREL_DEBUG(VEXTREL_DEBUG_HOUSEKEEPING, "mbox_buffer_size: %i\n", static_cast<int>(words));
    VEXTREL_DEBUG(VEXTREL_DEBUG_HOUSEKEEPING, "  -> MSGTYPE=%04x (msgtype=%04x)\n", h.msgtype,
                  expected);
    VEXTREL_DEBUG(VEXTREL_DEBUG_HOUSEKEEPING, "  -> STATUS =%04x\n", h.status);
}

// The error text of an error response, never read past the bytes received.
std::string error_text(const uint8_t* p, uint32_t words, const vextrel_mbox_header& h) {
    const size_t room = words * 8 - VEXTREL_MBOX_HEADER_BYTES;
    // The text is bounded by both the declared length and the bytes after the header. For example,
    // with 16 bytes of room and mbox_len 40, at most 16 bytes are looked at, and strnlen stops
    // earlier at a zero.
    const size_t n = h.mbox_len < room ? h.mbox_len : room;
    const char* text = reinterpret_cast<const char*>(p + VEXTREL_MBOX_HEADER_BYTES);
    return std::string(text, strnlen(text, n));
}

int32_t check_header(const uint8_t* p, uint32_t words, const vextrel_mbox_header& h,
                     uint16_t expected) {
    // The error status is tested before the message type, so an error reply of any type reports
    // its text. The no-device text becomes E_VEXTREL_I2C_NO_DEVICE without being logged as an
    // error.
    if (h.status & MBOX_STATUS_ERROR) {
        const std::string text = error_text(p, words, h);
        if (text == VEXTREL_MBOX_NO_DEVICE_TEXT) return E_VEXTREL_I2C_NO_DEVICE;
        VEXTREL_ERROR("mbox_expect_response(): mbox reports error string: %s\n", text.c_str());
        return E_VEXTREL_ARM_MBOX_ERROR;
    }
    if (h.msgtype != expected) {
        VEXTREL_ERROR("mbox_expect_response(): got wrong message type 0x%x\n", h.msgtype);
        return E_VEXTREL_ARM_MBOX_ERROR;
    }
    if (!(h.status & MBOX_STATUS_ACK)) {
        VEXTREL_ERROR("mbox_expect_response(): got no acknowledge\n");
        return E_VEXTREL_ARM_MBOX_ERROR;
    }
    // A length beyond what arrived would join bytes that were never received.
    if (VEXTREL_MBOX_HEADER_BYTES + h.mbox_len > words * 8u) {
        // For example, 2 words received give 16 bytes, so header plus mbox_len must not exceed 16.
        VEXTREL_ERROR("mbox_expect_response(): mbox_len %u exceeds the %u bytes received\n",
                      h.mbox_len, words * 8u);
        return E_VEXTREL_ARM_MBOX_ERROR;
    }
    return E_VEXTREL_OK;
}

// Joins one checked packet (staged word-aligned in `p`) onto the assembly.
void join(Assembly& a, const uint8_t* p, const vextrel_mbox_header& h) {
    // The header kept at the front is the first packet's, so its mbox_len covers only that part.
    // The joined payload length reaches the caller through *size instead.
    if (a.first) {
        std::memcpy(a.bytes, p, VEXTREL_MBOX_HEADER_BYTES + h.mbox_len);
        a.pos = VEXTREL_MBOX_HEADER_BYTES + h.mbox_len;
        a.first = false;
    } else {
        std::memcpy(a.bytes + a.pos, p + VEXTREL_MBOX_HEADER_BYTES, h.mbox_len);
        a.pos += h.mbox_len;
    }
    // total counts payload only. For example, parts of 100 and 50 bytes give total 150, with pos
    // at header size plus 150.
    a.total += h.mbox_len;
}

// Reads the next packet into `stage`, retrying empty reads until `timeout_ms` have passed.
int32_t read_packet(vextrel_motherboard* mb, std::vector<uint64_t>& stage, uint32_t room,
                    uint32_t timeout_ms, uint32_t* words) {
    // The deadline is per packet, so a response of several parts can take up to one timeout_ms for
    // each part.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        *words = room;
        // *words carries the room in words into the call and the number of words read back out.
        // Zero means nothing has arrived yet.
        const int32_t s = hk_read(mb, words, stage.data());
        if (s != E_VEXTREL_OK) {
            VEXTREL_ERROR("quelt_mbox_read(): %s\n", vextrel_error_name(s));
            return s;
        }
        if (*words > 0) return E_VEXTREL_OK;
        if (Clock::now() >= deadline) {
            VEXTREL_ERROR("mbox_expect_response(): timeout\n");
            return E_VEXTREL_TIMEOUT;
        }
        // The controller is still working on the request; poll gently.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int32_t deliver(Assembly& a, void* buffer, uint32_t* size) {
    const size_t bytes = VEXTREL_MBOX_HEADER_BYTES + a.total;
    // When the parts were joined straight into buffer there is nothing to copy. With no buffer,
    // only the size is reported and the joined bytes are dropped with the local storage.
    if (buffer && a.bytes != buffer) {
        // On entry, *size is the caller's buffer size. For example, a 600-byte response does not
        // fit a 512-byte buffer.
        if (bytes > *size) {
            VEXTREL_ERROR(
                "mbox_expect_response(): response of %u bytes exceeds the buffer of "
                "%u bytes\n",
                static_cast<unsigned>(bytes), *size);
            return E_VEXTREL_ARM_MBOX_ERROR;
        }
        std::memcpy(buffer, a.bytes, bytes);
    }
    *size = a.total;
    return E_VEXTREL_OK;
}

}  // namespace

extern "C" {

int32_t mbox_expect_response(vextrel_motherboard* mb, uint16_t expected, void* buffer,
                             int32_t* parts, uint32_t* size) {
    // This applies the library's default response timeout to each packet.
    return mbox_expect_response_timeout(mb, expected, buffer, parts, size,
                                        VEXTREL_MBOX_RESPONSE_TIMEOUT_MS);
}

int32_t mbox_expect_response_timeout(vextrel_motherboard* mb, uint16_t expected, void* buffer,
                                     int32_t* parts, uint32_t* size, uint32_t timeout_ms) {
    if (!mb) return E_VEXTREL_MISSING_HANDLE;
    // parts and size are required even when no buffer is given, because they carry the part limit
    // and the result length.
    if (!parts || !size) return E_VEXTREL_WRONG_PARAMETER;
    Assembly a;
    // A buffer of 1032 bytes or more is filled in place, with capacity taken from *size. Anything
    // smaller, or a null buffer, uses the local storage.
    if (buffer && *size >= kMinCallerBytes) {
        a.bytes = static_cast<uint8_t*>(buffer);
        a.capacity = *size;
    } else {
        a.local.assign(VEXTREL_MBOX_LOCAL_WORDS * 8, 0);
        a.bytes = a.local.data();
        a.capacity = a.local.size();
    }
    // *parts caps how many packets may be read, so a value below 1 would allow none.
    if (*parts < 1) {
        VEXTREL_ERROR("mbox_expect_response() was called with an invalid timeout value: %i\n",
                      *parts);
        return E_QUELT_WRONG_PARAMETER;
    }
    // The staging area holds the capacity in whole words, rounded down.
    std::vector<uint64_t> stage(a.capacity / 8);
    for (;;) {
        // A later part brings its own header, which is not joined: leave room for it.
        const size_t free_bytes = a.capacity - a.pos;
        // A later part is staged with its header, but only its payload is joined, so the header
        // bytes are added back and the sum is rounded up. For example, 512 free bytes with an
        // 8-byte header would give (512 + 8 + 7) / 8 = 65 words.
        const uint32_t room = static_cast<uint32_t>(
            a.first ? free_bytes / 8 : (free_bytes + VEXTREL_MBOX_HEADER_BYTES + 7) / 8);
        // Later parts may ask for up to a header's worth more than the first, so the staging area
        // grows to fit.
        if (stage.size() < room) stage.resize(room);
        uint32_t words = 0;
        int32_t s = read_packet(mb, stage, room, timeout_ms, &words);
        if (s != E_VEXTREL_OK) return s;
        const auto* p = reinterpret_cast<const uint8_t*>(stage.data());
        vextrel_mbox_header h;
        mbox_header_decode(p, &h);
        debug_received(p, words, h, expected);
        if ((s = check_header(p, words, h, expected)) != E_VEXTREL_OK) return s;
        // The first part is already bounded by room, because room never exceeds the capacity. A
        // later part is checked here against the capacity left after pos.
        if (!a.first && h.mbox_len > a.capacity - a.pos) {
            VEXTREL_ERROR("mbox_expect_response(): response exceeds the buffer of %u bytes\n",
                          static_cast<unsigned>(a.capacity));
            return E_VEXTREL_ARM_MBOX_ERROR;
        }
        VEXTREL_DEBUG(VEXTREL_DEBUG_HOUSEKEEPING, "  -> seq_number %i, mbox_len %i\n", h.seq_number,
                      h.mbox_len);
        // A nonzero seq_number means more parts follow, and zero marks the last part or a
        // single-part reply.
        if (a.first && h.seq_number != 0)
            VEXTREL_DEBUG(VEXTREL_DEBUG_HOUSEKEEPING, "  -> it's a multipart message\n");
        join(a, p, h);
        if (h.seq_number == 0) return deliver(a, buffer, size);
        // Each non-final part uses one of *parts. With *parts = 3, three non-final parts take it
        // to 0 and return a timeout, so the third packet must be the last part for the call to
        // succeed.
        if (--*parts <= 0) {
            VEXTREL_ERROR("mbox_expect_response(): timeout\n");
            return E_VEXTREL_TIMEOUT;
        }
    }
}
}
