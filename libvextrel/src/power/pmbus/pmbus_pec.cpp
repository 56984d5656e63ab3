// Packet error check of PMBus transactions: CRC-8, polynomial x^8 + x^2 + x + 1.
#include "vextrel/pmbus.h"

extern "C" uint8_t pmbus_pec(const uint8_t* data, uint32_t count) {
    uint8_t crc = 0;
    for (uint32_t i = 0; i < count; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}
