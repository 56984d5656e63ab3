#include "boardio/crc16_kermit.h"

namespace vextrel {

namespace {

// k * 0x1081 for every nibble value k: the reflected polynomial applied four bits at a time.
constexpr uint16_t nibble_entry(unsigned k) {
    return static_cast<uint16_t>(k * 0x1081u);
}

uint16_t feed_nibble(uint16_t crc, unsigned nibble) {
    return static_cast<uint16_t>((crc >> 4) ^ nibble_entry((crc ^ nibble) & 0xFu));
}

}  // namespace

uint16_t crc16_kermit(const uint8_t* data, size_t length) {
    uint16_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc = feed_nibble(crc, data[i] & 0xFu);  // low nibble first
        crc = feed_nibble(crc, data[i] >> 4);
    }
    return crc;
}

}  // namespace vextrel
