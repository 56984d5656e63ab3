// The two I2C requests of the management controller: write (type 24) and read (type 23).
#include <cstring>

#include "core/log_macros.h"
#include "mgmt/mgmt_exchange.h"
#include "vextrel/errors.h"
#include "vextrel/i2c.h"
#include "vextrel/mgmt.h"

namespace {

constexpr size_t kRequestBytes = 500;

// Partial address, then the device address as one more path byte; bit 7 of the site byte marks
// a request. Returns the position after the device byte.
size_t put_address(uint8_t* buf, const uint8_t* partial, uint8_t dev) {
    const uint8_t n = partial[0];
    std::memcpy(buf, partial, n + 1u);
    buf[0] = static_cast<uint8_t>(n + 1);
    buf[n + 1] = dev;
    buf[1] |= 0x80;
    return n + 2u;
}

// An absent device is no error here: the callers probe for devices.
int32_t exchange(vextrel_motherboard* mb, uint16_t type, const uint8_t* request, size_t length,
                 void* answer, uint32_t* size) {
    mgmt::ExchangeLog log = mgmt::kPlainLog;
    log.quiet_no_device = true;
    return mgmt::exchange(mb, type, request, static_cast<uint16_t>(length), answer, size, log);
}

}  // namespace

extern "C" {

int32_t mbox_i2c_write(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev, uint8_t reg,
                       const uint8_t* data, uint32_t count) {
    if (count > VEXTREL_I2C_MAX_DATA) {
        VEXTREL_ERROR("internal error, not implemented yet [ranges in i2c_write()]\n");
        return E_VEXTREL_WRONG_PARAMETER;
    }
    if (!mb || !partial || (count && !data)) return E_VEXTREL_WRONG_PARAMETER;
    uint8_t buf[kRequestBytes] = {0};
    size_t pos = put_address(buf, partial, dev);
    buf[pos++] = reg;
    buf[pos++] = static_cast<uint8_t>(count);
    if (count) std::memcpy(buf + pos, data, count);
    // A request always carries at least two data bytes; those not given stay 0.
    const size_t length = pos + (count < 2 ? 2 : count);
    return exchange(mb, MBOX_MSGTYPE_I2C_WRITE, buf, length, nullptr, nullptr);
}

int32_t mbox_i2c_read(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev, uint8_t reg,
                      int use_register, uint8_t* data, uint32_t count) {
    if (count > VEXTREL_I2C_MAX_DATA) {
        VEXTREL_ERROR("internal error, not implemented yet [ranges(%d) in i2c_read()]\n", count);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    if (!mb || !partial || !data || count == 0) return E_VEXTREL_WRONG_PARAMETER;
    if (partial[0] >= VEXTREL_I2C_READ_MAX_PATH) {
        VEXTREL_ERROR("internal error in quel_i2c_write(): hierarchical i2c address is too long\n");
        return E_VEXTREL_WRONG_PARAMETER;
    }
    uint8_t buf[kRequestBytes] = {0};
    size_t pos = put_address(buf, partial, dev);
    buf[pos++] = reg;
    buf[pos++] = use_register ? 1 : 0;
    buf[pos++] = static_cast<uint8_t>(count);
    // The answer lands in a buffer of exactly header plus count, so no request byte can pass
    // for data, and a short answer is noticed instead of being padded with stale bytes.
    uint8_t answer[VEXTREL_MBOX_HEADER_BYTES + VEXTREL_I2C_MAX_DATA];
    uint32_t size = VEXTREL_MBOX_HEADER_BYTES + count;
    int32_t status = exchange(mb, MBOX_MSGTYPE_I2C_READ, buf, pos, answer, &size);
    if (status != E_VEXTREL_OK) return status;
    if (size != count) {
        VEXTREL_ERROR("mbox_i2c_read(): got %u bytes instead of %u from i2c device 0x%02x\n", size,
                      count, dev);
        return E_VEXTREL_ARM_MBOX_ERROR;
    }
    std::memcpy(data, answer + VEXTREL_MBOX_HEADER_BYTES, count);
    return E_VEXTREL_OK;
}

}  // extern "C"
