// Record types of in-system-programming files.
#include "power/pmbus/isp_records.h"

#include <cstdio>

namespace isp {

namespace {

// The table is indexed directly by type number, so each name sits at its type's value; for
// example, kNames[13] is "DELAY_MS". Entry 0 is a placeholder that padded_name never reads.
constexpr const char* kNames[kLastType + 1] = {nullptr,
                                               "PMBUS_WRITE_BYTE",
                                               "PMBUS_WRITE_WORD",
                                               "PMBUS_WRITE_BLOCK",
                                               "PMBUS_READ_BYTE_EXPECT",
                                               "PMBUS_READ_WORD_EXPECT",
                                               "PMBUS_READ_BLOCK_EXPECT",
                                               "DEVICE_ADDRESS",
                                               "PACKING_CODE",
                                               "NVM_DATA",
                                               "PMBUS_READ_BYTE_LOOP_MASK",
                                               "PMBUS_READ_WORD_LOOP_MASK",
                                               "PMBUS_POLL_UNTIL_ACK_NOPEC",
                                               "DELAY_MS",
                                               "PMBUS_SEND_BYTE",
                                               "PMBUS_WRITE_BYTE_NOPEC",
                                               "PMBUS_WRITE_WORD_NOPEC",
                                               "PMBUS_WRITE_BLOCK_NOPEC",
                                               "PMBUS_READ_BYTE_EXPECT_NOPEC",
                                               "PMBUS_READ_WORD_EXPECT_NOPEC",
                                               "PMBUS_READ_BLOCK_EXPECT_NOPEC",
                                               "PMBUS_READ_BYTE_LOOP_MASK_NOPEC",
                                               "PMBUS_READ_WORD_LOOP_MASK_NOPEC",
                                               "PMBUS_SEND_BYTE_NOPEC",
                                               "EVENT",
                                               "PMBUS_READ_BYTE_EXPECT_MASK_NOPEC",
                                               "PMBUS_READ_WORD_EXPECT_MASK_NOPEC",
                                               "VARIABLE_META_DATA",
                                               "MODIFY_WORD_NOPEC",
                                               "MODIFY_BYTE_NOPEC",
                                               "PMBUS_WRITE_EE_DATA",
                                               "PMBUS_READ_AND_VERIFY_EE_DATA",
                                               "PMBUS_MODIFY_BYTE",
                                               "PMBUS_MODIFY_WORD"};

// Event numbers 0 to 4 index this table directly.
constexpr const char* kEvents[] = {"BEFORE_BEGIN", "SYSTEM_BEFORE_PROGRAM", "SYSTEM_BEFORE_VERIFY",
                                   "AFTER_DONE", "SYSTEM_AFTER_VERIFY"};
// Covers event numbers 16 to 19, indexed after subtracting kFirstChipEvent.
constexpr const char* kChipEvents[] = {"BEFORE_INSYSTEM_PROGRAMMING_BEGIN",
                                       "INSYSTEM_CHIP_BEFORE_PROGRAM",
                                       "INSYSTEM_CHIP_BEFORE_VERIFY", "INSYSTEM_CHIP_AFTER_VERIFY"};
constexpr uint16_t kFirstChipEvent = 16;

}  // namespace

const char* padded_name(uint16_t type) {
    thread_local char text[48];
    // Type 0 and every type above kLastType get the fallback text instead of an entry of kNames.
    const char* name = type >= 1 && type <= kLastType ? kNames[type] : "UNKNOWN RECORD";
    // The longest name has 33 characters, so each name fills the field exactly or is padded with
    // spaces. The 48-byte buffer holds that plus the NUL.
    std::snprintf(text, sizeof text, "%-33s", name);
    return text;
}

// Types that are not listed here make no device access and fall to Access::none. These include
// DEVICE_ADDRESS, PACKING_CODE, NVM_DATA, DELAY_MS, EVENT and VARIABLE_META_DATA, as well as 0 and
// anything above 33.
Access access_of(uint16_t type) {
    switch (type) {
        case 1:
        case 2:
        case 3:
        case 14:
        case 15:
        case 16:
        case 17:
        case 23:
        case 28:
        case 29:
        case kWriteEeData:
        case kModifyByte:
        case 33:
            return Access::write;
        case 4:
        case 5:
        case 6:
        case 10:
        case 11:
        case 12:
        case 18:
        case 19:
        case 20:
        case 21:
        case 22:
        case 25:
        case 26:
        case kReadAndVerifyEeData:
            return Access::read;
        default:
            return Access::none;
    }
}

// A type counts as executed exactly when needed_length has a case for it. Adding a case there
// therefore also makes the player run that type.
bool executed(uint16_t type) {
    return needed_length(type) != 0;
}

// The lengths are offsets into the record. Device-access types need kFieldsOffset plus their field
// bytes; for example, kReadWordExpectMaskNopec needs kFieldsOffset + 4 = 11. NVM_DATA and EVENT
// need two bytes past kRecordHeader, and VARIABLE_META_DATA needs only the header.
size_t needed_length(uint16_t type) {
    switch (type) {
        case kWriteByteNopec:
            return kFieldsOffset + 1;
        case kWriteByte:
        case kWriteWordNopec:
        case kReadByteExpect:
        case kPollUntilAckNopec:
        case kDelayMs:
            return kFieldsOffset + 2;
        case kReadWordExpect:
        case kReadByteLoopMask:
        case kModifyByte:
            return kFieldsOffset + 3;
        case kReadWordExpectMaskNopec:
            return kFieldsOffset + 4;
        case kWriteEeData:
        case kReadAndVerifyEeData:
            // These two types need the record only up to and including the command byte at
            // kCommandOffset, with no field bytes.
            return kFieldsOffset;
        case kNvmData:
        case kEvent:
            return kRecordHeader + 2;
        case kVariableMetaData:
            return kRecordHeader;
        default:
            // Returning 0 marks the type as not executed; see executed.
            return 0;
    }
}

// Only the listed types move one byte. Every other type reports 2, including types that move no
// data at all.
int access_bytes(const Record& r) {
    switch (r.type) {
        case kWriteByte:
        case kWriteByteNopec:
        case kReadByteExpect:
        case kReadByteLoopMask:
        case kModifyByte:
        case kPollUntilAckNopec:
            return 1;
        default:
            return 2;
    }
}

const char* event_name(uint16_t event, char* buffer, size_t size) {
    // For example, event 2 gives "SYSTEM_BEFORE_VERIFY".
    if (event < sizeof kEvents / sizeof *kEvents) return kEvents[event];
    // Events 5 to 15, and from 20 upward, match neither table. Checking the difference keeps the
    // index inside kChipEvents; for example, 17 gives "INSYSTEM_CHIP_BEFORE_PROGRAM".
    if (event >= kFirstChipEvent && event - kFirstChipEvent < 4)
        return kChipEvents[event - kFirstChipEvent];
    // An unknown number is written into the caller's buffer, e.g. 7 as "UNKNOWN EVENT (0x0007)",
    // and that buffer is returned. The buffer must therefore outlive every use of the result.
    std::snprintf(buffer, size, "UNKNOWN EVENT (0x%.4X)", event);
    return buffer;
}

}  // namespace isp
