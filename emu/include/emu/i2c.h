// The I2C tree behind the management controller of one motherboard: identification PROMs,
// PCA9535-type expanders, temperature sensors, ADCs and I2C bridges, each at its hierarchical
// address (site byte, connector index, path bytes, device address; no length byte). The
// firmware reaches it through the I2C, IDPROM and scan message types that install_i2c adds.
//
// Devices are shared between the test that built the tree and the emulator's copy, so a test
// inspects a PROM the host wrote or changes a sensor while a host is connected. Every device
// and the tree lock their own state.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "emu/mgmt_firmware.h"

namespace vemu {

// The next place in the order of writes to the devices of FPGA modules (expander outputs, PMBus
// commands, FM controller events), one count for the whole process: a test sees which supply
// came on before which.
uint64_t next_device_write_order();

enum : uint16_t {
    kMsgIdpromRead = 19,
    kMsgIdpromWrite = 20,
    kMsgI2cRead = 23,
    kMsgI2cWrite = 24,
    kMsgScan = 32,
    kMsgScanV2 = 44
};

// The error text of the firmware for an address where no device answers.
inline constexpr const char* kI2cNoDevice = "E_I2C_NO_DEVICE";

using I2cPath = std::vector<uint8_t>;  // hierarchical address without its length byte

class I2cDevice {
  public:
    virtual ~I2cDevice() = default;
    // A write transfer: the register byte, then the data bytes.
    virtual void write(uint8_t reg, const std::vector<uint8_t>& data) = 0;
    // A read transfer of `count` bytes; with a register the pointer is written first.
    virtual std::vector<uint8_t> read(std::optional<uint8_t> reg, size_t count) = 0;
    // A device that does not acknowledge its address fails every transfer at once.
    virtual bool acknowledges() { return true; }
};

// 256 8-bit registers behind a pointer that a write sets and every byte moves on.
class I2cByteRegisters : public I2cDevice {
  public:
    explicit I2cByteRegisters(uint8_t fill) { bytes_.fill(fill); }
    void write(uint8_t reg, const std::vector<uint8_t>& data) override;
    std::vector<uint8_t> read(std::optional<uint8_t> reg, size_t count) override;
    std::vector<uint8_t> bytes();
    void set_byte(uint8_t reg, uint8_t value);

  private:
    std::mutex mu_;
    std::array<uint8_t, 256> bytes_;
    uint8_t pointer_ = 0;
};

// Identification PROM: a 256-byte image.
class I2cIdprom : public I2cByteRegisters {
  public:
    explicit I2cIdprom(const std::vector<uint8_t>& image);  // shorter images are 0xFF filled
    std::vector<uint8_t> image() { return bytes(); }
    void set_image(const std::vector<uint8_t>& image);
};

// PCA9535-type expander: register pairs 0 inputs, 2 outputs, 4 polarity, 6 configuration. Input
// bits in `wired` follow the output bits; the others read `external`. Polarity inverts inputs.
class I2cPca9535 : public I2cDevice {
  public:
    explicit I2cPca9535(uint16_t wired = 0xFFFF, uint16_t external = 0);
    void write(uint8_t reg, const std::vector<uint8_t>& data) override;
    std::vector<uint8_t> read(std::optional<uint8_t> reg, size_t count) override;
    uint16_t reg16(uint8_t reg);  // 2, 4 or 6
    void set_external(uint16_t inputs);

  private:
    uint8_t byte_at(uint8_t reg);  // lock held
    std::mutex mu_;
    uint8_t regs_[8] = {0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF};
    uint16_t wired_, external_;
    uint8_t pointer_ = 0;
};

// Temperature sensor: register 0 the local and register 1 the remote temperature (8-bit two's
// complement), further registers as set.
class I2cTempSensor : public I2cByteRegisters {
  public:
    explicit I2cTempSensor(int celsius = 40);
    void set_register(uint8_t reg, uint8_t value) { set_byte(reg, value); }
    void set_celsius(int celsius);
};

// Four-channel 12-bit ADC: the register 1 << (channel + 3) selects channel 1..4; an answer is
// two bytes, the channel - 1 in bits 4-5 of the first, the value in its low nibble and the
// second.
class I2cAdc : public I2cDevice {
  public:
    I2cAdc() = default;
    void write(uint8_t reg, const std::vector<uint8_t>& data) override;
    std::vector<uint8_t> read(std::optional<uint8_t> reg, size_t count) override;
    void set_channel(unsigned channel, uint16_t value);  // channel 1..4

  private:
    std::mutex mu_;
    uint16_t values_[4] = {0, 0, 0, 0};
    unsigned selected_ = 1;
};

// I2C bridge: commands 2 (write to a slave), 3 (read), 4 (write, then read) and 14 (select
// status). A transfer keeps the busy bit set for `busy_polls` status reads; scripted status
// bytes replace the next status reads. Reads hand out the status, then the bytes the slave
// gave. Slaves are byte stores: a write appends, a read takes from the front (zeros when empty);
// an attached device takes the slave's transfers instead (its first byte is the register), and
// one that does not acknowledge ends the transfer with the status kNoAcknowledge.
class I2cBridge : public I2cDevice {
  public:
    static constexpr uint8_t kNoAcknowledge = 0x20;
    explicit I2cBridge(unsigned busy_polls = 1);
    void attach(uint8_t slave, std::shared_ptr<I2cDevice> device);
    void write(uint8_t reg, const std::vector<uint8_t>& data) override;
    std::vector<uint8_t> read(std::optional<uint8_t> reg, size_t count) override;
    void script_status(const std::vector<uint8_t>& statuses);
    void queue_slave_bytes(uint8_t slave, const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> written_to(uint8_t slave);
    unsigned status_reads();

  private:
    void transfer(uint8_t slave, const uint8_t* out, size_t out_count, size_t in_count);
    bool device_transfer(uint8_t slave, const uint8_t* out, size_t out_count, size_t in_count);
    std::mutex mu_;
    std::map<uint8_t, std::shared_ptr<I2cDevice>> attached_;
    uint8_t transfer_status_ = 0;
    unsigned busy_polls_, busy_left_ = 0, status_reads_ = 0;
    bool status_selected_ = false;
    std::deque<uint8_t> scripted_;
    std::vector<uint8_t> last_read_;
    std::map<uint8_t, std::deque<uint8_t>> to_read_;
    std::map<uint8_t, std::vector<uint8_t>> written_;
};

// The devices of one motherboard, in the order the scan lists them.
class I2cTree {
  public:
    // `v2_only`: the device is behind a V2 connector and listed by the scan only once the
    // controller scans V2 connectors (after a SCAN_V2 request).
    I2cTree& add(I2cPath path, std::shared_ptr<I2cDevice> device, bool v2_only = false);
    I2cTree& add_prom(I2cPath path, std::vector<uint8_t> image, bool v2_only = false);
    std::shared_ptr<I2cDevice> find(const I2cPath& path);
    template <typename T>
    std::shared_ptr<T> get(const I2cPath& path) {
        return std::dynamic_pointer_cast<T>(find(path));
    }
    // The scan answer: 16-bit little-endian count, then each address with its length byte.
    std::vector<uint8_t> topology();
    void set_v2_scanning(bool on);
    bool v2_scanning();

  private:
    struct Entry {
        I2cPath path;
        std::shared_ptr<I2cDevice> device;
        bool v2_only;
    };
    std::mutex mu_;
    std::vector<Entry> entries_;
    bool v2_ = false;
};

// Adds the I2C, IDPROM, SCAN and SCAN_V2 message types to `fw`, answering from `tree`. Absent
// devices answer the error "E_I2C_NO_DEVICE"; requests too short for what they announce answer
// "E_MBOX_INVALID_LENGTH".
void install_i2c(MgmtFirmware& fw, std::shared_ptr<I2cTree> tree);

}  // namespace vemu
