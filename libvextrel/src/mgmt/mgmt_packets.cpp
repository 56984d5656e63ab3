// Management packets: the header codec and the send side.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/log_macros.h"
#include "mgmt/mgmt_packets_internal.h"
#include "vextrel/errors.h"
#include "vextrel/housekeeping.h"
#include "vextrel/mgmt.h"

namespace {

// Little-endian: 0x1234 is stored as 34 12.
void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

uint16_t get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// The first 32 bytes of the packet as the debug line shows them (zeros past its end).
void debug_packet(const uint8_t* packet, uint32_t size, uint32_t words) {
    // Returns before any formatting when housekeeping debugging is off.
    if (!(vextrel_get_debug_mask() & VEXTREL_DEBUG_HOUSEKEEPING)) return;
    std::string bytes;
    char one[8];
    for (uint32_t i = 0; i < 32; ++i) {
        std::snprintf(one, sizeof one, "%02x ", i < size ? packet[i] : 0);
        bytes += one;
    }
    VEXTREL_DEBUG(VEXTREL_DEBUG_HOUSEKEEPING, " quelt_mbox_write( size=%x, %s\n", words,
                  bytes.c_str());
}

// One packet: header and `length` payload bytes, in whole words.
int32_t send_one(vextrel_motherboard* mb, const vextrel_mbox_header& h, const uint8_t* payload) {
    // The buffer is zero-filled, so the bytes between the end of the payload and the end of the
    // last word are sent as zeros.
    std::vector<uint64_t> words(mgmt::packet_words(h.mbox_len), 0);
    auto* bytes = reinterpret_cast<uint8_t*>(words.data());
    mbox_header_encode(&h, bytes);
    if (h.mbox_len) std::memcpy(bytes + VEXTREL_MBOX_HEADER_BYTES, payload, h.mbox_len);
    VEXTREL_DEBUG(VEXTREL_DEBUG_HOUSEKEEPING,
                  "send header %02x %02x %02x %02x %02x %02x %02x %02x\n", bytes[0], bytes[1],
                  bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7]);
    const uint8_t* d = bytes + VEXTREL_MBOX_HEADER_BYTES;  // the words are padded past five bytes
    VEXTREL_DEBUG(VEXTREL_DEBUG_HOUSEKEEPING, "send data   %02x %02x %02x %02x %02x\n",
                  h.mbox_len > 0 ? d[0] : 0, h.mbox_len > 1 ? d[1] : 0, h.mbox_len > 2 ? d[2] : 0,
                  h.mbox_len > 3 ? d[3] : 0, h.mbox_len > 4 ? d[4] : 0);
    // Header plus payload bytes are passed, not whole words; mbox_send_packet_timeout rounds up
    // and pads again.
    return mbox_send_packet(mb, bytes, VEXTREL_MBOX_HEADER_BYTES + h.mbox_len);
}

}  // namespace

namespace mgmt {

// Header plus payload, rounded up to whole 8-byte words.
uint32_t packet_words(uint32_t payload_bytes) {
    return (VEXTREL_MBOX_HEADER_BYTES + payload_bytes + 7) / 8;
}

}  // namespace mgmt

extern "C" {

// Four fields of two little-endian bytes each: msgtype in bytes 0–1, status in 2–3, seq_number in
// 4–5, and mbox_len in 6–7.
void mbox_header_encode(const vextrel_mbox_header* header, uint8_t bytes[8]) {
    put16(bytes, header->msgtype);
    put16(bytes + 2, header->status);
    put16(bytes + 4, header->seq_number);
    put16(bytes + 6, header->mbox_len);
}

void mbox_header_decode(const uint8_t bytes[8], vextrel_mbox_header* header) {
    header->msgtype = get16(bytes);
    header->status = get16(bytes + 2);
    header->seq_number = get16(bytes + 4);
    header->mbox_len = get16(bytes + 6);
}

int32_t mbox_send_packet(vextrel_motherboard* mb, const void* packet, uint32_t size) {
    // A fresh local count means each packet starts with the full retry budget.
    uint32_t retries = VEXTREL_MBOX_SEND_RETRIES;
    return mbox_send_packet_timeout(mb, packet, size, &retries);
}

int32_t mbox_send_packet_timeout(vextrel_motherboard* mb, const void* packet, uint32_t size,
                                 uint32_t* retries) {
    if (!mb) return E_VEXTREL_MISSING_HANDLE;
    if (!packet || !retries) return E_VEXTREL_WRONG_PARAMETER;
    // Rounded up to whole words: a size of 13 bytes gives 2 words.
    const uint32_t words = (size + 7) / 8;
    // hk_write takes whole words; a size that ends inside a word is padded with zeros.
    std::vector<uint64_t> aligned(words, 0);
    if (size) std::memcpy(aligned.data(), packet, size);
    debug_packet(static_cast<const uint8_t*>(packet), size, words);
    const int32_t s = hk_write(mb, words, aligned.data(), retries);
    if (s != E_VEXTREL_OK)
        VEXTREL_ERROR("failed to send data to mbox: quelt_mbox_write(): %s\n",
                      vextrel_error_name(s));
    return s;
}

// seq_number counts the full parts still to come. The first packet carries the remainder length %
// VEXTREL_MBOX_PART_BYTES, and each later packet carries one full part. With a part size P and
// length 2P+10, the packets are (seq 2, 10 bytes), (seq 1, P) and (seq 0, P). A length of 0 sends
// one header-only packet, and a length that is an exact multiple of P starts with an empty packet.
int32_t mbox_send(vextrel_motherboard* mb, uint16_t msgtype, const void* payload, uint16_t length) {
    if (!mb) return E_VEXTREL_MISSING_HANDLE;
    if (length > 0 && !payload) return E_VEXTREL_WRONG_PARAMETER;
    const auto* p = static_cast<const uint8_t*>(payload);
    vextrel_mbox_header h{msgtype, 0, static_cast<uint16_t>(length / VEXTREL_MBOX_PART_BYTES),
                          static_cast<uint16_t>(length % VEXTREL_MBOX_PART_BYTES)};
    for (;;) {
        const int32_t s = send_one(mb, h, p);
        // seq_number 0 marks the last packet. A failure stops the loop, and parts already sent
        // stay sent.
        if (s != E_VEXTREL_OK || h.seq_number == 0) return s;
        p += h.mbox_len;
        --h.seq_number;
        h.mbox_len = VEXTREL_MBOX_PART_BYTES;
    }
}
}
