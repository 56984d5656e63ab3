// What the record types of in-system-programming files are: their names, the device access they
// make and how many bytes they need.
#ifndef VEXTREL_SRC_POWER_ISP_RECORDS_H
#define VEXTREL_SRC_POWER_ISP_RECORDS_H

#include <cstddef>
#include <cstdint>

#include "power/pmbus/isp_hex.h"

namespace isp {

enum RecordType : uint16_t {
    kWriteByte = 1,
    kReadByteExpect = 4,
    kReadWordExpect = 5,
    kNvmData = 9,
    kReadByteLoopMask = 10,
    kPollUntilAckNopec = 12,
    kDelayMs = 13,
    kWriteByteNopec = 15,
    kWriteWordNopec = 16,
    kEvent = 24,
    kReadWordExpectMaskNopec = 26,
    kVariableMetaData = 27,
    kWriteEeData = 30,
    kReadAndVerifyEeData = 31,
    kModifyByte = 32,
    kLastType = 33
};

// Offsets of the fields every device access has.
constexpr size_t kAddressOffset = 4, kZeroOffset = 5, kCommandOffset = 6, kFieldsOffset = 7;

enum class Access { none, write, read };

// The record's name padded to 33 characters ("UNKNOWN RECORD" for an undefined type), in a
// thread-local buffer valid until the next call.
const char* padded_name(uint16_t type);
Access access_of(uint16_t type);
// Whether the player runs records of this type.
bool executed(uint16_t type);
// Bytes a record of an executed type needs for its fields.
size_t needed_length(uint16_t type);
// Data bytes the access moves, for the debug lines.
int access_bytes(const Record& r);
// Text of an EVENT record's number.
const char* event_name(uint16_t event, char* buffer, size_t size);

}  // namespace isp

#endif
