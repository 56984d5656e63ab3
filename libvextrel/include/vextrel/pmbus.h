/* PMBus power devices (voltage regulators and power managers of the FPGA modules), reached
 * through the management controller of a motherboard, either directly on the module's I2C bus or
 * through an I2C bridge on it.
 *
 * A device is named by its target: the motherboard record, the partial hierarchical I2C address
 * of its bus (vextrel/i2c.h), the bridge's device address with a flag that says whether the
 * bridge is used, and the device's 7-bit address. Every transfer may carry the packet error check
 * (PEC, CRC-8 over the whole SMBus transaction, addresses included).
 *
 * Threads: every operation here uses the shared packet buffer of the management protocol and must
 * run under the system resource lock (vextrel_lock), on the thread that holds it; none takes the
 * lock itself. Buffers stay the caller's; nothing is kept between calls. The conversions are pure
 * and may run anywhere. */
#ifndef VEXTREL_PMBUS_H
#define VEXTREL_PMBUS_H

#include <stdint.h>

#include "vextrel/handle.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* Bytes one transfer may span: command, data and PEC (reads: the addresses too). */
#define PMBUS_MAX_TRANSFER 512
/* Most data bytes of a paged write (the block also carries its page and command). */
#define PMBUS_MAX_PAGED_DATA 253
/* Page argument of the paged transfers that selects no page. */
#define PMBUS_NO_PAGE (-1)
/* Addresses every PMBus device of a module answers besides its own. */
#define PMBUS_GLOBAL_ADDRESS_A 0x5A
#define PMBUS_GLOBAL_ADDRESS_B 0x5B

/* Command codes the accessors use. */
enum {
    PMBUS_CMD_PAGE = 0x00,
    PMBUS_CMD_OPERATION = 0x01,
    PMBUS_CMD_CLEAR_FAULTS = 0x03,
    PMBUS_CMD_PAGE_PLUS_WRITE = 0x05,
    PMBUS_CMD_PAGE_PLUS_READ = 0x06,
    PMBUS_CMD_WRITE_PROTECT = 0x10,
    PMBUS_CMD_STORE_USER_ALL = 0x15,
    PMBUS_CMD_RESTORE_USER_ALL = 0x16,
    PMBUS_CMD_VOUT_COMMAND = 0x21,
    PMBUS_CMD_VOUT_MAX = 0x24,
    PMBUS_CMD_VOUT_MARGIN_HIGH = 0x25,
    PMBUS_CMD_VOUT_MARGIN_LOW = 0x26,
    PMBUS_CMD_VOUT_OV_FAULT_LIMIT = 0x40,
    PMBUS_CMD_VOUT_OV_FAULT_RESPONSE = 0x41,
    PMBUS_CMD_VOUT_OV_WARN_LIMIT = 0x42,
    PMBUS_CMD_VOUT_UV_WARN_LIMIT = 0x43,
    PMBUS_CMD_VOUT_UV_FAULT_LIMIT = 0x44,
    PMBUS_CMD_VOUT_UV_FAULT_RESPONSE = 0x45,
    PMBUS_CMD_IOUT_OC_FAULT_RESPONSE = 0x47,
    PMBUS_CMD_STATUS_WORD = 0x79,
    PMBUS_CMD_STATUS_VOUT = 0x7A,
    PMBUS_CMD_STATUS_IOUT = 0x7B,
    PMBUS_CMD_STATUS_INPUT = 0x7C,
    PMBUS_CMD_STATUS_TEMPERATURE = 0x7D,
    PMBUS_CMD_STATUS_CML = 0x7E,
    PMBUS_CMD_STATUS_MFR_SPECIFIC = 0x80,
    PMBUS_CMD_READ_VOUT = 0x8B,
    PMBUS_CMD_READ_IOUT = 0x8C,
    PMBUS_CMD_MFR_E5 = 0xE5,
    PMBUS_CMD_MFR_COMMON = 0xEF,
    PMBUS_CMD_MFR_RESET = 0xFD
};

/* STATUS_WORD bit that is set while an output is not good. */
#define PMBUS_STATUS_WORD_POWER_GOOD_N 0x0800
/* MFR_COMMON bits: the device is not busy; its output is not in transition. */
#define PMBUS_MFR_COMMON_NOT_BUSY 0x40
#define PMBUS_MFR_COMMON_NOT_PENDING 0x08

/* Voltage types of pmbus_set_vout_value (the index selects the command). */
enum {
    PMBUS_VOUT_COMMAND = 0,
    PMBUS_VOUT_MARGIN_HIGH = 1,
    PMBUS_VOUT_MARGIN_LOW = 2,
    PMBUS_VOUT_OV_WARN_LIMIT = 3,
    PMBUS_VOUT_OV_FAULT_LIMIT = 4,
    PMBUS_VOUT_UV_WARN_LIMIT = 5,
    PMBUS_VOUT_UV_FAULT_LIMIT = 6,
    PMBUS_VOUT_MAX = 7
};
/* Values of pmbus_set_vout_all, indexed by the voltage types 0..6. */
#define PMBUS_VOUT_ALL_COUNT 7

/* Fault types of pmbus_set_fault_response. */
enum { PMBUS_FAULT_VOUT_UV = 0, PMBUS_FAULT_VOUT_OV = 1, PMBUS_FAULT_IOUT_OC = 2 };

/* ---- Transfers ---- */

/* Reads `count` data bytes of `command` (count + 4 at most PMBUS_MAX_TRANSFER). With `use_pec`
 * one byte more is read and the CRC-8 over the whole transaction must come out 0; a mismatch is
 * E_VEXTREL_INTERNAL_ERROR ("PEC ERROR during pmbus read"). Without the bridge (`use_bridge` 0)
 * the controller reads with the command as register; `bridge` is then unused. Lower-layer
 * failures are returned unchanged (E_VEXTREL_I2C_NO_DEVICE for a device that does not answer). */
int32_t pmbus_read(vextrel_motherboard* mb, const uint8_t* partial, uint8_t bridge, int use_bridge,
                   uint8_t dev, uint8_t command, uint8_t* data, uint32_t count, int use_pec);

/* Writes `command` and `count` data bytes (count + 3 at most PMBUS_MAX_TRANSFER), with the PEC
 * byte appended when `use_pec` is set. */
int32_t pmbus_write(vextrel_motherboard* mb, const uint8_t* partial, uint8_t bridge, int use_bridge,
                    uint8_t dev, uint8_t command, const uint8_t* data, uint32_t count, int use_pec);

/* Paged forms: `page` 0..255 addresses one page of a multi-page device (PAGE_PLUS_WRITE and
 * PAGE_PLUS_READ), PMBUS_NO_PAGE none (a plain transfer). Another page is
 * E_VEXTREL_INTERNAL_ERROR. A paged write carries at most PMBUS_MAX_PAGED_DATA bytes. Without the
 * bridge a paged read selects the page with PAGE first and stays on it. */
int32_t pmbus_write_paged(vextrel_motherboard* mb, const uint8_t* partial, uint8_t bridge,
                          int use_bridge, uint8_t dev, int32_t page, uint8_t command,
                          const uint8_t* data, uint32_t count, int use_pec);
int32_t pmbus_read_paged(vextrel_motherboard* mb, const uint8_t* partial, uint8_t bridge,
                         int use_bridge, uint8_t dev, int32_t page, uint8_t command, uint8_t* data,
                         uint32_t count, int use_pec);

/* ---- Accessors ----
 * Each is one transfer with its command fixed. The plain form talks to the device directly; the
 * form ending in _bridge takes the bridge arguments of the transfers. Words go out and come back
 * low byte first. */

/* PAGE: `page` 0..255, else "ERROR Invalid page number (%i)" and E_VEXTREL_INTERNAL_ERROR. */
int32_t pmbus_set_page(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev, int32_t page,
                       int use_pec);
int32_t pmbus_set_page_bridge(vextrel_motherboard* mb, const uint8_t* partial, uint8_t bridge,
                              int use_bridge, uint8_t dev, int32_t page, int use_pec);

int32_t pmbus_set_operation(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev,
                            uint8_t operation, int use_pec);
int32_t pmbus_set_operation_bridge(vextrel_motherboard* mb, const uint8_t* partial, uint8_t bridge,
                                   int use_bridge, uint8_t dev, uint8_t operation, int use_pec);

int32_t pmbus_clear_faults(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev,
                           int use_pec);
int32_t pmbus_clear_faults_bridge(vextrel_motherboard* mb, const uint8_t* partial, uint8_t bridge,
                                  int use_bridge, uint8_t dev, int use_pec);

int32_t pmbus_set_write_protect(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev,
                                uint8_t protect, int use_pec);
int32_t pmbus_set_write_protect_bridge(vextrel_motherboard* mb, const uint8_t* partial,
                                       uint8_t bridge, int use_bridge, uint8_t dev, uint8_t protect,
                                       int use_pec);

int32_t pmbus_store_user_all(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev,
                             int use_pec);
int32_t pmbus_store_user_all_bridge(vextrel_motherboard* mb, const uint8_t* partial, uint8_t bridge,
                                    int use_bridge, uint8_t dev, int use_pec);

int32_t pmbus_restore_user_all(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev,
                               int use_pec);
int32_t pmbus_restore_user_all_bridge(vextrel_motherboard* mb, const uint8_t* partial,
                                      uint8_t bridge, int use_bridge, uint8_t dev, int use_pec);

/* Writes the LINEAR16 `value` to the command of voltage type `type` (PMBUS_VOUT_*); another type
 * logs "Failed to identify voltage type" and gives E_VEXTREL_INTERNAL_ERROR. */
int32_t pmbus_set_vout_value(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev,
                             int32_t type, uint16_t value, int use_pec);
int32_t pmbus_set_vout_value_bridge(vextrel_motherboard* mb, const uint8_t* partial, uint8_t bridge,
                                    int use_bridge, uint8_t dev, int32_t type, uint16_t value,
                                    int use_pec);

/* Writes seven LINEAR16 values, `values[type]` for the types 0..6, lowest limit first: UV fault,
 * UV warn, margin low, command, margin high, OV warn, OV fault. Stops at the first failure and
 * returns it. */
int32_t pmbus_set_vout_all(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev,
                           const uint16_t values[PMBUS_VOUT_ALL_COUNT], int use_pec);
int32_t pmbus_set_vout_all_bridge(vextrel_motherboard* mb, const uint8_t* partial, uint8_t bridge,
                                  int use_bridge, uint8_t dev,
                                  const uint16_t values[PMBUS_VOUT_ALL_COUNT], int use_pec);

/* Writes `response` OR (`retry` AND 3) to the response command of fault type `type`
 * (PMBUS_FAULT_*); another type logs "Failed to Response voltage type" and gives
 * E_VEXTREL_INTERNAL_ERROR. */
int32_t pmbus_set_fault_response(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev,
                                 int32_t type, uint8_t response, uint8_t retry, int use_pec);
int32_t pmbus_set_fault_response_bridge(vextrel_motherboard* mb, const uint8_t* partial,
                                        uint8_t bridge, int use_bridge, uint8_t dev, int32_t type,
                                        uint8_t response, uint8_t retry, int use_pec);

/* READ_VOUT (LINEAR16) and READ_IOUT (LINEAR11, signed). */
int32_t pmbus_read_vout(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev,
                        uint16_t* value, int use_pec);
int32_t pmbus_read_vout_bridge(vextrel_motherboard* mb, const uint8_t* partial, uint8_t bridge,
                               int use_bridge, uint8_t dev, uint16_t* value, int use_pec);
int32_t pmbus_read_iout(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev,
                        int16_t* value, int use_pec);
int32_t pmbus_read_iout_bridge(vextrel_motherboard* mb, const uint8_t* partial, uint8_t bridge,
                               int use_bridge, uint8_t dev, int16_t* value, int use_pec);

int32_t pmbus_read_status_word(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev,
                               uint16_t* value, int use_pec);
int32_t pmbus_read_status_word_bridge(vextrel_motherboard* mb, const uint8_t* partial,
                                      uint8_t bridge, int use_bridge, uint8_t dev, uint16_t* value,
                                      int use_pec);

/* One status byte: `command` is PMBUS_CMD_STATUS_VOUT, _IOUT, _INPUT, _TEMPERATURE, _CML or
 * _MFR_SPECIFIC; another command is E_VEXTREL_WRONG_PARAMETER before anything is sent. */
int32_t pmbus_read_status_byte(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev,
                               uint8_t command, uint8_t* value, int use_pec);
int32_t pmbus_read_status_byte_bridge(vextrel_motherboard* mb, const uint8_t* partial,
                                      uint8_t bridge, int use_bridge, uint8_t dev, uint8_t command,
                                      uint8_t* value, int use_pec);

int32_t pmbus_read_mfr_common(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev,
                              uint8_t* value, int use_pec);
int32_t pmbus_read_mfr_common_bridge(vextrel_motherboard* mb, const uint8_t* partial,
                                     uint8_t bridge, int use_bridge, uint8_t dev, uint8_t* value,
                                     int use_pec);

int32_t pmbus_read_mfr_e5(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev,
                          uint16_t* value, int use_pec);
int32_t pmbus_read_mfr_e5_bridge(vextrel_motherboard* mb, const uint8_t* partial, uint8_t bridge,
                                 int use_bridge, uint8_t dev, uint16_t* value, int use_pec);

int32_t pmbus_mfr_reset(vextrel_motherboard* mb, const uint8_t* partial, uint8_t dev, int use_pec);
int32_t pmbus_mfr_reset_bridge(vextrel_motherboard* mb, const uint8_t* partial, uint8_t bridge,
                               int use_bridge, uint8_t dev, int use_pec);

/* ---- Numeric formats ---- */

/* LINEAR16 with the exponent -12: volts = raw / 4096. */
double pmbus_linear16_to_value(uint16_t raw);
/* volts * 4096, truncated toward zero; values below 0 (and NaN) give 0, values of 16 V and more
 * 0xFFFF, so a wrong value never wraps to a low voltage. */
uint16_t pmbus_value_to_linear16(double value);
/* LINEAR11: mantissa in bits 0..10, exponent in bits 11..15, both two's complement. */
double pmbus_linear11_to_value(uint16_t raw);

/* CRC-8 (polynomial 0x07, initial 0, most significant bit first) of `count` bytes: the PEC.
 * Over a transaction that ends with its PEC byte the result is 0. */
uint8_t pmbus_pec(const uint8_t* data, uint32_t count);

/* ---- In-system programming ---- */

/* Programs the PMBus devices of one module from an ".isphex" file (Intel HEX text holding the
 * vendor's record stream). `bridge_devices` (`bridge_count` addresses) are the devices reached
 * through the bridge `bridge`; `all_devices` (`all_count` addresses) are every PMBus device of the
 * module. The whole file is decoded and checked, every device's STATUS_WORD read and every
 * record checked before the first record runs, so a malformed file or a missing device writes
 * nothing. Statuses: E_VEXTREL_INTERNAL_ERROR for a refused file or record, a failed check or a
 * failed record; E_VEXTREL_OUT_OF_MEMORY; E_VEXTREL_TIMEOUT for a device that stays busy; a
 * failing reset's own status. A failure during the execution pass leaves the devices partly
 * programmed, and the error lines name the record and device. Takes minutes on real devices.
 * Caller holds the resource lock. */
int32_t lt_pmbus_insystem_programming(vextrel_motherboard* mb, const uint8_t* partial,
                                      const char* path, uint8_t bridge,
                                      const uint8_t* bridge_devices, uint32_t bridge_count,
                                      const uint8_t* all_devices, uint32_t all_count);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
