// Decoding of in-system-programming files: Intel HEX text into the record stream, and the record
// stream into its records. Pure functions that touch nothing outside their arguments, so a
// malformed file is refused before any device is addressed.
#ifndef VEXTREL_SRC_POWER_ISP_HEX_H
#define VEXTREL_SRC_POWER_ISP_HEX_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace isp {

// Header bytes of every record: length, type; then device address, 0, command for accesses.
constexpr size_t kRecordHeader = 4;

struct Record {
    uint16_t length;  // bytes, header included
    uint16_t type;
    const uint8_t* bytes;  // `length` bytes inside the stream
    uint8_t at(size_t offset) const { return offset < length ? bytes[offset] : 0; }
    uint16_t word(size_t offset) const {
        return static_cast<uint16_t>(at(offset) | at(offset + 1) << 8);
    }
};

// Concatenates the data of the text's data records up to the end-of-file record. Every line must
// be a whole record (':' and hex pairs: count, address, type, data, checksum) whose checksum
// makes its bytes sum to 0, of a known type, whose data stays inside the 64 KiB its address
// can reach; blank lines and line ends are skipped. Returns false with the reason (and its
// 1-based line) when the text is refused.
bool decode_hex(const char* text, size_t size, std::vector<uint8_t>& stream, std::string& reason);

// Splits the stream into records; each must hold at least its length and type and end inside
// the stream, and the stream must end with a record. `records` point into `stream`.
bool split_records(const std::vector<uint8_t>& stream, std::vector<Record>& records,
                   std::string& reason);

}  // namespace isp

#endif
