// Register-interface client: reads and writes of register runs.
#include "quelt/regif.h"

#include "core/answers.h"
#include "core/write_internal.h"
#include "modules/client_log.h"
#include "modules/module_checks.h"
#include "quelt/msg.h"
#include "quelt/status.h"

namespace {
// Data words of one read answer: the decoded-message entry less its header.
constexpr uint32_t max_read_words = QUELT_DECODED_ENTRY_WORDS - 1;
// Registers of one write: the payload less the addressing word, one register per data word at
// most.
constexpr uint32_t max_write_range = 0xFFFF - 2;

// Rejects an empty run before looking at the width, and accepts only the four register sizes.
// `caller` is the public function's name, so the log line reads as if that function wrote it.
quelt_status check_run(uint16_t reg_range, uint32_t width, const char* caller) {
    if (reg_range == 0) {
        QLOG_ERROR_AS(caller, "reg_range (%d) must be value greater than zero\n", reg_range);
        return E_QUELT_WRONG_PARAMETER;
    }
    if (width != 8 && width != 16 && width != 32 && width != 64) {
        QLOG_ERROR_AS(caller, "register width (%d) must be 8, 16, 32 or 64\n", width);
        return E_QUELT_WRONG_PARAMETER;
    }
    return E_QUELT_OK;
}

// Widens to 32 bits before multiplying, so the largest run (65535 registers of 64 bits, 524280
// bytes) cannot overflow. Example: 3 registers of 16 bits give 48 / 8 = 6 bytes.
uint32_t run_bytes(uint16_t reg_range, uint32_t width) {
    return uint32_t{reg_range} * width / 8;
}

// Rounds up to whole 64-bit words: 6 bytes give 1 word, 9 bytes give 2, 0 bytes give 0.
uint32_t data_words(uint32_t bytes) {
    return (bytes + 7) / 8;
}

// Puts the register address in bits 0–15 and the run length in bits 16–31. Example: addr 0x10 with
// range 3 gives 0x30010.
uint64_t addressing_word(uint16_t addr, uint16_t reg_range) {
    return uint64_t{addr} | (uint64_t{reg_range} << 16);
}

// Sends one request whose single answer the caller reads next: the answer is announced first,
// so one that comes after an earlier reader of the module gave up is never taken for it.
quelt_status send_request(quelt_module* m, quelt_msg header, const quelt::Piece* pieces,
                          size_t count) {
    quelt::expect_answers(m->domain, m->address, 1);
    quelt_status s = quelt::write_message(m->domain, m->address, header, pieces, count);
    // A failed write brings no answer, so the announcement is withdrawn and the module's count of
    // expected answers stays matched to what will arrive.
    if (s != E_QUELT_OK) quelt::forget_answers(m->domain, m->address, 1);
    return s;
}

// Takes the one announced answer into a two-word buffer. A valid acknowledgement has no payload
// and carries the write-with-ack command. Every check logs under quelt_regif_write, which is this
// helper's only user here.
quelt_status await_ack(quelt_module* m, uint32_t timeout_ms) {
    static const char* const caller = "quelt_regif_write";
    quelt_msg answer[2] = {};
    quelt_status s = quelt::read_expected(m->domain, m->address, answer, 2, timeout_ms);
    if (s != E_QUELT_OK) {
        QLOG_WARNING_AT_AS(QUELT_DEBUG_REGIF, caller,
                           "quelt_read (receiving ACK) failed with code %d\n", s);
        return s;
    }
    // The length is checked before the command, so a long answer is reported as a wrong length
    // even when its command is right.
    if (quelt_header_get_length(answer) != 0) {
        QLOG_ERROR_AS(caller, "wrong length of ack response\n");
        return E_QUELT_MSG_INVALID;
    }
    if (quelt_header_get_cmd(answer) != QUELT_CMD_WRITE_ACK) {
        QLOG_WARNING_AT_AS(QUELT_DEBUG_REGIF, caller, "no ACK received!\n");
        return E_QUELT_MSG_INVALID;
    }
    QLOG_INFO_AS(QUELT_DEBUG_REGIF, caller, "ACK received\n");
    return E_QUELT_OK;
}
}  // namespace

extern "C" {

quelt_status quelt_regif_read(quelt_module* m, uint16_t addr, uint16_t reg_range, void* data,
                              uint32_t width, uint32_t timeout_ms) {
    // The run and the buffer are checked before the size and the handle, so a bad run is reported
    // even when the handle is also bad.
    if (quelt_status s = check_run(reg_range, width, __func__); s != E_QUELT_OK) return s;
    if (quelt_status s = quelt::check_pointer(data, "data", __func__); s != E_QUELT_OK) return s;
    const uint32_t bytes = run_bytes(reg_range, width);
    // Example: 64-bit registers take one word each, so reg_range may be at most max_read_words.
    // Eight 8-bit registers share a single word.
    if (data_words(bytes) > max_read_words) {
        QLOG_ERROR("reg_range (%d) exceeds max allowed payload (%d)\n", reg_range, max_read_words);
        return E_QUELT_WRONG_PARAMETER;
    }
    if (quelt_status s = quelt::check_handle(m, __func__); s != E_QUELT_OK) return s;
    QLOG_INFO(QUELT_DEBUG_REGIF,
              "to read %d bytes from addr %d (quelt module address %s): called ...\n", bytes, addr,
              quelt_addr_to_string(m->address));
    const quelt_msg addressing = addressing_word(addr, reg_range);
    const quelt::Piece request{&addressing, sizeof(addressing)};
    // The header's payload length of 1 covers only the addressing word. The register data comes
    // back in the answer.
    quelt_status s = send_request(m, quelt_header_create(QUELT_CMD_READ, 0, 1, 0), &request, 1);
    if (s != E_QUELT_OK) {
        QLOG_ERROR("quelt_write (read cmd) failed with code %d\n", s);
        return s;
    }
    QLOG_INFO(QUELT_DEBUG_REGIF, "quelt_write -> ok\n");
    // Straight into the caller's buffer: a longer answer is cut, a shorter one leaves zero bytes
    // behind it.
    quelt_msg header = 0;
    s = quelt::read_expected_payload(m->domain, m->address, &header, data, bytes, timeout_ms);
    if (s != E_QUELT_OK) {
        QLOG_ERROR("quelt_read (data) failed with code %d\n", s);
        return s;
    }
    // The read hook runs only after a successful read, so it sees the filled buffer and the
    // request as the caller gave it.
    if (m->observer && m->observer->read_hook)
        m->observer->read_hook(m, addr, reg_range, data, width, timeout_ms, m->observer->read_user);
    QLOG_INFO(QUELT_DEBUG_REGIF, "... finished with E_QUELT_OK\n");
    return E_QUELT_OK;
}

quelt_status quelt_regif_write(quelt_module* m, uint16_t addr, uint16_t reg_range, const void* data,
                               uint32_t width, bool ack, uint32_t timeout_ms) {
    QLOG_INFO(QUELT_DEBUG_REGIF, "called ...\n");
    // The write hook runs before any parameter check, so it also sees writes that are rejected
    // next. That is why `m` is tested for null here rather than left to check_handle.
    if (m && m->observer && m->observer->write_hook)
        m->observer->write_hook(m, addr, reg_range, const_cast<void*>(data), width, timeout_ms,
                                m->observer->write_user);
    if (quelt_status s = check_run(reg_range, width, __func__); s != E_QUELT_OK) return s;
    if (quelt_status s = quelt::check_pointer(data, "data", __func__); s != E_QUELT_OK) return s;
    if (quelt_status s = quelt::check_handle(m, __func__); s != E_QUELT_OK) return s;
    // The limit counts registers, not bytes: with 64-bit registers each takes one data word, and
    // the addressing word must still fit the 16-bit payload length.
    if (reg_range > max_write_range) {
        QLOG_ERROR("reg_range (%d) exceeds max allowed payload (%d)\n", reg_range, 0xFFFF);
        return E_QUELT_MSG_TOO_LONG;
    }
    const uint32_t bytes = run_bytes(reg_range, width);
    // Data words plus the addressing word. Example: 5 registers of 32 bits are 20 bytes, so 3
    // words plus 1 gives 4. At the limit, 65533 words of 64 bits plus 1 gives 65534, which still
    // fits the 16-bit cast.
    const uint16_t payload = static_cast<uint16_t>(data_words(bytes) + 1);
    const quelt_msg addressing = addressing_word(addr, reg_range);
    // The data piece is exactly `bytes` long, while the header length counts it rounded up to
    // whole words.
    const quelt::Piece pieces[2] = {{&addressing, sizeof(addressing)}, {data, bytes}};
    const quelt_msg header =
        quelt_header_create(ack ? QUELT_CMD_WRITE_ACK : QUELT_CMD_WRITE, 0, payload, 0);
    // Only an acknowledged write announces an answer. Announcing one for a plain write would leave
    // an expected answer that never comes.
    quelt_status s = ack ? send_request(m, header, pieces, 2)
                         : quelt::write_message(m->domain, m->address, header, pieces, 2);
    if (s != E_QUELT_OK) {
        QLOG_ERROR("quelt_write (write cmd) failed with code %d\n", s);
        return s;
    }
    // The acknowledgement is awaited with the same timeout the caller gave for the whole write.
    if (ack && (s = await_ack(m, timeout_ms)) != E_QUELT_OK) return s;
    QLOG_INFO(QUELT_DEBUG_REGIF, "... finished with E_QUELT_OK\n");
    return E_QUELT_OK;
}
}
