// Intel HEX text and the record stream it carries.
#include "power/pmbus/isp_hex.h"

namespace isp {

namespace {

// Intel HEX record types. take() accepts the four address types but ignores them.
enum : uint8_t {
    kData = 0x00,
    kEndOfFile = 0x01,
    kExtendedSegment = 0x02,
    kStartSegment = 0x03,
    kExtendedLinear = 0x04,
    kStartLinear = 0x05
};
// A record holds count data bytes plus these five, so one with count 2 is read as 7 hex pairs.
constexpr size_t kFixedBytes = 5;  // count, two address bytes, type, checksum
// Refuses a data record running past 64 KiB: address 0xFFF0 with count 0x20 ends at 0x10010.
constexpr size_t kAddressSpace = 0x10000;

int nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool is_line_end(char c) {
    return c == '\n' || c == '\r';
}

// Cursor over the text that reads hex pairs of one line.
struct Line {
    const char* text;
    size_t size;
    size_t pos;
    // On failure pos is left unchanged, which lets read_record inspect the character that stopped
    // it.
    bool pair(uint8_t& out) {
        if (pos + 2 > size) return false;
        const int hi = nibble(text[pos]), lo = nibble(text[pos + 1]);
        if (hi < 0 || lo < 0) return false;
        out = static_cast<uint8_t>(hi << 4 | lo);
        pos += 2;
        return true;
    }
};

std::string at_line(size_t line, const char* what) {
    return "line " + std::to_string(line) + ": " + what;
}

// Reads one record starting after its ':'; its bytes in `bytes`.
bool read_record(Line& in, std::vector<uint8_t>& bytes, std::string& why) {
    uint8_t count = 0;
    if (!in.pair(count)) {
        why = "truncated record";
        return false;
    }
    bytes.assign(1, count);
    for (size_t i = 1; i < count + kFixedBytes; ++i) {
        uint8_t b = 0;
        if (!in.pair(b)) {
            // The reason depends on what stopped the pair: the end of the text or of the line
            // means a truncated record, anything else a bad digit.
            why = in.pos + 2 > in.size || is_line_end(in.text[in.pos]) ? "truncated record"
                                                                       : "not a hex digit";
            return false;
        }
        bytes.push_back(b);
    }
    if (in.pos < in.size && !is_line_end(in.text[in.pos])) {
        why = "characters after the checksum";
        return false;
    }
    uint8_t sum = 0;
    for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
    if (sum != 0) {
        why = "bad checksum";
        return false;
    }
    return true;
}

// Takes one record's bytes into the stream; false with a reason for a record that is refused.
bool take(const std::vector<uint8_t>& r, std::vector<uint8_t>& stream, bool& done,
          std::string& why) {
    // Address is big-endian in bytes 1 and 2.
    const size_t count = r[0], address = static_cast<size_t>(r[1] << 8 | r[2]);
    switch (r[3]) {
        case kData:
            if (address + count > kAddressSpace) {
                why = "data beyond the address range of the record";
                return false;
            }
            // Data is appended in file order. Addresses only bound the range, so gaps or
            // overlapping addresses are not reproduced.
            stream.insert(stream.end(), r.begin() + 4, r.begin() + 4 + static_cast<long>(count));
            return true;
        case kEndOfFile:
            done = true;
            return true;
        case kExtendedSegment:
        case kStartSegment:
        case kExtendedLinear:
        case kStartLinear:
            return true;  // addresses do not place the stream's bytes
        default:
            why = "unknown record type";
            return false;
    }
}

}  // namespace

// Decoding ends at the end-of-file record, and text after it is never read. Lines are counted on
// '\n' only, so "\r\n" counts once.
bool decode_hex(const char* text, size_t size, std::vector<uint8_t>& stream, std::string& reason) {
    stream.clear();
    Line in{text, size, 0};
    size_t line = 1;
    bool done = false;
    std::vector<uint8_t> bytes;
    while (!done && in.pos < size) {
        const char c = text[in.pos];
        if (is_line_end(c)) {
            if (c == '\n') ++line;
            ++in.pos;
            continue;
        }
        std::string why;
        if (c != ':') {
            why = "line does not start with ':'";
        } else {
            ++in.pos;
            // take's return value is not needed here: it fills why exactly when it refuses, and
            // the check below catches that.
            if (read_record(in, bytes, why)) take(bytes, stream, done, why);
        }
        if (!why.empty()) {
            reason = at_line(line, why.c_str());
            return false;
        }
    }
    if (!done) {
        reason = at_line(line, "no end-of-file record");
        return false;
    }
    return true;
}

// Each record starts with its length and type, both little-endian, and the length includes the
// header. Bytes 06 00 05 00 make a 6-byte record of type 5.
bool split_records(const std::vector<uint8_t>& stream, std::vector<Record>& records,
                   std::string& reason) {
    records.clear();
    size_t at = 0;
    while (at < stream.size()) {
        const size_t left = stream.size() - at;
        const uint16_t length =
            left < 2 ? 0 : static_cast<uint16_t>(stream[at] | stream[at + 1] << 8);
        if (left < kRecordHeader || length < kRecordHeader || length > left) {
            reason = "record " + std::to_string(records.size() + 1) + " at byte " +
                     std::to_string(at) + " runs beyond the record stream";
            return false;
        }
        // The record points into stream, so it stays valid only while stream is neither changed
        // nor freed.
        records.push_back({length, static_cast<uint16_t>(stream[at + 2] | stream[at + 3] << 8),
                           stream.data() + at});
        at += length;
    }
    return true;
}

}  // namespace isp
