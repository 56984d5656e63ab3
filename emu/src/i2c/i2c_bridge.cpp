// I2C bridge: runs transfers to slaves on its own bus on command and reports them in a status
// byte (bit 0 busy, bit 6 arbitration lost).
#include <algorithm>

#include "emu/i2c.h"

namespace vemu {

namespace {
enum : uint8_t { kCmdWrite = 2, kCmdRead = 3, kCmdWriteRead = 4, kCmdSelectStatus = 14 };
constexpr uint8_t kBusy = 0x01;
}  // namespace

I2cBridge::I2cBridge(unsigned busy_polls) : busy_polls_(busy_polls) {}

void I2cBridge::attach(uint8_t slave, std::shared_ptr<I2cDevice> device) {
    std::lock_guard lock(mu_);
    attached_[slave] = std::move(device);
}

// Runs the transfer on an attached device: the first byte written is its register; a read after
// more bytes than the register reads on from where the write left the device.
bool I2cBridge::device_transfer(uint8_t slave, const uint8_t* out, size_t out_count,
                                size_t in_count) {
    auto it = attached_.find(slave);
    if (it == attached_.end()) return false;
    I2cDevice& device = *it->second;
    if (!device.acknowledges()) {
        transfer_status_ = kNoAcknowledge;
        return true;
    }
    std::optional<uint8_t> reg;
    if (out_count > 0) reg = out[0];
    if (out_count > 1 || (reg && in_count == 0))
        device.write(*reg, std::vector<uint8_t>(out + 1, out + out_count));
    if (in_count > 0) last_read_ = device.read(out_count == 1 ? reg : std::nullopt, in_count);
    return true;
}

void I2cBridge::transfer(uint8_t slave, const uint8_t* out, size_t out_count, size_t in_count) {
    auto& written = written_[slave];
    written.insert(written.end(), out, out + out_count);
    last_read_.clear();
    transfer_status_ = 0;
    busy_left_ = busy_polls_;
    status_selected_ = false;
    if (device_transfer(slave, out, out_count, in_count)) return;
    auto& source = to_read_[slave];
    for (size_t i = 0; i < in_count; ++i) {
        last_read_.push_back(source.empty() ? 0 : source.front());
        if (!source.empty()) source.pop_front();
    }
}

void I2cBridge::write(uint8_t reg, const std::vector<uint8_t>& d) {
    std::lock_guard lock(mu_);
    if (reg == kCmdSelectStatus) {
        status_selected_ = true;
        return;
    }
    if (d.size() < 3) return;  // every transfer command names counts and a slave
    const size_t data = d.size() - 3;
    if (reg == kCmdWrite) transfer(d[2], d.data() + 3, std::min<size_t>(d[0], data), 0);
    if (reg == kCmdRead) transfer(d[2], nullptr, 0, d[1]);
    if (reg == kCmdWriteRead) transfer(d[2], d.data() + 3, std::min<size_t>(d[0], data), d[1]);
}

std::vector<uint8_t> I2cBridge::read(std::optional<uint8_t>, size_t count) {
    std::lock_guard lock(mu_);
    ++status_reads_;
    uint8_t status = 0;
    if (!scripted_.empty()) {
        status = scripted_.front();
        scripted_.pop_front();
    } else if (busy_left_ > 0) {
        --busy_left_;
        status = kBusy;
    } else {
        status = transfer_status_;
    }
    std::vector<uint8_t> out{status};
    for (size_t i = 1; i < count; ++i)
        out.push_back(i - 1 < last_read_.size() ? last_read_[i - 1] : 0);
    return out;
}

void I2cBridge::script_status(const std::vector<uint8_t>& statuses) {
    std::lock_guard lock(mu_);
    scripted_.insert(scripted_.end(), statuses.begin(), statuses.end());
}

void I2cBridge::queue_slave_bytes(uint8_t slave, const std::vector<uint8_t>& bytes) {
    std::lock_guard lock(mu_);
    to_read_[slave].insert(to_read_[slave].end(), bytes.begin(), bytes.end());
}

std::vector<uint8_t> I2cBridge::written_to(uint8_t slave) {
    std::lock_guard lock(mu_);
    return written_[slave];
}

unsigned I2cBridge::status_reads() {
    std::lock_guard lock(mu_);
    return status_reads_;
}

}  // namespace vemu
