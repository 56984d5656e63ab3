#include "vextrel/idprom.h"

#include <cstring>

#include "boardio/crc16_kermit.h"
#include "boardio/idprom_layout.h"
#include "vextrel/errors.h"

namespace layout = vextrel::idprom_layout;

namespace {

bool valid_struct_size(uint16_t size) {
    return size >= IDPROM_STRUCT_SIZE_MIN && size <= IDPROM_STRUCT_SIZE_MAX;
}

}  // namespace

extern "C" {

int32_t idprom_encode(const idprom* record, uint8_t image[IDPROM_IMAGE_SIZE]) {
    idprom copy = *record;
    std::memset(image, 0xFF, IDPROM_IMAGE_SIZE);
    layout::Writer writer{image};
    layout::header(writer, copy);
    if (copy.board_type > IDPROM_BOARD_TYPE_MAX) return E_VEXTREL_IDPROM_UNKNOWN_BOARD_TYPE;
    layout::board_data(writer, copy);
    return writer.clamped ? E_VEXTREL_IDPROM_WRONG_ENTRY : E_VEXTREL_OK;
}

uint16_t idprom_crc(const idprom* record) {
    if (!valid_struct_size(record->struct_size)) return 0;
    // The CRC covers the canonical image, so bytes that no field covers never count.
    uint8_t image[IDPROM_IMAGE_SIZE];
    idprom_encode(record, image);
    return vextrel::crc16_kermit(image + 2, record->struct_size - 2u);
}

int32_t idprom_decode(const uint8_t image[IDPROM_IMAGE_SIZE], idprom* out) {
    std::memset(out, 0, sizeof *out);
    layout::Reader reader{image};
    layout::header(reader, *out);
    if (out->prom_version < IDPROM_VERSION_MIN || out->prom_version > IDPROM_VERSION_MAX) {
        return E_VEXTREL_IDPROM_WRONG_VERSION;
    }
    if (out->board_type > IDPROM_BOARD_TYPE_MAX) return E_VEXTREL_IDPROM_UNKNOWN_BOARD_TYPE;
    layout::board_data(reader, *out);
    if (reader.clamped) return E_VEXTREL_IDPROM_WRONG_ENTRY;
    // Out of range, the size makes the CRC 0: such a PROM is CRC-invalid like any other (also
    // when its stored crc happens to be 0), so the scan falls back for its board.
    if (!valid_struct_size(out->struct_size) || idprom_crc(out) != out->crc)
        return E_VEXTREL_IDPROM_CRC_INVALID;
    return E_VEXTREL_OK;
}

}  // extern "C"
