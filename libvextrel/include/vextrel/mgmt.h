/* Packets of the management controller of a motherboard: the request/response protocol carried
 * by the housekeeping channel (hk_write / hk_read).
 *
 * A packet is an 8-byte header of four little-endian 16-bit fields (msgtype, status, seq_number,
 * mbox_len) followed by mbox_len payload bytes, sent as whole 64-bit words. An exchange is
 * mbox_send followed by mbox_expect_response with the same message type on the same
 * motherboard; the caller holds the system resource lock (vextrel_lock) around the pair, and one
 * exchange runs at a time per motherboard. Caller's thread. */
#ifndef VEXTREL_MGMT_H
#define VEXTREL_MGMT_H

#include <stdint.h>

#include "vextrel/handle.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

enum {
    MBOX_MSGTYPE_ECHO = 1,
    MBOX_MSGTYPE_FW_REVISION = 5,
    MBOX_MSGTYPE_P3V3_OFF = 8,
    MBOX_MSGTYPE_P3V3_ON = 9,
    MBOX_MSGTYPE_P3V3_AUX_OFF = 10,
    MBOX_MSGTYPE_P3V3_AUX_ON = 11,
    MBOX_MSGTYPE_IDPROM_READ = 19,
    MBOX_MSGTYPE_IDPROM_WRITE = 20,
    MBOX_MSGTYPE_I2C_READ = 23,
    MBOX_MSGTYPE_I2C_WRITE = 24,
    MBOX_MSGTYPE_SCAN = 32,
    MBOX_MSGTYPE_P12V_OFF = 41,
    MBOX_MSGTYPE_P12V_ON = 42,
    MBOX_MSGTYPE_TEMP_MONITOR = 43,
    MBOX_MSGTYPE_SCAN_V2 = 44
};

/* Status bits of a response. */
#define MBOX_STATUS_ACK 0x4000u
#define MBOX_STATUS_ERROR 0x8000u

#define VEXTREL_MBOX_HEADER_BYTES 8u
/* Payload bytes per packet of a multi-part message. */
#define VEXTREL_MBOX_PART_BYTES 1024u
/* Busy answers of the mailbox tolerated by mbox_send_packet. */
#define VEXTREL_MBOX_SEND_RETRIES 1000u
/* Assembly buffer used when the caller's buffer is absent or smaller than its byte size. */
#define VEXTREL_MBOX_LOCAL_WORDS 1032u
/* The error text that marks an absent I2C device. */
#define VEXTREL_MBOX_NO_DEVICE_TEXT "E_I2C_NO_DEVICE"
/* How long mbox_expect_response waits for the next packet while reads come back empty. */
#define VEXTREL_MBOX_RESPONSE_TIMEOUT_MS 10000u
/* Empty reads tolerated by the flush and the firmware revision read (1 ms apart). */
#define VEXTREL_MBOX_EMPTY_READS 1000
/* Packets the flush reads at most while it waits for its echo. */
#define VEXTREL_MBOX_FLUSH_MAX_PACKETS 1000u
/* Words read per attempt by the flush and the firmware revision read. */
#define VEXTREL_MBOX_OPEN_READ_WORDS 1024u
/* Longest firmware revision text kept. */
#define VEXTREL_ARM_FW_REV_MAX 128u

typedef struct vextrel_mbox_header {
    uint16_t msgtype;
    uint16_t status;
    uint16_t seq_number;
    uint16_t mbox_len;
} vextrel_mbox_header;

/* Header <-> its 8 bytes. Pure; any thread. */
void mbox_header_encode(const vextrel_mbox_header* header, uint8_t bytes[8]);
void mbox_header_decode(const uint8_t bytes[8], vextrel_mbox_header* header);

/* Sends (size + 7) / 8 words of `packet` with hk_write and a busy-retry budget of 1,000. */
int32_t mbox_send_packet(vextrel_motherboard* mb, const void* packet, uint32_t size);
/* The same with the caller's budget, decremented in place for every busy answer. */
int32_t mbox_send_packet_timeout(vextrel_motherboard* mb, const void* packet, uint32_t size,
                                 uint32_t* retries);

/* Sends a request of `msgtype` with `length` payload bytes (`payload` may be null when the
 * length is 0). A payload of 1,024 bytes or more goes as a multi-part message: the first packet
 * carries length % 1,024 bytes with seq_number length / 1,024, every further packet 1,024 bytes
 * with seq_number counting down to 0. */
int32_t mbox_send(vextrel_motherboard* mb, uint16_t msgtype, const void* payload, uint16_t length);

/* Reads and checks the response to a request of `expected`, reassembling a multi-part response.
 * On entry *size is the capacity of `buffer` in bytes (buffer may be null); *parts is the number
 * of packets allowed (at least 1), decremented for every non-final part. On success the buffer
 * holds the first packet's header followed by the whole payload and *size is the payload length.
 * Statuses: E_VEXTREL_I2C_NO_DEVICE for the error text "E_I2C_NO_DEVICE" (no message);
 * E_VEXTREL_ARM_MBOX_ERROR for another error text, a wrong type, a missing acknowledge, a
 * mbox_len beyond the bytes received or a response that does not fit the buffer;
 * E_VEXTREL_TIMEOUT when the parts run out or no packet arrives within
 * VEXTREL_MBOX_RESPONSE_TIMEOUT_MS; E_QUELT_WRONG_PARAMETER for *parts below 1; failures of
 * hk_read unchanged. */
int32_t mbox_expect_response(vextrel_motherboard* mb, uint16_t expected, void* buffer,
                             int32_t* parts, uint32_t* size);
/* The same with the wait for a packet bounded by `timeout_ms` instead. */
int32_t mbox_expect_response_timeout(vextrel_motherboard* mb, uint16_t expected, void* buffer,
                                     int32_t* parts, uint32_t* size, uint32_t timeout_ms);

/* One whole exchange under the system resource lock of mb's handle (mb->system): vextrel_lock,
 * mbox_send, mbox_expect_response (arguments as there), vextrel_unlock. Returns the first
 * failure; when the exchange succeeded but the release failed, the release's status (the hold
 * then stays at depth 1, as vextrel_unlock leaves it). */
int32_t mbox_exchange(vextrel_motherboard* mb, uint16_t msgtype, const void* payload,
                      uint16_t length, void* buffer, int32_t* parts, uint32_t* size);

/* Removes stale packets: sends an echo with a random token (rand(), seeded by the open) and reads
 * until the echo comes back, discarding everything before it. E_QUELT_TIMEOUT after 1,000 empty
 * reads in a row, or when VEXTREL_MBOX_FLUSH_MAX_PACKETS packets came without the echo among
 * them. */
int32_t flush_mbox(vextrel_motherboard* mb);

/* Asks the management controller for its firmware revision and stores the text (at most 128
 * characters) in mb->arm_fw_rev, replacing an earlier one. E_QUELT_TIMEOUT after 1,000 empty
 * reads; E_VEXTREL_ARM_MBOX_ERROR, with mb->arm_fw_rev unchanged, when the answer is not an
 * acknowledged packet of type 5. */
int32_t read_arm_fw_revision(vextrel_motherboard* mb);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
