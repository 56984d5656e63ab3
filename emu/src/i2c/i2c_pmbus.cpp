// PMBus power device: registers per page, PEC on every transfer, output and limits, busy NVM.
#include "emu/i2c_pmbus.h"

#include <initializer_list>

namespace vemu {

namespace {

enum : uint8_t {
    kPage = 0x00,
    kOperation = 0x01,
    kClearFaults = 0x03,
    kPagePlusWrite = 0x05,
    kPagePlusRead = 0x06,
    kStoreUserAll = 0x15,
    kRestoreUserAll = 0x16,
    kVoutCommand = 0x21,
    kOvFaultLimit = 0x40,
    kUvFaultLimit = 0x44,
    kStatusWord = 0x79,
    kStatusVout = 0x7A,
    kStatusCml = 0x7E,
    kStatusMfr = 0x80,
    kReadVout = 0x8B,
    kMfrCommon = 0xEF,
    kMfrReset = 0xFD
};
// Bit of OPERATION that turns the output on; status_word treats a page as off without it.
constexpr uint8_t kOn = 0x80;            // OPERATION
constexpr uint8_t kCmlPecFailed = 0x20;  // STATUS_CML
constexpr uint8_t kCmlInvalidData = 0x40;
// STATUS_WORD bits this model sets: power not good, output off, and a communication fault pending
// in STATUS_CML.
constexpr uint16_t kWordPowerGoodN = 0x0800, kWordOff = 0x0040, kWordCml = 0x0002;
constexpr uint8_t kNotBusy = 0x40, kNotPending = 0x08;  // MFR_COMMON

// SMBus PEC: CRC-8 with polynomial 0x07, starting at zero, most significant bit first. Run over a
// transfer that already ends in its PEC, the result is 0 exactly when that PEC matches.
uint8_t crc8(const std::vector<uint8_t>& bytes) {
    uint8_t crc = 0;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i)
            crc = static_cast<uint8_t>(crc & 0x80 ? crc << 1 ^ 7 : crc << 1);
    }
    return crc;
}

// Low byte first, `bytes` of them; for example 0x1234 with 2 gives {0x34, 0x12}, and with 1 gives
// {0x34}.
std::vector<uint8_t> little_endian(uint16_t value, unsigned bytes) {
    std::vector<uint8_t> out;
    for (unsigned i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return out;
}

uint16_t from_little_endian(const uint8_t* data, size_t n) {
    uint16_t v = 0;
    // Reads at most two bytes, so a longer payload keeps only its first two.
    for (size_t i = 0; i < n && i < 2; ++i) v = static_cast<uint16_t>(v | data[i] << (8 * i));
    return v;
}

}  // namespace

// A page count of 0 becomes 1. Commands missing from sizes_ default to two data bytes in size_of;
// the lists here mark send-byte commands (0) and byte commands (1).
I2cPmbusDevice::I2cPmbusDevice(uint8_t address, unsigned pages)
    : address_(address), pages_(pages ? pages : 1) {
    for (uint8_t c :
         std::initializer_list<uint8_t>{kClearFaults, kStoreUserAll, kRestoreUserAll, kMfrReset})
        sizes_[c] = 0;
    for (uint8_t c : std::initializer_list<uint8_t>{kPage, kOperation, 0x10, 0x41, 0x45, 0x47,
                                                    kStatusMfr, kMfrCommon})
        sizes_[c] = 1;
    for (uint8_t c = kStatusVout; c <= kStatusCml; ++c) sizes_[c] = 1;
    // OV limit starts at its maximum so power-good depends only on VOUT, UV limit and OPERATION
    // until a limit is written. stored_ is snapshotted so a restore or reset before any store
    // returns to these defaults.
    for (unsigned p = 0; p < pages_; ++p) regs_[p][kOvFaultLimit] = 0xFFFF;
    stored_ = regs_;
}

unsigned I2cPmbusDevice::size_of(uint8_t command) const {
    auto it = sizes_.find(command);
    return it == sizes_.end() ? 2 : it->second;
}

// `transaction` holds the address byte, command, data and PEC; a failure is counted and flagged in
// STATUS_CML of the current page.
bool I2cPmbusDevice::pec_ok(const std::vector<uint8_t>& transaction) {
    if (crc8(transaction) == 0) return true;
    ++pec_failures_;
    regs_[page_][kStatusCml] |= kCmlPecFailed;
    return false;
}

void I2cPmbusDevice::write(uint8_t reg, const std::vector<uint8_t>& data) {
    std::lock_guard lock(mu_);
    // A device that does not acknowledge drops writes silently; while busy, writes are counted and
    // dropped without any effect.
    if (!ack_) return;
    if (busy()) {
        ++writes_while_busy_;
        return;
    }
    write_locked(reg, data);
}

void I2cPmbusDevice::write_locked(uint8_t reg, const std::vector<uint8_t>& data) {
    last_command_ = reg;
    process_call_.reset();
    // The PEC covers the write address byte, which is the 7-bit address shifted left with the read
    // bit clear.
    std::vector<uint8_t> transaction{static_cast<uint8_t>(address_ << 1), reg};
    transaction.insert(transaction.end(), data.begin(), data.end());
    // PAGE_PLUS_READ only stores the call (count, page, command) for the following read without a
    // register; shorter calls are ignored.
    if (reg == kPagePlusRead) {
        if (data.size() >= 3) process_call_ = data;
        return;
    }
    if (reg == kPagePlusWrite) {
        // data[0] is the block count and must cover at least page and command and be fully
        // present. One byte beyond it is the PEC. Example: {3, 1, 0x01, 0x80} writes OPERATION
        // 0x80 on page 1 without PEC.
        if (data.empty() || data[0] < 2 || data.size() < data[0] + 1u) return;
        const bool pec = data.size() > data[0] + 1u;
        if (pec && !pec_ok(transaction)) return;
        writes_.push_back({data[1], data[2], {data.begin() + 3, data.begin() + 1 + data[0]}, pec});
        apply(data[1], data[2], writes_.back().data);
        return;
    }
    // A PEC is recognised only when exactly one byte beyond the command's size arrives; for a
    // two-byte command, 3 bytes mean the last is PEC, while 2 or 4 bytes are all taken as data.
    const bool pec = data.size() == size_of(reg) + 1;
    if (pec && !pec_ok(transaction)) return;
    std::vector<uint8_t> payload(data.begin(), data.end() - (pec ? 1 : 0));
    writes_.push_back({page_, reg, payload, pec});
    apply(page_, reg, payload);
}

void I2cPmbusDevice::apply(unsigned page, uint8_t command, const std::vector<uint8_t>& data) {
    // An out-of-range page flags invalid data on the current page, not on the addressed one.
    if (page >= pages_) {
        regs_[page_][kStatusCml] |= kCmlInvalidData;
        return;
    }
    if (data.empty()) return command_only(command);
    if (command == kPage) {
        if (data[0] < pages_)
            page_ = data[0];
        else
            regs_[page_][kStatusCml] |= kCmlInvalidData;
        return;
    }
    // The NVM command takes its data as 16-bit little-endian words, dropping an odd trailing byte,
    // then starts the busy period.
    if (command == nvm_command_) {
        for (size_t i = 0; i + 1 < data.size(); i += 2)
            nvm_.push_back(from_little_endian(&data[i], 2));
        start_busy();
        return;
    }
    // Registers are stored as 16-bit values from at most the first two bytes.
    regs_[page][command] = from_little_endian(data.data(), data.size());
}

void I2cPmbusDevice::command_only(uint8_t command) {
    switch (command) {
        case kClearFaults:
            // Clears STATUS_VOUT through STATUS_CML and STATUS_MFR on every page present in regs_.
            for (auto& entry : regs_) {
                auto& regs = entry.second;
                for (uint8_t c = kStatusVout; c <= kStatusCml; ++c) regs[c] = 0;
                regs[kStatusMfr] = 0;
            }
            break;
        case kStoreUserAll:
            stored_ = regs_;
            start_busy();
            break;
        case kRestoreUserAll:
            regs_ = stored_;
            start_busy();
            break;
        // MFR_RESET also returns to page 0 and restarts NVM reads from the first word; the NVM
        // words themselves are kept.
        case kMfrReset:
            regs_ = stored_;
            page_ = 0;
            nvm_read_ = 0;
            start_busy();
            break;
        default:
            break;
    }
}

void I2cPmbusDevice::start_busy() {
    busy_until_ = Clock::now() + busy_time_;
}

bool I2cPmbusDevice::busy() const {
    // set_stays_busy holds the device busy regardless of the timer.
    return stays_busy_ || Clock::now() < busy_until_;
}

uint16_t I2cPmbusDevice::status_word(unsigned page) {
    auto& r = regs_[page];
    const bool on = r[kOperation] & kOn;
    const uint16_t vout = r[kVoutCommand];
    // Power is good only when on, not forced bad, and VOUT within [UV limit, OV limit]. For
    // example an output that is off gives 0x0840, and an on page with VOUT above the OV limit
    // gives 0x0800.
    const bool good =
        on && !never_good_.count(page) && vout >= r[kUvFaultLimit] && vout <= r[kOvFaultLimit];
    uint16_t word = 0;
    if (!good) word |= kWordPowerGoodN;
    if (!on) word |= kWordOff;
    if (r[kStatusCml]) word |= kWordCml;
    return word;
}

uint16_t I2cPmbusDevice::answer(unsigned page, uint8_t command) {
    switch (command) {
        case kPage:
            return static_cast<uint16_t>(page_);
        case kStatusWord:
            return status_word(page);
        case kReadVout:
            // READ_VOUT reads 0 whenever power is not good, otherwise the commanded voltage.
            return status_word(page) & kWordPowerGoodN ? 0 : regs_[page][kVoutCommand];
        case kMfrCommon:
            // MFR_COMMON reads 0 while busy and 0x48 when idle.
            return busy() ? 0 : kNotBusy | kNotPending;
        default:
            break;
    }
    // Each NVM read returns the next stored word and advances; past the end it answers 0xFFFF.
    if (command == nvm_command_) return nvm_read_ < nvm_.size() ? nvm_[nvm_read_++] : 0xFFFF;
    return regs_[page][command];
}

std::vector<uint8_t> I2cPmbusDevice::framed(const std::vector<uint8_t>& head,
                                            std::vector<uint8_t> data, size_t count) {
    std::vector<uint8_t> all = head;
    all.insert(all.end(), data.begin(), data.end());
    // PEC covers head and data; corrupt_pec_ flips it by 0x5A so every read's PEC mismatches.
    data.push_back(static_cast<uint8_t>(crc8(all) ^ (corrupt_pec_ ? 0x5A : 0)));
    // Pads with 0xFF when more bytes are read than the answer has, or cuts the answer, PEC first,
    // when fewer are read.
    data.resize(count, 0xFF);
    return data;
}

std::vector<uint8_t> I2cPmbusDevice::read(std::optional<uint8_t> reg, size_t count) {
    std::lock_guard lock(mu_);
    // Not acknowledging reads as an idle bus: all 0xFF.
    if (!ack_) return std::vector<uint8_t>(count, 0xFF);
    const auto wr = static_cast<uint8_t>(address_ << 1), rd = static_cast<uint8_t>(wr | 1);
    // A read without a register right after PAGE_PLUS_READ answers it as a block: a count byte,
    // then that many data bytes. A page beyond pages_ falls back to the current page.
    if (!reg && process_call_) {
        const std::vector<uint8_t> call = *process_call_;
        process_call_.reset();
        const unsigned n = size_of(call[2]);
        std::vector<uint8_t> data{static_cast<uint8_t>(n)};
        for (uint8_t b : little_endian(answer(call[1] < pages_ ? call[1] : page_, call[2]), n))
            data.push_back(b);
        std::vector<uint8_t> head{wr, kPagePlusRead};
        // The PEC of a process call covers the whole written call plus the read address byte.
        head.insert(head.end(), call.begin(), call.end());
        head.push_back(rd);
        return framed(head, data, count);
    }
    // A read without a register and without a pending call repeats the last command.
    const uint8_t command = reg ? *reg : last_command_;
    last_command_ = command;
    return framed({wr, command, rd}, little_endian(answer(page_, command), size_of(command)),
                  count);
}

bool I2cPmbusDevice::acknowledges() {
    std::lock_guard lock(mu_);
    return ack_;
}

void I2cPmbusDevice::set_acknowledge(bool on) {
    std::lock_guard lock(mu_);
    ack_ = on;
}

void I2cPmbusDevice::set_corrupt_pec(bool on) {
    std::lock_guard lock(mu_);
    corrupt_pec_ = on;
}

void I2cPmbusDevice::set_never_good(unsigned page, bool on) {
    std::lock_guard lock(mu_);
    if (on)
        never_good_.insert(page);
    else
        never_good_.erase(page);
}

void I2cPmbusDevice::set_stays_busy(bool on) {
    std::lock_guard lock(mu_);
    stays_busy_ = on;
}

void I2cPmbusDevice::set_busy_time(std::chrono::milliseconds t) {
    std::lock_guard lock(mu_);
    busy_time_ = t;
}

void I2cPmbusDevice::set_data_size(uint8_t command, unsigned bytes) {
    std::lock_guard lock(mu_);
    sizes_[command] = bytes;
}

void I2cPmbusDevice::set_nvm_command(uint8_t command) {
    std::lock_guard lock(mu_);
    nvm_command_ = command;
}

// value and set_value reach registers directly, without the acknowledge, busy or PEC checks that
// bus transfers go through.
uint16_t I2cPmbusDevice::value(unsigned page, uint8_t command) {
    std::lock_guard lock(mu_);
    return regs_[page][command];
}

void I2cPmbusDevice::set_value(unsigned page, uint8_t command, uint16_t value) {
    std::lock_guard lock(mu_);
    regs_[page][command] = value;
}

std::vector<I2cPmbusDevice::Write> I2cPmbusDevice::writes() {
    std::lock_guard lock(mu_);
    return writes_;
}

std::vector<uint16_t> I2cPmbusDevice::nvm() {
    std::lock_guard lock(mu_);
    return nvm_;
}

unsigned I2cPmbusDevice::pec_failures() {
    std::lock_guard lock(mu_);
    return pec_failures_;
}

unsigned I2cPmbusDevice::writes_while_busy() {
    std::lock_guard lock(mu_);
    return writes_while_busy_;
}

unsigned I2cPmbusDevice::page() {
    std::lock_guard lock(mu_);
    return page_;
}

}  // namespace vemu
