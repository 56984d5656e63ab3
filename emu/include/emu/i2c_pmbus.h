// A PMBus power device (regulator or power manager) on an I2C bus: pages of registers, the packet
// error check in both directions, the output voltage commands and limits, STATUS_WORD with
// POWER_GOOD#, MFR_COMMON busy for a while after a store to NVM, restore, clear faults and reset.
//
// Place it in an I2cTree at its address for direct access, or attach it to an I2cBridge as a
// slave. A device answers at the address it is built with; PECs cover that address, so a
// device that stands for a global address is built with that address.
//
// Writes: a write carries the command's data bytes, and one more byte is its PEC, which must be
// right or the write is dropped and STATUS_CML gets its PEC bit. PAGE_PLUS_WRITE carries a block
// (count, page, command, data); PAGE_PLUS_READ is a process call: the write of (2, page,
// command) is answered by the next read with (count, data, PEC). Reads answer the command's data
// bytes followed by their PEC; a read of fewer bytes gets no PEC.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "emu/i2c.h"

namespace vemu {

class I2cPmbusDevice : public I2cDevice {
  public:
    // One logged write (PEC stripped): the page it went to, the command and its data bytes.
    struct Write {
        unsigned page;
        uint8_t command;
        std::vector<uint8_t> data;
        bool pec;
        uint64_t order = next_device_write_order();  // place among all module device writes
    };
    static constexpr uint8_t kEeData = 0xBF;  // the NVM data command of the default set-up

    explicit I2cPmbusDevice(uint8_t address, unsigned pages = 1);
    void write(uint8_t reg, const std::vector<uint8_t>& data) override;
    std::vector<uint8_t> read(std::optional<uint8_t> reg, size_t count) override;
    bool acknowledges() override;

    // Knobs.
    void set_acknowledge(bool on);  // off: the device answers nothing
    void set_corrupt_pec(bool on);  // the PEC of every answer is wrong
    void set_never_good(unsigned page, bool on);
    void set_stays_busy(bool on);                     // MFR_COMMON never shows "not busy" again
    void set_busy_time(std::chrono::milliseconds t);  // after a store, restore, NVM write, reset
    void set_data_size(uint8_t command, unsigned bytes);  // of commands it does not know
    void set_nvm_command(uint8_t command);  // writes of it go to NVM, reads come back from it

    // Inspection and set-up.
    uint16_t value(unsigned page, uint8_t command);
    void set_value(unsigned page, uint8_t command, uint16_t value);
    std::vector<Write> writes();
    std::vector<uint16_t> nvm();
    unsigned pec_failures();
    unsigned writes_while_busy();
    unsigned page();

  private:
    using Clock = std::chrono::steady_clock;
    unsigned size_of(uint8_t command) const;
    void apply(unsigned page, uint8_t command, const std::vector<uint8_t>& data);
    void command_only(uint8_t command);
    void start_busy();
    bool busy() const;
    uint16_t status_word(unsigned page);
    uint16_t answer(unsigned page, uint8_t command);
    bool pec_ok(const std::vector<uint8_t>& transaction);
    void write_locked(uint8_t reg, const std::vector<uint8_t>& data);
    std::vector<uint8_t> framed(const std::vector<uint8_t>& head, std::vector<uint8_t> data,
                                size_t count);

    std::mutex mu_;
    const uint8_t address_;
    const unsigned pages_;
    unsigned page_ = 0;
    std::map<unsigned, std::map<uint8_t, uint16_t>> regs_, stored_;
    std::map<uint8_t, unsigned> sizes_;
    std::set<unsigned> never_good_;
    std::vector<Write> writes_;
    std::vector<uint16_t> nvm_;
    size_t nvm_read_ = 0;
    uint8_t nvm_command_ = kEeData;
    std::optional<std::vector<uint8_t>> process_call_;
    uint8_t last_command_ = 0;
    bool ack_ = true, corrupt_pec_ = false, stays_busy_ = false;
    std::chrono::milliseconds busy_time_{20};
    Clock::time_point busy_until_{};
    unsigned pec_failures_ = 0, writes_while_busy_ = 0;
};

}  // namespace vemu
