// The devices of one motherboard's I2C tree and the device list the scan reports.
#include "emu/i2c.h"

namespace vemu {

// Entries keep insertion order and duplicates are allowed; find returns the first visible match.
I2cTree& I2cTree::add(I2cPath path, std::shared_ptr<I2cDevice> device, bool v2_only) {
    std::lock_guard lock(mu_);
    entries_.push_back({std::move(path), std::move(device), v2_only});
    return *this;
}

I2cTree& I2cTree::add_prom(I2cPath path, std::vector<uint8_t> image, bool v2_only) {
    return add(std::move(path), std::make_shared<I2cIdprom>(std::move(image)), v2_only);
}

std::shared_ptr<I2cDevice> I2cTree::find(const I2cPath& path) {
    std::lock_guard lock(mu_);
    for (const Entry& e : entries_) {
        // Entries marked v2-only stay hidden until v2 scanning is switched on.
        if (e.path == path && (!e.v2_only || v2_)) return e.device;
    }
    return nullptr;
}

std::vector<uint8_t> I2cTree::topology() {
    std::lock_guard lock(mu_);
    // Layout: a little-endian 16-bit count of visible entries, then each path as a length byte and
    // its bytes. Example: a single path {0x70, 3} gives {1, 0, 2, 0x70, 3}.
    std::vector<uint8_t> out{0, 0};
    uint16_t count = 0;
    for (const Entry& e : entries_) {
        if (e.v2_only && !v2_) continue;
        out.push_back(static_cast<uint8_t>(e.path.size()));
        out.insert(out.end(), e.path.begin(), e.path.end());
        ++count;
    }
    out[0] = count & 0xFF;
    out[1] = count >> 8;
    return out;
}

void I2cTree::set_v2_scanning(bool on) {
    std::lock_guard lock(mu_);
    v2_ = on;
}

bool I2cTree::v2_scanning() {
    std::lock_guard lock(mu_);
    return v2_;
}

}  // namespace vemu
