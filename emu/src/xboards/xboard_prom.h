// The parts every stacked board's PROM shares.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "emu/xboard.h"
#include "vextrel/idprom.h"

namespace vemu {

template <size_t N>
void copy_text(char (&field)[N], const std::string& text) {
    std::strncpy(field, text.c_str(), N - 1);
}

// A zeroed record with the common header of `xb`.
idprom xboard_prom_header(const XBoardSpec& xb);
// The encoded image of `r` with its check word set.
std::vector<uint8_t> xboard_prom_image(idprom& r);

}  // namespace vemu
