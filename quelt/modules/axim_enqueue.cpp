// AXI master client: the AXI rule checks of a request and its words in the write buffer.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/write_internal.h"
#include "modules/axim_internal.h"
#include "modules/client_log.h"
#include "quelt/domain.h"
#include "quelt/msg.h"
#include "quelt/status.h"

namespace {
// Page size used only to spot a burst that crosses a 4 KiB boundary; such a crossing is logged,
// never refused.
constexpr uint64_t kPage = 4096;
// A request is refused unless it starts below this bound and ends at or below it.
constexpr uint64_t kAddressSpace = uint64_t{1} << 32;  // the command word carries 32 bits
// Checked against prefix plus size, the value command_word puts in bits 32-55, so the field can
// never reach the burst type in bits 56 and up.
constexpr uint64_t kMaxField = 0xFFFFFF;               // size plus prefix, 24 bits

// Burst length in beats and its limits for the burst type.
quelt_status check_beats(const quelt_axim* h, const quelt_axi_request* r, uint16_t axsize,
                         uint32_t prefix, uint32_t suffix, const char* caller) {
    // Beat size in bytes is 2 to the power AxSIZE; for example AxSIZE 3 gives 8-byte beats.
    const uint64_t beat = uint64_t{1} << axsize;
    // Safe from wrap-around only because check_request runs check_extent first, which refuses a
    // size of 0.
    const uint64_t last = r->byte_address + r->size - 1;
    // Counts the beat slots touched from the first byte to the last. For example, address 0x1006,
    // size 4 and 8-byte beats give last 0x1009, and 0x1009/8 + 1 - 0x1006/8 = 0x202 - 0x200 = 2
    // beats.
    const uint64_t beats = last / beat + 1 - r->byte_address / beat;
    if (r->burst_type == AXI4_BURST_WRAP) {
        // The module's data width in bits sits in bits 32-47 of its first identify word; a
        // wrapping burst needs beats of that full width.
        const uint64_t data_width = (h->module->info[0] >> 32) & 0xFFFF;
        if (data_width != beat * 8) {
            QLOG_ERROR_AS(caller, "Wrapping bursts not supported for subwords\n");
            return E_AXI_WRONG_PARAM;
        }
        // A valid wrapping burst returns here, so the 256-beat limit and the page-crossing warning
        // apply only to the other burst types.
        if (beats != 2 && beats != 4 && beats != 8 && beats != 16) {
            QLOG_ERROR_AS(caller, "Burst length of %d beats not allowed for wrapping bursts\n",
                          static_cast<int>(beats));
            return E_AXI_WRONG_PARAM;
        }
        return E_QUELT_OK;
    }
    if (beats > 256) {
        QLOG_ERROR_AS(caller, "Burst length of %d beats exceeds AXI capabilities\n",
                      static_cast<int>(beats));
        return E_AXI_WRONG_PARAM;
    }
    // Only a warning, printed only when the AXI debug flag is set; the request still passes.
    if (r->byte_address / kPage != last / kPage)
        QLOG_WARNING_AT_AS(QUELT_DEBUG_AXI, caller,
                           "Burst length %d byte + %d byte prefix/suffix starting at 0x%08llX "
                           "passes 4kByte boundary \n",
                           static_cast<int>(r->size), static_cast<int>(prefix + suffix),
                           static_cast<unsigned long long>(r->byte_address));
    return E_QUELT_OK;
}

// Bounds that the wire format and the read answer buffer set.
quelt_status check_extent(const quelt_axim* h, uint8_t cmd, const quelt_axi_request* r,
                          uint16_t axsize, uint32_t prefix, uint32_t suffix, const char* caller) {
    // Every later bound, and the beat count in check_beats, relies on a size of at least 1.
    if (r->size == 0 || r->data == nullptr) {
        QLOG_ERROR_AS(caller, "Transfer of %u bytes without data not allowed\n", r->size);
        return E_AXI_WRONG_PARAM;
    }
    // The end test is written as a subtraction so it cannot overflow. For example, address
    // 0xFFFFFFF8 allows at most 8 bytes, and a size of 9 is refused.
    if (r->byte_address >= kAddressSpace || r->size > kAddressSpace - r->byte_address ||
        uint64_t{prefix} + r->size > kMaxField) {
        QLOG_ERROR_AS(caller, "Transfer of %u bytes at 0x%llX exceeds the 32-bit address range\n",
                      r->size, static_cast<unsigned long long>(r->byte_address));
        return E_AXI_WRONG_PARAM;
    }
    // max_axsize comes from the data width read at axim_open; AxSIZE comes from the control set
    // read for that direction.
    if (axsize > h->max_axsize) {
        QLOG_ERROR_AS(caller, "AxSIZE=%d exceeds the data width of the module (maximum %d)\n",
                      axsize, h->max_axsize);
        return E_AXI_WRONG_PARAM;
    }
    // lanes_of makes prefix plus size plus suffix a multiple of 8, so this division is exact. For
    // example, address 0x1006 and size 4 give prefix 6 and suffix 6, so 16 bytes make 2 words.
    const uint64_t words = (uint64_t{prefix} + r->size + suffix) / 8;
    // One word is left free: a read answer puts its header in word 0 of the AXIM_READ_MAX_WORDS
    // buffer, and a write message spends one payload word on the command word.
    const uint64_t cap = cmd == AXIM_CMD_READ ? AXIM_READ_MAX_WORDS - 1 : QUELT_MAX_PAYLOAD - 1;
    if (words > cap) {
        QLOG_ERROR_AS(caller, "Transfer of %llu words exceeds the limit of %llu words\n",
                      static_cast<unsigned long long>(words), static_cast<unsigned long long>(cap));
        return E_AXI_WRONG_PARAM;
    }
    return E_QUELT_OK;
}

// Enqueues payload words with no header of their own. `failure` is a full format that takes the
// operation name and the status code.
quelt_status enqueue_words(quelt_axim* h, const quelt_msg* words, uint32_t count,
                           const char* failure) {
    quelt_status s =
        quelt_write_enqueue_payload(h->module->domain, words, static_cast<uint16_t>(count));
    if (s == E_QUELT_OK) return s;
    QUELT_SAY(QUELT_LEVEL_ERROR, failure, "axim_enqueue_payload", s);
    return E_AXI_QUELT_ERR;
}

// Number of data words of a transfer, and the words themselves: the bytes at their byte lanes
// from `prefix` on, unused lanes zero.
// Byte address, size plus prefix, burst type.
quelt_msg command_word(const quelt_axi_request* r, uint32_t prefix) {
    // Packs the low 32 address bits, then prefix plus size from bit 32, then the burst type from
    // bit 56. For example, address 0x1006, size 4 and prefix 6 put 10 into the field.
    const uint64_t field = prefix + uint64_t{r->size};
    return (r->byte_address & 0xFFFFFFFFu) | (field << 32) | (uint64_t{r->burst_type} << 56);
}
// Rounds prefix plus size up to whole words; for example, prefix 6 and size 4 give 2 words. The
// suffix lanes fall inside the last rounded word.
uint32_t data_words(uint32_t size, uint32_t prefix) {
    return static_cast<uint32_t>((uint64_t{prefix} + size + 7) / 8);
}
// Needs a size of at least 1, so that n is at least 1. Zeroing the first and last words before the
// copy keeps the unused lanes zero. The memcpy fully overwrites the middle words, and when n is 1
// both stores hit the same word.
void encode_lanes(const uint8_t* data, uint32_t size, uint32_t prefix, quelt_msg* out) {
    const uint32_t n = data_words(size, prefix);
    out[0] = 0;
    out[n - 1] = 0;
    std::memcpy(reinterpret_cast<uint8_t*>(out) + prefix, data, size);  // little-endian host
}
}  // namespace

namespace quelt::axim {
// The checks run in a fixed order: clock, then extent (which guarantees a nonzero size), then
// beats, then burst type. prefix and suffix are written by lanes_of before any check, so they hold
// values even when the request is refused.
quelt_status check_request(const quelt_axim* h, uint8_t cmd, const quelt_axi_request* r,
                           uint32_t* prefix, uint32_t* suffix, const char* caller) {
    if (!check_clock(h->module, caller)) return E_AXI_CLKRESET_ERR;
    QLOG_INFO_AS(QUELT_DEBUG_AXI, caller,
                 " %s (byte_address=0x%llX, burst_type=%d, burst_length=%d) \n",
                 axim_command_name(cmd), static_cast<unsigned long long>(r->byte_address),
                 r->burst_type, static_cast<int>(r->size));
    lanes_of(r, prefix, suffix);
    // Only AXIM_CMD_READ uses the read control set; both write commands take AxSIZE from the write
    // control set.
    const quelt_axi_ctrl* ctrl = cmd == AXIM_CMD_READ ? h->read_ctrl : h->write_ctrl;
    if (quelt_status s = check_extent(h, cmd, r, ctrl->AxSIZE, *prefix, *suffix, caller);
        s != E_QUELT_OK)
        return s;
    if (quelt_status s = check_beats(h, r, ctrl->AxSIZE, *prefix, *suffix, caller); s != E_QUELT_OK)
        return s;
    if (r->burst_type > AXI4_BURST_WRAP) {
        QLOG_ERROR_AS(caller,
                      "Wrong burst type parameter (valid values are AXI_BURST_FIXED, "
                      "AXI4_BURST_INCR and AXI4_BURST_WRAP)\n");
        return E_AXI_WRONG_PARAM;
    }
    return E_QUELT_OK;
}

// A read message carries only the command word. A write message also counts its data words; for
// example, prefix 6, size 4 and suffix 6 give 16/8 + 1 = 3. Those data words must still be
// enqueued after this call, for example by axim_enqueue_payload.
quelt_status put_command(quelt_axim* h, uint8_t cmd, const quelt_axi_request* r, uint32_t prefix,
                         uint32_t suffix, const char* caller) {
    const uint64_t field = prefix + uint64_t{r->size};
    const uint16_t length =
        cmd == AXIM_CMD_READ ? 1 : static_cast<uint16_t>((field + suffix) / 8 + 1);
    const quelt_msg command = command_word(r, prefix);
    quelt_domain* d = h->module->domain;
    quelt_status s = quelt_write_enqueue_header(d, h->module->address,
                                                quelt_header_create(cmd, r->id, length, 0));
    // The command word is enqueued only once its header has gone into the write buffer.
    if (s == E_QUELT_OK) s = quelt_write_enqueue_payload(d, &command, 1);
    if (s == E_QUELT_OK) return s;
    QLOG_ERROR_AS(caller, "Failed to send QUELT message. Error code %d\n", s);
    return E_AXI_QUELT_ERR;
}

// The whole read message is the header with length 1 and the command word, handed over as a single
// piece.
quelt_status put_read(quelt_axim* h, const quelt_axi_request* r, uint32_t prefix,
                      const char* caller) {
    const quelt_msg command = command_word(r, prefix);
    const quelt::Piece piece{&command, sizeof(command)};
    const quelt_msg header = quelt_header_create(AXIM_CMD_READ, r->id, 1, 0);
    quelt_status s =
        quelt::write_pieces(h->module->domain, h->module->address, header, &piece, 1, false);
    if (s == E_QUELT_OK) return s;
    QLOG_ERROR_AS(caller, "Failed to send QUELT message. Error code %d\n", s);
    return E_AXI_QUELT_ERR;
}

// Header length is the data words plus the command word; for example, prefix 6 and size 4 give n =
// 2 and a length of 3. The piece of `prefix` bytes with no source fills the lanes before the first
// data byte.
quelt_status put_write(quelt_axim* h, uint8_t cmd, const quelt_axi_request* r, uint32_t prefix,
                       const char* caller) {
    const uint32_t n = data_words(r->size, prefix);
    const quelt_msg command = command_word(r, prefix);
    const quelt::Piece pieces[3] = {
        {&command, sizeof(command)}, {nullptr, prefix}, {r->data, r->size}};
    const quelt_msg header = quelt_header_create(cmd, r->id, static_cast<uint16_t>(n + 1), 0);
    // Left in the write buffer: the batch goes out with one commit at its end.
    quelt_status s =
        quelt::write_pieces(h->module->domain, h->module->address, header, pieces, 3, false);
    if (s == E_QUELT_OK) return s;
    QLOG_ERROR_AS(caller, "Failed to send QUELT message. Error code %d\n", s);
    return E_AXI_QUELT_ERR;
}
}  // namespace quelt::axim

extern "C" {

// Entry point for callers that send the header and the data separately. The prefix and suffix it
// returns are the ones to pass to axim_enqueue_payload.
quelt_status axim_enqueue_command(quelt_axim* h, uint8_t cmd, const quelt_axi_request* r,
                                  uint32_t* prefix, uint32_t* suffix) {
    if (h == nullptr) return E_QUELT_MODULE_INVALID;
    if (r == nullptr || prefix == nullptr || suffix == nullptr) return E_AXI_WRONG_PARAM;
    quelt_status s = quelt::axim::check_request(h, cmd, r, prefix, suffix, __func__);
    if (s != E_QUELT_OK) return s;
    return quelt::axim::put_command(h, cmd, r, *prefix, *suffix, __func__);
}

quelt_status axim_enqueue_payload(quelt_axim* h, const uint8_t* data, uint32_t size,
                                  uint32_t prefix, uint32_t suffix) {
    if (h == nullptr) return E_QUELT_MODULE_INVALID;
    // A prefix or suffix counts byte lanes inside one 8-byte word, so neither can exceed 7.
    if (size == 0 || data == nullptr || prefix > 7 || suffix > 7) return E_AXI_WRONG_PARAM;
    const uint32_t n = data_words(size, prefix);
    if (n > QUELT_MAX_PAYLOAD) return E_AXI_WRONG_PARAM;
    std::vector<quelt_msg> words(n);
    encode_lanes(data, size, prefix, words.data());
    // A transfer inside one word is that one word: its first and last partial words coincide.
    const uint32_t first = prefix != 0 || n == 1 ? 1 : 0;
    // A partial trailing word is split off only if words remain after the first. For example,
    // prefix 6 and size 20 give n = 4, first 1, last 1 (26 % 8 = 2) and middle 2; prefix 0 and
    // size 16 give only 2 middle words.
    const uint32_t last = n > first && (prefix + size) % 8 != 0 ? 1 : 0;
    const uint32_t middle = n - first - last;
    // The parts go out in order first, middle, last; the function returns at the first part that
    // fails.
    if (first && enqueue_words(h, words.data(), 1,
                               "ERROR   : %s(): Failed to send QUELT message. Error code %d\n"))
        return E_AXI_QUELT_ERR;
    if (middle &&
        enqueue_words(h, words.data() + first, middle,
                      "ERROR   : %s(): Failed to send QUELT message (2). Error code %d\n"))
        return E_AXI_QUELT_ERR;
    if (last && enqueue_words(h, words.data() + n - 1, 1,
                              "ERROR   : %s(): Failed to send QUELT message (3). Error code %d\n"))
        return E_AXI_QUELT_ERR;
    return E_QUELT_OK;
}
}
