// The execution pass of in-system programming: each record in order, stopping at the first
// record whose transfer or comparison fails.
#include <chrono>
#include <thread>

#include "core/log_macros.h"
#include "power/pmbus/isp_player.h"
#include "power/pmbus/isp_records.h"
#include "vextrel/errors.h"
#include "vextrel/pmbus.h"

namespace isp {

namespace {

// Both formats take the same arguments as kCompareFailed, in the order compare passes them.
constexpr const char* kLoopFailed =
    "Compare (loop) failed during update of PSU 0x%.2x (byte %i, cmd 0x%.2X, read 0x%.2x, "
    "expected 0x%.2x)\n";
constexpr const char* kModifyFailed =
    "Compare (modify) failed during update of PSU 0x%.2x (byte %i, cmd 0x%.2X, read 0x%.2x, "
    "expected 0x%.2x)\n";
// Up to 59 reads with 1 s between them, so about 58 s before a loop-mask record fails.
constexpr int kLoopReads = 59;
constexpr auto kLoopPause = std::chrono::seconds(1);
// A device that never acknowledges again must not hold the lock for ever.
constexpr int kPollAttempts = 20;

void sleep_ms(unsigned ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Reads `count` bytes and compares them with `expected` under `mask`.
int32_t read_expect(const Player& p, const Record& r, const uint8_t* expected, const uint8_t* mask,
                    uint32_t count, int pec) {
    // count must stay at 1 or 2 because got holds two bytes. A failed read has already been logged
    // by read() and maps to E_VEXTREL_INTERNAL_ERROR.
    const uint8_t dev = r.at(kAddressOffset), cmd = r.at(kCommandOffset);
    uint8_t got[2] = {0, 0};
    int32_t rc = read(p, dev, cmd, got, count, pec);
    if (rc != E_VEXTREL_OK) return E_VEXTREL_INTERNAL_ERROR;
    return compare(kCompareFailed, dev, cmd, got, expected, mask, count) ? E_VEXTREL_OK
                                                                         : E_VEXTREL_INTERNAL_ERROR;
}

// Record fields are: PEC flag, mask, expected byte. Only the last attempt is logged, because
// compare runs quietly while attempt < kLoopReads.
int32_t read_loop_mask(const Player& p, const Record& r) {
    const uint8_t dev = r.at(kAddressOffset), cmd = r.at(kCommandOffset);
    const int pec = r.at(kFieldsOffset);
    const uint8_t mask = r.at(kFieldsOffset + 1), expected = r.at(kFieldsOffset + 2);
    uint8_t got = 0;
    for (int attempt = 1; attempt <= kLoopReads; ++attempt) {
        if (attempt > 1) std::this_thread::sleep_for(kLoopPause);
        if (read(p, dev, cmd, &got, 1, pec) != E_VEXTREL_OK) return E_VEXTREL_INTERNAL_ERROR;
        if (compare(kLoopFailed, dev, cmd, &got, &expected, &mask, 1, attempt < kLoopReads))
            return E_VEXTREL_OK;
    }
    return E_VEXTREL_INTERNAL_ERROR;
}

// Read-modify-write of one byte. With old 0xA5, mask 0x0F and value 0x03, it writes (0xA5 & 0xF0)
// | 0x03 = 0xA3. It then reads the byte back and compares all eight bits.
int32_t modify_byte(const Player& p, const Record& r) {
    const uint8_t dev = r.at(kAddressOffset), cmd = r.at(kCommandOffset);
    const int pec = r.at(kFieldsOffset);
    const uint8_t mask = r.at(kFieldsOffset + 1), value = r.at(kFieldsOffset + 2);
    uint8_t old = 0, back = 0;
    if (read(p, dev, cmd, &old, 1, pec) != E_VEXTREL_OK) return E_VEXTREL_INTERNAL_ERROR;
    const auto wanted = static_cast<uint8_t>((old & ~mask) | (value & mask));
    if (write(p, dev, cmd, &wanted, 1, pec) != E_VEXTREL_OK) return E_VEXTREL_INTERNAL_ERROR;
    if (read(p, dev, cmd, &back, 1, pec) != E_VEXTREL_OK) return E_VEXTREL_INTERNAL_ERROR;
    return compare(kModifyFailed, dev, cmd, &back, &wanted, nullptr, 1) ? E_VEXTREL_OK
                                                                        : E_VEXTREL_INTERNAL_ERROR;
}

// Waits, then tries the device until it acknowledges a read of the record's command.
int32_t poll_until_ack(const Player& p, const Record& r) {
    // The record's word after the header is the wait in ms. It is slept before every attempt, the
    // first included.
    const uint8_t dev = r.at(kAddressOffset), cmd = r.at(kCommandOffset);
    const pmbus::Target t = p.target(dev);
    int32_t rc = E_VEXTREL_OK;
    for (int attempt = 0; attempt < kPollAttempts; ++attempt) {
        sleep_ms(r.word(kFieldsOffset));
        uint8_t ignored = 0;
        // This calls pmbus_read directly rather than read(), so failed attempts stay silent; only
        // the last error is logged below.
        rc = pmbus_read(t.mb, t.partial, t.bridge, t.use_bridge, dev, cmd, &ignored, 1, 0);
        if (rc == E_VEXTREL_OK) return rc;
    }
    VEXTREL_ERROR("Failed to read from PSU 0x%.2X: %s\n", dev, vextrel_error_name(rc));
    return E_VEXTREL_INTERNAL_ERROR;
}

int32_t write_fields(const Player& p, const Record& r, uint32_t offset, uint32_t count, int pec) {
    // Always copies two bytes, and count decides how many are sent. at() returns 0 past the
    // record's end.
    const uint8_t data[2] = {r.at(offset), r.at(offset + 1)};
    return write(p, r.at(kAddressOffset), r.at(kCommandOffset), data, count, pec) == E_VEXTREL_OK
               ? E_VEXTREL_OK
               : E_VEXTREL_INTERNAL_ERROR;
}

void event(const Record& r) {
    // Scratch buffer handed to event_name together with its size; the event code is the record's
    // first word after the header.
    char unknown[32];
    VEXTREL_INFO(" LT PMBUS Module INSYSTEM Update Event : %s\n",
                 event_name(r.word(kAddressOffset), unknown, sizeof unknown));
}

// Returns a transfer's status to stop the pass. An unknown type only increments errors and lets
// the pass go on.
int32_t run(Player& p, const Record& r, int& errors) {
    const uint8_t* fields = r.bytes + kFieldsOffset;
    switch (r.type) {
        case kWriteByte:
            // The first field is the PEC flag and the byte after it is the data.
            return write_fields(p, r, kFieldsOffset + 1, 1, r.at(kFieldsOffset));
        case kWriteByteNopec:
            return write_fields(p, r, kFieldsOffset, 1, 0);
        case kWriteWordNopec:
            return write_fields(p, r, kFieldsOffset, 2, 0);
        case kReadByteExpect:
            // fields[0] is the PEC flag and the expected bytes follow it.
            return read_expect(p, r, fields + 1, nullptr, 1, fields[0]);
        case kReadWordExpect:
            return read_expect(p, r, fields + 1, nullptr, 2, fields[0]);
        case kReadWordExpectMaskNopec:
            // Expected word in fields[0..1], mask in fields[2..3], with PEC off.
            return read_expect(p, r, fields, fields + 2, 2, 0);
        case kReadByteLoopMask:
            return read_loop_mask(p, r);
        case kPollUntilAckNopec:
            return poll_until_ack(p, r);
        case kDelayMs:
            sleep_ms(r.word(kFieldsOffset));
            return E_VEXTREL_OK;
        case kNvmData:
            return keep_nvm_block(p, r, errors);
        case kWriteEeData:
            return write_nvm_block(p, r);
        case kReadAndVerifyEeData:
            return verify_nvm_block(p, r);
        case kModifyByte:
            return modify_byte(p, r);
        case kEvent:
            event(r);
            return E_VEXTREL_OK;
        case kVariableMetaData:
            return E_VEXTREL_OK;
        default:
            VEXTREL_ERROR("Unhandled RECORD Type: 0x%.4X (length %i)\n", r.type, r.length);
            ++errors;
            // Returning OK keeps the pass going, and the counted error makes execute_records fail
            // at the end.
            return E_VEXTREL_OK;
    }
}

void announce(const Record& r, int index, int total) {
    const Access access = access_of(r.type);
    if (access == Access::none) {
        VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "  Processing Record (%i/%i) %s\n", index, total,
                      padded_name(r.type));
        return;
    }
    const char* format = access == Access::write
                             ? "  Processing Record (%i/%i) %s : write to slave  : 0x%.2X, cmd : "
                               "0x%.2X, byte : %i\n"
                             : "  Processing Record (%i/%i) %s : read from slave : 0x%.2X, cmd : "
                               "0x%.2X, byte : %i\n";
    // Record numbers are 1-based, as passed by execute_records.
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, format, index, total, padded_name(r.type),
                  r.at(kAddressOffset), r.at(kCommandOffset), access_bytes(r));
}

}  // namespace

// Stops at the first record whose run returns a failure and returns that status. Counted errors
// fail the pass only after all records have run.
int32_t execute_records(Player& p, const std::vector<Record>& records) {
    VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, " LT PMBUS Module INSYSTEM Update : Executing Records\n");
    int errors = 0;
    const int total = static_cast<int>(records.size());
    for (int i = 0; i < total; ++i) {
        announce(records[i], i + 1, total);
        int32_t rc = run(p, records[i], errors);
        if (rc != E_VEXTREL_OK) return rc;
    }
    return errors ? E_VEXTREL_INTERNAL_ERROR : E_VEXTREL_OK;
}

}  // namespace isp
