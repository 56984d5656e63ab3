// I2C bridges: devices with a command register that run transfers on a further bus, polled
// through their status byte.
#include <cstring>

#include "core/log_macros.h"
#include "vextrel/errors.h"
#include "vextrel/i2c.h"

namespace {

// Command codes written as the register byte of a bridge write. Write, read and write-read start a
// transfer on the further bus; select-status is written with no data so that the plain reads which
// follow return the status byte.
enum : uint8_t { kCmdWrite = 2, kCmdRead = 3, kCmdWriteRead = 4, kCmdSelectStatus = 14 };
// Most bytes one command carries: three parameter bytes and the data fill 255.
constexpr uint32_t kMaxBridgeWrite = 252;
// A write-and-read may ask for at most 253 read bytes; its write part shares the 252 limit above.
constexpr uint32_t kMaxBridgeWriteRead = 253;
// Checked against the count of a plain read, which carries no data bytes of its own.
constexpr uint32_t kMaxBridgeRead = 256;
// The figure printed in all three limit messages; the checks themselves use the three constants
// above.
constexpr int kReportedLimit = 254;

// Bundles the bridge device and the partial address that reaches it, so every helper sends to the
// same device; op only names the public caller in log messages.
struct Bridge {
    vextrel_motherboard* mb;
    const uint8_t* partial;
    uint8_t dev;
    const char* op;  // operation named in messages
};

// Selects the status byte and polls it until the bridge is idle; the final status in *status.
int32_t wait_idle(const Bridge& b, uint8_t* status) {
    // Zero-length payload: the select-status command carries no data bytes.
    const uint8_t none = 0;
    int32_t rc = mbox_i2c_write(b.mb, b.partial, b.dev, kCmdSelectStatus, &none, 0);
    // polls counts status reads since the last (re)select and is reset on every arbitration
    // restart; restarts counts losses in a row and is never reset here.
    int polls = 0, restarts = 0;
    // The loop runs only while the last select-status write succeeded; a failed first write or
    // restart write drops out to the error below the loop.
    while (rc == E_VEXTREL_OK) {
        rc = mbox_i2c_read(b.mb, b.partial, b.dev, 0, 0, status, 1);
        if (rc != E_VEXTREL_OK) {
            VEXTREL_ERROR("Error: mbox_i2c_read() failed in %s() during read of status: %s\n", b.op,
                          vextrel_error_name(rc));
            return rc;
        }
        // Arbitration loss is tested before the busy bit, so a status with both bits set still
        // restarts instead of polling on.
        if (*status & VEXTREL_I2C_BRIDGE_ARBITRATION_LOST) {
            VEXTREL_DEBUG(VEXTREL_DEBUG_SYSTEM, "i2c bridge arbitration lost, restart transfer\n");
            // A bus that keeps losing arbitration would otherwise hold the lock for ever.
            if (++restarts > VEXTREL_I2C_BRIDGE_MAX_RESTARTS) {
                VEXTREL_ERROR("Error: i2c bridge lost arbitration %d times in a row\n",
                              restarts - 1);
                return E_VEXTREL_TIMEOUT;
            }
            // The restart gets a fresh poll budget, so at most MAX_RESTARTS + 1 rounds of
            // MAX_POLLS reads each are made.
            polls = 0;
            rc = mbox_i2c_write(b.mb, b.partial, b.dev, kCmdSelectStatus, &none, 0);
            continue;
        }
        // The poll is counted before the busy test, so the (MAX_POLLS + 1)th read returns a
        // timeout even when it shows the bridge idle.
        if (++polls > VEXTREL_I2C_BRIDGE_MAX_POLLS) {
            VEXTREL_ERROR(
                "Error: mbox_i2c_read() failed during read status of i2c bridge: timeout "
                "(status: 0x%02x)\n",
                *status);
            return E_VEXTREL_TIMEOUT;
        }
        // Idle means only that the busy bit is clear; any other bits stay in *status for finish()
        // to judge.
        if (!(*status & VEXTREL_I2C_BRIDGE_BUSY)) return E_VEXTREL_OK;
    }
    // Reached only when a select-status write failed.
    VEXTREL_ERROR("Error: mbox_i2c_write() failed in %s() during write of command: %s\n", b.op,
                  vextrel_error_name(rc));
    return rc;
}

// Waits for the transfer and checks that it ended without error.
int32_t finish(const Bridge& b, const char* error_text) {
    // After idle, finish treats any nonzero status as a failed transfer; error_text is a printf
    // format taking that one byte.
    uint8_t status = 0;
    int32_t rc = wait_idle(b, &status);
    if (rc != E_VEXTREL_OK) return rc;
    if (status != 0) {
        VEXTREL_ERROR(error_text, status);
        return E_VEXTREL_PLUGIN_CALL_ERROR;
    }
    return E_VEXTREL_OK;
}

// Fetches the status byte and `count` data bytes the bridge read.
int32_t fetch(const Bridge& b, uint8_t* out, uint32_t count) {
    // The bridge answers with its status byte first, so count + 1 bytes are read and the leading
    // byte is dropped; finish() already checked the status.
    uint8_t buf[VEXTREL_I2C_MAX_DATA];
    if (count + 1 > sizeof buf) {
        VEXTREL_ERROR("Error: mbox_i2c_read() failed during %s(): %s\n", b.op,
                      vextrel_error_name(E_VEXTREL_WRONG_PARAMETER));
        return E_VEXTREL_WRONG_PARAMETER;
    }
    int32_t rc = mbox_i2c_read(b.mb, b.partial, b.dev, 0, 0, buf, count + 1);
    if (rc != E_VEXTREL_OK) {
        VEXTREL_ERROR("Error: mbox_i2c_read() failed during %s(): %s\n", b.op,
                      vextrel_error_name(rc));
        return rc;
    }
    std::memcpy(out, buf + 1, count);
    return E_VEXTREL_OK;
}

// Sends a transfer command: two count bytes and the slave address, then the data.
int32_t send_transfer(const Bridge& b, uint8_t cmd, uint8_t first, uint8_t second, uint8_t slave,
                      const uint8_t* data, uint32_t count) {
    // Sized for the largest write; callers check count against kMaxBridgeWrite before calling.
    // Unused bytes stay zero.
    uint8_t bytes[3 + kMaxBridgeWrite] = {first, second, slave};
    if (count) std::memcpy(bytes + 3, data, count);
    // The command register byte is cmd, followed by the three parameter bytes and count data
    // bytes.
    int32_t rc = mbox_i2c_write(b.mb, b.partial, b.dev, cmd, bytes, 3 + count);
    if (rc != E_VEXTREL_OK) {
        VEXTREL_ERROR(
            "Error: mbox_i2c_write() failed in %s() during write of data at position %d: %s\n",
            b.op, count, vextrel_error_name(rc));
    }
    return rc;
}

}  // namespace

extern "C" {

// Sends the data with the command, then waits for the bridge to finish; nothing is read back.
int32_t mbox_i2c_bridge_write(vextrel_motherboard* mb, const uint8_t* partial, uint8_t bridge,
                              uint8_t slave, const uint8_t* data, uint32_t count) {
    const Bridge b{mb, partial, bridge, "mbox_i2c_bridge_write"};
    if (count > kMaxBridgeWrite) {
        VEXTREL_ERROR("Error: mbox_i2c_bridge_write(): only %d bytes can be written at once\n",
                      kReportedLimit);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    // Parameter bytes for a write: data count, 0, slave address.
    int32_t rc = send_transfer(b, kCmdWrite, static_cast<uint8_t>(count), 0, slave, data, count);
    if (rc != E_VEXTREL_OK) return rc;
    return finish(b, "Error in i2c bridge status: 0x%02x\n");
}

// One command makes the bridge write count bytes and then read read_count bytes from the slave;
// the data is fetched only after the bridge reports idle with a zero status.
int32_t mbox_i2c_bridge_write_and_read(vextrel_motherboard* mb, const uint8_t* partial,
                                       uint8_t bridge, uint8_t slave, const uint8_t* data,
                                       uint32_t count, uint8_t* out, uint32_t read_count) {
    const Bridge b{mb, partial, bridge, "mbox_i2c_bridge_write_and_read"};
    if (count > kMaxBridgeWrite || read_count > kMaxBridgeWriteRead) {
        VEXTREL_ERROR(
            "Error: mbox_i2c_bridge_write_and_read(): only %d bytes can be read at once\n",
            kReportedLimit);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    int32_t rc = send_transfer(b, kCmdWriteRead, static_cast<uint8_t>(count),
                               static_cast<uint8_t>(read_count), slave, data, count);
    if (rc != E_VEXTREL_OK) return rc;
    rc = finish(b, "Error in i2c bridge status: 0x%02x\n");
    // fetch runs only after a clean finish, so a failed transfer leaves out untouched.
    return rc != E_VEXTREL_OK ? rc : fetch(b, out, read_count);
}

int32_t mbox_i2c_bridge_read(vextrel_motherboard* mb, const uint8_t* partial, uint8_t bridge,
                             uint8_t slave, uint8_t* out, uint32_t count) {
    const Bridge b{mb, partial, bridge, "mbox_i2c_bridge_read"};
    if (count > kMaxBridgeRead) {
        VEXTREL_ERROR("Error: mbox_i2c_bridge_read(): only %d bytes can be read at once\n",
                      kReportedLimit);
        return E_VEXTREL_WRONG_PARAMETER;
    }
    // A read puts its count in the second parameter byte, where a write-and-read puts its read
    // count, and a zero where a write puts its data count.
    const uint8_t cmd[3] = {0, static_cast<uint8_t>(count), slave};
    int32_t rc = mbox_i2c_write(mb, partial, bridge, kCmdRead, cmd, 3);
    if (rc != E_VEXTREL_OK) {
        VEXTREL_ERROR(
            "Error: mbox_i2c_write() failed in mbox_i2c_bridge_read() during write of i2c slave "
            "address to i2c bridge: %s\n",
            vextrel_error_name(rc));
        return rc;
    }
    // Same wait and status check as the write paths, with its own message.
    rc = finish(b, "Error in status: 0x%02x\n");
    return rc != E_VEXTREL_OK ? rc : fetch(b, out, count);
}

}  // extern "C"
