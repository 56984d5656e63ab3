// PMBus register accessors: one transfer each, with the command fixed. The plain forms are the
// bridge forms without a bridge.
#include "core/log_macros.h"
#include "power/pmbus/pmbus_target.h"
#include "vextrel/errors.h"
#include "vextrel/pmbus.h"

namespace {

using Dev = pmbus::Target;

// Every write accessor ends here, passing the target's fields through unchanged.
int32_t send(const Dev& d, uint8_t cmd, const uint8_t* data, uint32_t count, int pec) {
    return pmbus_write(d.mb, d.partial, d.bridge, d.use_bridge, d.dev, cmd, data, count, pec);
}

int32_t send_byte(const Dev& d, uint8_t cmd, uint8_t value, int pec) {
    return send(d, cmd, &value, 1, pec);
}

int32_t send_word(const Dev& d, uint8_t cmd, uint16_t value, int pec) {
    // Low byte first: 0x1234 goes out as 0x34, then 0x12.
    const uint8_t data[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    return send(d, cmd, data, 2, pec);
}

int32_t fetch_byte(const Dev& d, uint8_t cmd, uint8_t* value, int pec) {
    // A null destination returns before any bus traffic.
    if (!value) return E_VEXTREL_MISSING_HANDLE;
    return pmbus_read(d.mb, d.partial, d.bridge, d.use_bridge, d.dev, cmd, value, 1, pec);
}

int32_t fetch_word(const Dev& d, uint8_t cmd, uint16_t* value, int pec) {
    if (!value) return E_VEXTREL_MISSING_HANDLE;
    uint8_t data[2];
    int32_t rc = pmbus_read(d.mb, d.partial, d.bridge, d.use_bridge, d.dev, cmd, data, 2, pec);
    // The value is written only on success and is assembled low byte first, mirroring send_word:
    // bytes 0x34, 0x12 give 0x1234.
    if (rc == E_VEXTREL_OK) *value = static_cast<uint16_t>(data[0] | data[1] << 8);
    return rc;
}

// Commands of the voltage types 0..7, and of the fault types 0..2.
constexpr uint8_t kVoutCommand[8] = {PMBUS_CMD_VOUT_COMMAND,        PMBUS_CMD_VOUT_MARGIN_HIGH,
                                     PMBUS_CMD_VOUT_MARGIN_LOW,     PMBUS_CMD_VOUT_OV_WARN_LIMIT,
                                     PMBUS_CMD_VOUT_OV_FAULT_LIMIT, PMBUS_CMD_VOUT_UV_WARN_LIMIT,
                                     PMBUS_CMD_VOUT_UV_FAULT_LIMIT, PMBUS_CMD_VOUT_MAX};
// Indexed by the fault type that pmbus_set_fault_response_bridge range-checks.
constexpr uint8_t kFaultCommand[3] = {PMBUS_CMD_VOUT_UV_FAULT_RESPONSE,
                                      PMBUS_CMD_VOUT_OV_FAULT_RESPONSE,
                                      PMBUS_CMD_IOUT_OC_FAULT_RESPONSE};
// Lowest limit first, so no limit ever lies on the wrong side of the command while they change.
constexpr int32_t kVoutAllOrder[PMBUS_VOUT_ALL_COUNT] = {
    PMBUS_VOUT_UV_FAULT_LIMIT, PMBUS_VOUT_UV_WARN_LIMIT, PMBUS_VOUT_MARGIN_LOW,
    PMBUS_VOUT_COMMAND,        PMBUS_VOUT_MARGIN_HIGH,   PMBUS_VOUT_OV_WARN_LIMIT,
    PMBUS_VOUT_OV_FAULT_LIMIT};

bool is_status_byte(uint8_t cmd) {
    // Accepts the contiguous range of status commands plus the one manufacturer status command
    // that lies outside it.
    return (cmd >= PMBUS_CMD_STATUS_VOUT && cmd <= PMBUS_CMD_STATUS_CML) ||
           cmd == PMBUS_CMD_STATUS_MFR_SPECIFIC;
}

}  // namespace

// PMBUS_TARGET and PMBUS_BRIDGE_TARGET expand to the leading parameters of each accessor.
// PMBUS_DEV builds a Target from parameters with exactly these names plus dev, so any function
// that uses it must keep those names.
#define PMBUS_TARGET vextrel_motherboard *mb, const uint8_t *partial
#define PMBUS_BRIDGE_TARGET PMBUS_TARGET, uint8_t bridge, int use_bridge
#define PMBUS_DEV                            \
    Dev {                                    \
        mb, partial, bridge, use_bridge, dev \
    }

extern "C" {

int32_t pmbus_set_page_bridge(PMBUS_BRIDGE_TARGET, uint8_t dev, int32_t page, int use_pec) {
    // Rejects PMBUS_NO_PAGE and anything outside 0..255 before the page is narrowed to one byte.
    if (!pmbus::page_valid(page, false)) return E_VEXTREL_INTERNAL_ERROR;
    return send_byte(PMBUS_DEV, PMBUS_CMD_PAGE, static_cast<uint8_t>(page), use_pec);
}
int32_t pmbus_set_page(PMBUS_TARGET, uint8_t dev, int32_t page, int use_pec) {
    return pmbus_set_page_bridge(mb, partial, 0, 0, dev, page, use_pec);
}

int32_t pmbus_set_operation_bridge(PMBUS_BRIDGE_TARGET, uint8_t dev, uint8_t operation,
                                   int use_pec) {
    return send_byte(PMBUS_DEV, PMBUS_CMD_OPERATION, operation, use_pec);
}
int32_t pmbus_set_operation(PMBUS_TARGET, uint8_t dev, uint8_t operation, int use_pec) {
    return pmbus_set_operation_bridge(mb, partial, 0, 0, dev, operation, use_pec);
}

int32_t pmbus_clear_faults_bridge(PMBUS_BRIDGE_TARGET, uint8_t dev, int use_pec) {
    // A null pointer with count 0 puts only the command byte, plus the PEC when enabled, on the
    // bus. The store, restore and reset accessors below use the same form.
    return send(PMBUS_DEV, PMBUS_CMD_CLEAR_FAULTS, nullptr, 0, use_pec);
}
int32_t pmbus_clear_faults(PMBUS_TARGET, uint8_t dev, int use_pec) {
    return pmbus_clear_faults_bridge(mb, partial, 0, 0, dev, use_pec);
}

int32_t pmbus_set_write_protect_bridge(PMBUS_BRIDGE_TARGET, uint8_t dev, uint8_t protect,
                                       int use_pec) {
    return send_byte(PMBUS_DEV, PMBUS_CMD_WRITE_PROTECT, protect, use_pec);
}
int32_t pmbus_set_write_protect(PMBUS_TARGET, uint8_t dev, uint8_t protect, int use_pec) {
    return pmbus_set_write_protect_bridge(mb, partial, 0, 0, dev, protect, use_pec);
}

int32_t pmbus_store_user_all_bridge(PMBUS_BRIDGE_TARGET, uint8_t dev, int use_pec) {
    return send(PMBUS_DEV, PMBUS_CMD_STORE_USER_ALL, nullptr, 0, use_pec);
}
int32_t pmbus_store_user_all(PMBUS_TARGET, uint8_t dev, int use_pec) {
    return pmbus_store_user_all_bridge(mb, partial, 0, 0, dev, use_pec);
}

int32_t pmbus_restore_user_all_bridge(PMBUS_BRIDGE_TARGET, uint8_t dev, int use_pec) {
    return send(PMBUS_DEV, PMBUS_CMD_RESTORE_USER_ALL, nullptr, 0, use_pec);
}
int32_t pmbus_restore_user_all(PMBUS_TARGET, uint8_t dev, int use_pec) {
    return pmbus_restore_user_all_bridge(mb, partial, 0, 0, dev, use_pec);
}

int32_t pmbus_set_vout_value_bridge(PMBUS_BRIDGE_TARGET, uint8_t dev, int32_t type, uint16_t value,
                                    int use_pec) {
    // type selects an entry of kVoutCommand only after passing this range check.
    if (type < 0 || type > PMBUS_VOUT_MAX) {
        VEXTREL_ERROR("Failed to identify voltage type\n");
        return E_VEXTREL_INTERNAL_ERROR;
    }
    return send_word(PMBUS_DEV, kVoutCommand[type], value, use_pec);
}
int32_t pmbus_set_vout_value(PMBUS_TARGET, uint8_t dev, int32_t type, uint16_t value, int use_pec) {
    return pmbus_set_vout_value_bridge(mb, partial, 0, 0, dev, type, value, use_pec);
}

int32_t pmbus_set_vout_all_bridge(PMBUS_BRIDGE_TARGET, uint8_t dev,
                                  const uint16_t values[PMBUS_VOUT_ALL_COUNT], int use_pec) {
    if (!values) return E_VEXTREL_MISSING_HANDLE;
    // Writes follow kVoutAllOrder, but each value is taken from values at its type's index, so the
    // caller's array stays in type order. A failed write stops the loop and leaves the earlier
    // values already written.
    for (int32_t type : kVoutAllOrder) {
        int32_t rc = send_word(PMBUS_DEV, kVoutCommand[type], values[type], use_pec);
        if (rc != E_VEXTREL_OK) return rc;
    }
    return E_VEXTREL_OK;
}
int32_t pmbus_set_vout_all(PMBUS_TARGET, uint8_t dev, const uint16_t values[PMBUS_VOUT_ALL_COUNT],
                           int use_pec) {
    return pmbus_set_vout_all_bridge(mb, partial, 0, 0, dev, values, use_pec);
}

int32_t pmbus_set_fault_response_bridge(PMBUS_BRIDGE_TARGET, uint8_t dev, int32_t type,
                                        uint8_t response, uint8_t retry, int use_pec) {
    if (type < 0 || type > PMBUS_FAULT_IOUT_OC) {
        VEXTREL_ERROR("Failed to Response voltage type\n");
        return E_VEXTREL_INTERNAL_ERROR;
    }
    // Only the low two bits of retry are kept, and they are ORed into response, whose own bits are
    // not masked. Response 0x80 with retry 5 gives 0x80 | 1 = 0x81.
    const auto value = static_cast<uint8_t>(response | (retry & 3));
    return send_byte(PMBUS_DEV, kFaultCommand[type], value, use_pec);
}
int32_t pmbus_set_fault_response(PMBUS_TARGET, uint8_t dev, int32_t type, uint8_t response,
                                 uint8_t retry, int use_pec) {
    return pmbus_set_fault_response_bridge(mb, partial, 0, 0, dev, type, response, retry, use_pec);
}

int32_t pmbus_read_vout_bridge(PMBUS_BRIDGE_TARGET, uint8_t dev, uint16_t* value, int use_pec) {
    return fetch_word(PMBUS_DEV, PMBUS_CMD_READ_VOUT, value, use_pec);
}
int32_t pmbus_read_vout(PMBUS_TARGET, uint8_t dev, uint16_t* value, int use_pec) {
    return pmbus_read_vout_bridge(mb, partial, 0, 0, dev, value, use_pec);
}

int32_t pmbus_read_iout_bridge(PMBUS_BRIDGE_TARGET, uint8_t dev, int16_t* value, int use_pec) {
    // Checked here as well, because fetch_word receives raw rather than value.
    if (!value) return E_VEXTREL_MISSING_HANDLE;
    uint16_t raw = 0;
    int32_t rc = fetch_word(PMBUS_DEV, PMBUS_CMD_READ_IOUT, &raw, use_pec);
    // Reinterprets the word as two's complement, so 0xFFFE becomes -2.
    if (rc == E_VEXTREL_OK) *value = static_cast<int16_t>(raw);
    return rc;
}
int32_t pmbus_read_iout(PMBUS_TARGET, uint8_t dev, int16_t* value, int use_pec) {
    return pmbus_read_iout_bridge(mb, partial, 0, 0, dev, value, use_pec);
}

int32_t pmbus_read_status_word_bridge(PMBUS_BRIDGE_TARGET, uint8_t dev, uint16_t* value,
                                      int use_pec) {
    return fetch_word(PMBUS_DEV, PMBUS_CMD_STATUS_WORD, value, use_pec);
}
int32_t pmbus_read_status_word(PMBUS_TARGET, uint8_t dev, uint16_t* value, int use_pec) {
    return pmbus_read_status_word_bridge(mb, partial, 0, 0, dev, value, use_pec);
}

int32_t pmbus_read_status_byte_bridge(PMBUS_BRIDGE_TARGET, uint8_t dev, uint8_t command,
                                      uint8_t* value, int use_pec) {
    // Any other command is refused before the bus is touched.
    if (!is_status_byte(command)) {
        VEXTREL_ERROR("pmbus_read_status_byte(): 0x%02X is no status byte command\n", command);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    return fetch_byte(PMBUS_DEV, command, value, use_pec);
}
int32_t pmbus_read_status_byte(PMBUS_TARGET, uint8_t dev, uint8_t command, uint8_t* value,
                               int use_pec) {
    return pmbus_read_status_byte_bridge(mb, partial, 0, 0, dev, command, value, use_pec);
}

int32_t pmbus_read_mfr_common_bridge(PMBUS_BRIDGE_TARGET, uint8_t dev, uint8_t* value,
                                     int use_pec) {
    // A single byte; reset_devices polls its ready bits through this read.
    return fetch_byte(PMBUS_DEV, PMBUS_CMD_MFR_COMMON, value, use_pec);
}
int32_t pmbus_read_mfr_common(PMBUS_TARGET, uint8_t dev, uint8_t* value, int use_pec) {
    return pmbus_read_mfr_common_bridge(mb, partial, 0, 0, dev, value, use_pec);
}

int32_t pmbus_read_mfr_e5_bridge(PMBUS_BRIDGE_TARGET, uint8_t dev, uint16_t* value, int use_pec) {
    return fetch_word(PMBUS_DEV, PMBUS_CMD_MFR_E5, value, use_pec);
}
int32_t pmbus_read_mfr_e5(PMBUS_TARGET, uint8_t dev, uint16_t* value, int use_pec) {
    return pmbus_read_mfr_e5_bridge(mb, partial, 0, 0, dev, value, use_pec);
}

int32_t pmbus_mfr_reset_bridge(PMBUS_BRIDGE_TARGET, uint8_t dev, int use_pec) {
    return send(PMBUS_DEV, PMBUS_CMD_MFR_RESET, nullptr, 0, use_pec);
}
int32_t pmbus_mfr_reset(PMBUS_TARGET, uint8_t dev, int use_pec) {
    return pmbus_mfr_reset_bridge(mb, partial, 0, 0, dev, use_pec);
}

}  // extern "C"
