/*
 * Builds the emulated general motherboard that the power suites share. start registers the
 * motherboard PROM, creates the host, looks up the four clock FPGA modules into the motherboard
 * record and runs a system scan. It then drains the controller-write log, so later ctrl_writes
 * calls see only the test's own traffic. Devices added with add_device all write into one shared
 * Journal, which keeps writes to several addresses in one ordered list. module_prom produces the
 * PROM image for a module family's first product.
 */
#include "power_fixture.h"

#include <cstring>

#include "family_products.h"
#include "quelt/msg.h"
#include "quelt/regif.h"
#include "vextrel/errors.h"

namespace powertest {

// memset zeroes every field that is not set here. strncpy stops one byte short of the name buffer,
// so the zeroed last byte keeps a product name that is too long terminated. The CRC is computed
// only after all fields are filled and before encoding, so any field set later would not be
// covered.
std::vector<uint8_t> module_prom(int32_t family) {
    idprom r;
    std::memset(&r, 0, sizeof r);
    r.struct_size = 200;
    r.prom_version = 5;
    r.board_type = 10;
    std::strcpy(r.vendor, "vendor");
    std::strncpy(r.name, product_of_family(family).c_str(), sizeof r.name - 1);
    std::strcpy(r.serial_no, "S-0002");
    r.crc = idprom_crc(&r);
    std::vector<uint8_t> image(IDPROM_IMAGE_SIZE);
    idprom_encode(&r, image.data());
    return image;
}

void PowerSystem::start(uint32_t hw_rev) {
    sys.i2c(0).add_prom({4, 0x50}, boardtest::prom_image(0, "SLT4-R2"));
    host = std::make_unique<boardtest::Host>(sys, hw_rev);
    const std::pair<uint8_t, quelt_module**> clocks[] = {{VEXTREL_PORT_CLK01, &mb()->clk01},
                                                         {VEXTREL_PORT_CLK23, &mb()->clk23},
                                                         {VEXTREL_PORT_CLK45, &mb()->clk45},
                                                         {VEXTREL_PORT_CLK67, &mb()->clk67}};
    for (const auto& [port, field] : clocks) {
        quelt_addr_t addr[QUELT_ADDR_SIZE];
        vextrel_mb_module_addr(0, port, addr);
        // Each clock port's module address is resolved into the motherboard record's own pointer
        // field, so the record holds the modules it would hold after an open. A failed lookup or a
        // null result ends start through the assertion.
        ASSERT_EQ(quelt_identify_by_address(h()->domain, addr, field), E_QUELT_OK);
        ASSERT_NE(*field, nullptr);
    }
    ASSERT_EQ(__xr_vextrel_system_scan(h()), E_VEXTREL_OK) << capture::text();
    // The result is dropped: the call only clears the start-up traffic, so tests count just their
    // own writes.
    ctrl_writes();
}

std::vector<std::pair<uint16_t, uint16_t>> PowerSystem::ctrl_writes() {
    std::vector<std::pair<uint16_t, uint16_t>> out;
    const vemu::Addr ctrl = vemu::mb_addr(0, VEXTREL_PORT_CTRL);
    for (const vemu::Received& r : host->emu().received()) {
        // Register writes carry the first register in the low half of payload word 0 and the
        // values in the following words.
        const auto cmd = r.header & 0xFF;
        // Only write or write-ack messages to the controller that carry at least a register word
        // and one value word are kept. The value is taken from payload word 1 only.
        if (r.addr != ctrl || (cmd != QUELT_CMD_WRITE && cmd != QUELT_CMD_WRITE_ACK) ||
            r.payload.size() < 2) {
            continue;
        }
        out.emplace_back(static_cast<uint16_t>(r.payload[0] & 0xFFFF),
                         static_cast<uint16_t>(r.payload[1]));
    }
    // Clearing the log makes each call return only the writes made since the previous call.
    host->emu().clear_received();
    return out;
}

void PowerSystem::add_device(vemu::I2cPath partial, uint8_t dev, std::vector<uint8_t> answer) {
    // partial is taken by value, so appending the device address does not change the caller's
    // path.
    partial.push_back(dev);
    sys.i2c(0).add(partial, std::make_shared<RecordingDevice>(dev, journal, std::move(answer)));
}

void PowerSystem::set_register(quelt_module* module, uint16_t reg, uint16_t value) {
    ASSERT_EQ(quelt_regif_write_16(module, reg, 1, &value), E_QUELT_OK);
}

}  // namespace powertest
