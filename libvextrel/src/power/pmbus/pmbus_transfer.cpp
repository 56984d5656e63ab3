// PMBus reads and writes through the management controller, directly or through an I2C bridge,
// with the packet error check over the whole transaction.
#include <cstring>

#include "core/log_macros.h"
#include "power/pmbus/pmbus_target.h"
#include "vextrel/errors.h"
#include "vextrel/i2c.h"
#include "vextrel/pmbus.h"

namespace {

// These overheads count the bytes of a transfer that are not data; fits subtracts them from
// PMBUS_MAX_TRANSFER.
constexpr uint32_t kReadOverhead = 4;   // address, command, address, PEC
constexpr uint32_t kWriteOverhead = 3;  // address, command, PEC
// Address bytes: the 7-bit address shifted left, bit 0 set for the read phase.
uint8_t write_address(uint8_t dev) {
    return static_cast<uint8_t>(dev << 1);
}
uint8_t read_address(uint8_t dev) {
    return static_cast<uint8_t>(dev << 1 | 1);
}

// The data limit is PMBUS_MAX_TRANSFER minus the overhead. A plain read allows MAX-4 bytes, and a
// paged read through the bridge, which writes four bytes, allows MAX-7.
bool fits(uint32_t count, uint32_t overhead, const char* op) {
    if (count <= PMBUS_MAX_TRANSFER - overhead) return true;
    VEXTREL_ERROR("%s(): %u data bytes do not fit one PMBus transfer\n", op, count);
    return false;
}

}  // namespace

namespace pmbus {

bool page_valid(int32_t page, bool none_allowed) {
    // PMBUS_NO_PAGE passes only when none_allowed is set; every other value must lie in 0..255.
    if ((none_allowed && page == PMBUS_NO_PAGE) || (page >= 0 && page <= 255)) return true;
    VEXTREL_ERROR("ERROR Invalid page number (%i)\n", page);
    return false;
}

int32_t read_transaction(const Target& t, const uint8_t* out, uint32_t out_count, uint8_t* data,
                         uint32_t count, int use_pec) {
    // Bytes written beyond the command count against the limit as well.
    if (!fits(count, kReadOverhead + out_count - 1, "pmbus_read")) return E_VEXTREL_WRONG_PARAMETER;
    // When PEC is used, the received PEC byte lands in in right after the data bytes.
    const uint32_t n = count + (use_pec ? 1 : 0);
    uint8_t in[PMBUS_MAX_TRANSFER];
    int32_t rc = t.use_bridge ? mbox_i2c_bridge_write_and_read(t.mb, t.partial, t.bridge, t.dev,
                                                               out, out_count, in, n)
                              : mbox_i2c_read(t.mb, t.partial, t.dev, out[0], 1, in, n);
    if (rc != E_VEXTREL_OK) return rc;
    if (use_pec) {
        // Holds the write address, the out bytes, the read address, the data and the PEC. The fits
        // check bounds out_count and n, so the total stays below twice PMBUS_MAX_TRANSFER.
        uint8_t all[2 * PMBUS_MAX_TRANSFER];
        uint32_t k = 0;
        all[k++] = write_address(t.dev);
        for (uint32_t i = 0; i < out_count; ++i) all[k++] = out[i];
        all[k++] = read_address(t.dev);
        std::memcpy(all + k, in, n);
        // Running this CRC over a message followed by its correct CRC yields 0. A nonzero result
        // therefore means the received PEC does not match the transaction.
        if (pmbus_pec(all, k + n) != 0) {
            VEXTREL_ERROR("PEC ERROR during pmbus read\n");
            return E_VEXTREL_INTERNAL_ERROR;
        }
    }
    std::memcpy(data, in, count);
    return E_VEXTREL_OK;
}

}  // namespace pmbus

extern "C" {

int32_t pmbus_read(vextrel_motherboard* mb, const uint8_t* partial, uint8_t bridge, int use_bridge,
                   uint8_t dev, uint8_t command, uint8_t* data, uint32_t count, int use_pec) {
    // Only a nonzero count needs a data buffer.
    if (!mb || !partial || (count && !data)) return E_VEXTREL_MISSING_HANDLE;
    return pmbus::read_transaction({mb, partial, bridge, use_bridge, dev}, &command, 1, data, count,
                                   use_pec);
}

int32_t pmbus_write(vextrel_motherboard* mb, const uint8_t* partial, uint8_t bridge, int use_bridge,
                    uint8_t dev, uint8_t command, const uint8_t* data, uint32_t count,
                    int use_pec) {
    if (!mb || !partial || (count && !data)) return E_VEXTREL_MISSING_HANDLE;
    // The overhead leaves room in bytes below for the address, command and PEC bytes.
    if (!fits(count, kWriteOverhead, "pmbus_write")) return E_VEXTREL_WRONG_PARAMETER;
    // The transaction as it goes on the bus: address, command, data, PEC.
    uint8_t bytes[PMBUS_MAX_TRANSFER];
    bytes[0] = write_address(dev);
    bytes[1] = command;
    if (count) std::memcpy(bytes + 2, data, count);
    uint32_t n = 2 + count;
    if (use_pec) {
        // The PEC covers the address byte, although neither transport call sends bytes[0]; the
        // device address goes separately as dev.
        bytes[n] = pmbus_pec(bytes, n);
        ++n;
    }
    // Example with two data bytes and PEC: bytes holds address, command, d0, d1, PEC, and n is 5.
    // The bridge write gets the 4 bytes from the command onward. The direct write gets the command
    // as its own argument plus the 3 bytes after it.
    if (use_bridge) return mbox_i2c_bridge_write(mb, partial, bridge, dev, bytes + 1, n - 1);
    return mbox_i2c_write(mb, partial, dev, command, bytes + 2, n - 2);
}

int32_t pmbus_write_paged(vextrel_motherboard* mb, const uint8_t* partial, uint8_t bridge,
                          int use_bridge, uint8_t dev, int32_t page, uint8_t command,
                          const uint8_t* data, uint32_t count, int use_pec) {
    // The page is validated before the null checks, so a bad page is reported even when the
    // handles are null. PMBUS_NO_PAGE falls back to the unpaged write.
    if (!pmbus::page_valid(page, true)) return E_VEXTREL_INTERNAL_ERROR;
    if (page == PMBUS_NO_PAGE)
        return pmbus_write(mb, partial, bridge, use_bridge, dev, command, data, count, use_pec);
    if (count > PMBUS_MAX_PAGED_DATA) {
        VEXTREL_ERROR("pmbus_write_paged(): at most %d data bytes, %u given\n",
                      PMBUS_MAX_PAGED_DATA, count);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    if (count && !data) return E_VEXTREL_MISSING_HANDLE;
    uint8_t block[3 + PMBUS_MAX_PAGED_DATA];
    // The block's first byte counts the page and command along with the data. Two data bytes give
    // 4, and 5 bytes go to PAGE_PLUS_WRITE.
    block[0] = static_cast<uint8_t>(count + 2);
    block[1] = static_cast<uint8_t>(page);
    block[2] = command;
    if (count) std::memcpy(block + 3, data, count);
    return pmbus_write(mb, partial, bridge, use_bridge, dev, PMBUS_CMD_PAGE_PLUS_WRITE, block,
                       count + 3, use_pec);
}

int32_t pmbus_read_paged(vextrel_motherboard* mb, const uint8_t* partial, uint8_t bridge,
                         int use_bridge, uint8_t dev, int32_t page, uint8_t command, uint8_t* data,
                         uint32_t count, int use_pec) {
    if (!pmbus::page_valid(page, true)) return E_VEXTREL_INTERNAL_ERROR;
    if (page == PMBUS_NO_PAGE)
        return pmbus_read(mb, partial, bridge, use_bridge, dev, command, data, count, use_pec);
    if (!mb || !partial || (count && !data)) return E_VEXTREL_MISSING_HANDLE;
    if (!use_bridge) {
        // The controller cannot write more than the register before it reads: select the page.
        int32_t rc = pmbus_set_page(mb, partial, dev, page, use_pec);
        // If selecting the page fails, no read is made. On success, the page stays selected on the
        // device after the read.
        return rc != E_VEXTREL_OK
                   ? rc
                   : pmbus_read(mb, partial, bridge, 0, dev, command, data, count, use_pec);
    }
    // The 2 counts the page and command bytes that follow it. An out_count of 4 gives
    // read_transaction an overhead of 7.
    const uint8_t out[4] = {PMBUS_CMD_PAGE_PLUS_READ, 2, static_cast<uint8_t>(page), command};
    return pmbus::read_transaction({mb, partial, bridge, use_bridge, dev}, out, 4, data, count,
                                   use_pec);
}

}  // extern "C"
