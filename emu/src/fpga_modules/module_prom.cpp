/*
 * Builds the identification PROM image of an emulated FPGA module. module_prom gathers the
 * connector rows whose family mask matches the product's family, picks the FMv3 layout when every
 * matching code is below 256 and FMv4 otherwise, and fills a zeroed idprom record. It then hands
 * the connectors to fill_v3 or fill_v4, computes the CRC last and encodes the record into an image
 * of IDPROM_IMAGE_SIZE bytes. Too many connectors for the layout, or a failed encode, throws
 * std::logic_error.
 */
#include "fpga_modules/module_prom.h"

#include <cstring>
#include <stdexcept>

#include "vextrel/connectors.h"
#include "vextrel/constants.h"
#include "vextrel/fm_connectors.h"
#include "vextrel/idprom.h"

namespace vemu {
namespace {

// record copies this shared range into every voltage entry and replaces only its connector field.
constexpr idprom_voltage kRange{0, 1200, 3300, 1800};
constexpr uint16_t kFmV4Size = 253;  // the CRC covers the whole FMv4 layout

idprom_voltage record(uint8_t connector) {
    idprom_voltage v = kRange;
    v.connector = connector;
    return v;
}

// The connector's kind path byte in a PROM group, or -1 for a numbered connector without one.
int32_t kind_of(const vextrel_fm_voltage_connector& c) {
    // Codes of 256 and above carry their kind from bit 16 up, so the shift hands that part to
    // kind_byte_from_code. Smaller codes are looked up by name, which can give -1.
    if (c.code >= 256) return kind_byte_from_code(c.code >> 16);
    return kind_byte_from_name(c.name);
}

// Appends in the given order and checks the count before each add. The 8-bit cast keeps the code
// whole, because FMv3 is only chosen when every code is below 256.
void fill_v3(idprom_fm_v3& fm, const std::vector<const vextrel_fm_voltage_connector*>& cons) {
    for (const vextrel_fm_voltage_connector* c : cons) {
        if (fm.connector_count >= IDPROM_FM_V3_MAX_CONNECTORS)
            throw std::logic_error("module PROM: too many connectors");
        fm.connectors[fm.connector_count++] = record(static_cast<uint8_t>(c->code));
    }
}

void fill_v4(idprom_fm_v4& fm, const std::vector<const vextrel_fm_voltage_connector*>& cons) {
    for (const vextrel_fm_voltage_connector* c : cons) {
        const int32_t kind = kind_of(*c);
        // Only a numbered connector without a kind gets a single record. Every other connector,
        // including a numbered one that has a kind, becomes one kind byte in the group list.
        if (c->code < 256 && kind < 0) {
            if (fm.connector_count >= IDPROM_FM_V4_SINGLE_SLOTS)
                throw std::logic_error("module PROM: too many single connectors");
            fm.connectors[fm.connector_count++] = record(static_cast<uint8_t>(c->code));
        } else {
            if (fm.group_connector_count >= IDPROM_FM_V4_GROUPED_MAX)
                throw std::logic_error("module PROM: too many grouped connectors");
            fm.group_kinds[fm.group_connector_count++] = static_cast<uint8_t>(kind);
        }
    }
    // The one group record reuses record() with the group count as its connector field: three
    // grouped connectors give groups[0].connector == 3.
    fm.groups[0] = record(fm.group_connector_count);
}

}  // namespace

std::vector<uint8_t> module_prom(const std::string& product, uint8_t over_temperature) {
    // family is a bit mask, tested against each row's families.
    const int32_t family = fm_family_from_name(product.c_str());
    std::vector<const vextrel_fm_voltage_connector*> cons;
    bool numbered = true;
    // The row table ends with a row whose name is null.
    for (const vextrel_fm_voltage_connector* c = vextrel_fm_voltage_connector_rows(); c->name;
         ++c) {
        if (!(c->families & family)) continue;
        cons.push_back(c);
        // numbered stays true only while every matching code is below 256. A family with no
        // matching rows keeps the FMv3 layout.
        numbered = numbered && c->code < 256;
    }
    idprom r;
    // Zeroing first leaves every unset field and string tail at zero, so the CRC covers fixed
    // bytes.
    std::memset(&r, 0, sizeof r);
    r.struct_size = numbered ? 200 : kFmV4Size;
    r.prom_version = 5;
    r.board_type = numbered ? IDPROM_BOARD_FM_V3 : IDPROM_BOARD_FM_V4;
    std::strcpy(r.vendor, "vextrel");
    // Copying at most size-1 bytes keeps the zeroed last byte, so a long product name is cut but
    // still terminated.
    std::strncpy(r.name, product.c_str(), sizeof r.name - 1);
    std::strcpy(r.serial_no, "FM-0001");
    r.revision_major = 1;
    if (numbered) {
        idprom_fm_v3& fm = r.board_data.fm_v3;
        fm.over_temperature_shutdown = over_temperature;
        fm.temperature_grade = 'E';
        std::strcpy(fm.vendor_data.xilinx, "2");
        fill_v3(fm, cons);
    } else {
        idprom_fm_v4& fm = r.board_data.fm_v4;
        fm.over_temperature_shutdown = over_temperature;
        fm.temperature_grade = 'E';
        std::strcpy(fm.vendor_data.xilinx, "2");
        fill_v4(fm, cons);
    }
    // The CRC has to follow every field assignment, or it would not match the encoded record.
    r.crc = idprom_crc(&r);
    std::vector<uint8_t> image(IDPROM_IMAGE_SIZE);
    if (idprom_encode(&r, image.data()) != 0) throw std::logic_error("module PROM does not encode");
    return image;
}

}  // namespace vemu
