// The management firmware's I2C side: raw I2C transfers, PROM read and write, the device list
// and the switch to V2 connector scanning.
#include "emu/i2c.h"

namespace vemu {

namespace {

using Answer = MgmtFirmware::Answer;
using Board = MgmtFirmware::Board;
using Request = MgmtFirmware::Request;

// Error text returned when a payload is shorter than its fields need.
constexpr const char* kInvalidLength = "E_MBOX_INVALID_LENGTH";
constexpr size_t kPromBytes = 256;

// The device address in front of a request; requests mark the site byte with bit 7. Returns
// the bytes after it, or nullopt when the payload is shorter than the address it announces.
std::optional<size_t> read_path(const std::vector<uint8_t>& p, I2cPath& path) {
    // p[0] is the path length, which must be at least 2 and fit in the payload. The function
    // returns the offset after the path. For {2, 0x81, 0x50, ...}, path becomes {0x01, 0x50} and
    // the result is 3.
    if (p.empty() || p[0] < 2 || p.size() < p[0] + 1u) return std::nullopt;
    path.assign(p.begin() + 1, p.begin() + 1 + p[0]);
    path[0] &= 0x7F;
    return p[0] + 1u;
}

MgmtFirmware::Handler i2c_read(std::shared_ptr<I2cTree> tree) {
    return [tree](Board&, const Request& r) -> std::optional<Answer> {
        I2cPath path;
        auto at = read_path(r.payload, path);
        // After the path come three bytes: register, flag and count.
        if (!at || r.payload.size() < *at + 3) return MgmtFirmware::error(kInvalidLength);
        auto dev = tree->find(path);
        if (!dev || !dev->acknowledges()) return MgmtFirmware::error(kI2cNoDevice);
        const uint8_t reg = r.payload[*at], flag = r.payload[*at + 1];
        const uint8_t count = r.payload[*at + 2];
        // A nonzero flag reads from the register. A zero flag reads on from where the device's
        // pointer stands.
        return Answer{kMgmtAck,
                      dev->read(flag ? std::optional<uint8_t>(reg) : std::nullopt, count)};
    };
}

MgmtFirmware::Handler i2c_write(std::shared_ptr<I2cTree> tree) {
    return [tree](Board&, const Request& r) -> std::optional<Answer> {
        I2cPath path;
        auto at = read_path(r.payload, path);
        // After the path come the register and a count, and then count data bytes, which are
        // checked next.
        if (!at || r.payload.size() < *at + 2) return MgmtFirmware::error(kInvalidLength);
        const uint8_t reg = r.payload[*at], count = r.payload[*at + 1];
        if (r.payload.size() < *at + 2 + count) return MgmtFirmware::error(kInvalidLength);
        auto dev = tree->find(path);
        if (!dev || !dev->acknowledges()) return MgmtFirmware::error(kI2cNoDevice);
        // The data starts after the register and count bytes.
        const auto first = r.payload.begin() + static_cast<long>(*at + 2);
        dev->write(reg, std::vector<uint8_t>(first, first + count));
        return Answer{};
    };
}

MgmtFirmware::Handler idprom_read(std::shared_ptr<I2cTree> tree) {
    return [tree](Board&, const Request& r) -> std::optional<Answer> {
        I2cPath path;
        // Only the path is needed here; any bytes after it are ignored.
        if (!read_path(r.payload, path)) return MgmtFirmware::error(kInvalidLength);
        auto prom = tree->get<I2cIdprom>(path);
        if (!prom) return MgmtFirmware::error(kI2cNoDevice);
        return Answer{kMgmtAck, prom->image()};
    };
}

MgmtFirmware::Handler idprom_write(std::shared_ptr<I2cTree> tree) {
    return [tree](Board&, const Request& r) -> std::optional<Answer> {
        I2cPath path;
        auto at = read_path(r.payload, path);
        // At least 256 image bytes must follow the path, and only the first 256 are used.
        if (!at || r.payload.size() < *at + kPromBytes) return MgmtFirmware::error(kInvalidLength);
        auto prom = tree->get<I2cIdprom>(path);
        if (!prom) return MgmtFirmware::error(kI2cNoDevice);
        const auto first = r.payload.begin() + static_cast<long>(*at);
        prom->set_image(std::vector<uint8_t>(first, first + kPromBytes));
        return Answer{};
    };
}

}  // namespace

void install_i2c(MgmtFirmware& fw, std::shared_ptr<I2cTree> tree) {
    fw.set_handler(kMsgI2cRead, i2c_read(tree));
    fw.set_handler(kMsgI2cWrite, i2c_write(tree));
    fw.set_handler(kMsgIdpromRead, idprom_read(tree));
    fw.set_handler(kMsgIdpromWrite, idprom_write(tree));
    // A scan answers with the tree's topology as payload.
    fw.set_handler(kMsgScan, [tree](Board&, const Request&) -> std::optional<Answer> {
        return Answer{kMgmtAck, tree->topology()};
    });
    fw.set_handler(kMsgScanV2, [tree](Board&, const Request&) -> std::optional<Answer> {
        // Switches the tree to V2 connector scanning for all later requests.
        tree->set_v2_scanning(true);
        return Answer{};
    });
}

}  // namespace vemu
