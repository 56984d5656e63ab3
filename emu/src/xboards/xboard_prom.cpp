/*
 * Builds the zeroed header record that every stacked board's PROM starts from, and turns a filled
 * record into its encoded image, setting the check word last.
 */
#include "xboards/xboard_prom.h"

#include <stdexcept>

namespace vemu {

idprom xboard_prom_header(const XBoardSpec& xb) {
    idprom r;
    std::memset(&r, 0, sizeof r);
    r.struct_size = 200;
    r.prom_version = 5;
    r.board_type = xb.board_type;
    copy_text(r.size, xb.size);
    copy_text(r.vendor, xb.vendor);
    copy_text(r.name, xb.name);
    copy_text(r.serial_no, xb.serial);
    r.revision_major = 1;
    return r;
}

std::vector<uint8_t> xboard_prom_image(idprom& r) {
    // The check word is computed after all other fields are filled, so it reflects the finished
    // record.
    r.crc = idprom_crc(&r);
    std::vector<uint8_t> image(IDPROM_IMAGE_SIZE);
    if (idprom_encode(&r, image.data()) != 0)
        throw std::invalid_argument("the board's PROM does not encode");
    return image;
}

}  // namespace vemu
