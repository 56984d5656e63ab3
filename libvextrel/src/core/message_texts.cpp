// Small texts that messages embed: module addresses and board positions. They live in the
// caller's scratch text, so a message can use one without freeing it.
#include <cstdlib>
#include <string>

#include "vextrel/connectors.h"
#include "vextrel/constants.h"
#include "vextrel/log.h"

namespace {

constexpr const char* kOutOfMemory = "Out of memory";

// Replaces the scratch text with a copy of `text`.
const char* to_scratch(char** scratch, const std::string& text) {
    std::free(*scratch);
    *scratch = nullptr;
    if (vextrel_format(scratch, "%s", text.c_str()) < 0) return kOutOfMemory;
    return *scratch;
}

std::string appended(const char* format, const char* piece, int32_t value) {
    char* text = nullptr;
    if (vextrel_format(&text, format, "", piece, value) < 0) throw std::bad_alloc();
    std::string result(text);
    std::free(text);
    return result;
}

const char* position_text(char** scratch, int32_t mb_index, const char* name, const char* format,
                          int32_t number) try {
    std::string text = mb_index >= 0 && mb_index <= 7 ? "MB" + std::to_string(mb_index + 1) + " "
                                                      : std::string("??? ");
    text += appended(format, name ? name : "???? ", number);
    return to_scratch(scratch, text);
} catch (const std::bad_alloc&) {
    return kOutOfMemory;
}

}  // namespace

extern "C" {

const char* vextrel_addr_text(char** scratch, const quelt_addr_t* addr) try {
    // A record holds at most QUELT_ADDR_MAX_LEVELS ports, whatever its length byte says.
    int levels = addr[0] > QUELT_ADDR_MAX_LEVELS ? QUELT_ADDR_MAX_LEVELS : addr[0];
    std::string text = std::to_string(levels);
    static const char kHex[] = "0123456789abcdef";
    for (int i = 1; i <= levels; ++i) {
        text += i == 1 ? ':' : '.';
        text += kHex[addr[i] >> 4];
        text += kHex[addr[i] & 15];
    }
    return to_scratch(scratch, text);
} catch (const std::bad_alloc&) {
    return kOutOfMemory;
}

const char* vextrel_con_position_text(char** scratch, int32_t mb_type, int32_t mb_index,
                                      int32_t con, int32_t number) {
    const char* name;
    if (mb_type & VEXTREL_MB_R3_MASK) {
        name = number != 0 ? ConNameListR3(con) : ConNameListR3FPGA(con);
    } else {
        name = ConNameList(con);
    }
    return position_text(scratch, mb_index, name, "%s%-12s %d", number);
}

const char* vextrel_con_position_text_r1(char** scratch, int32_t mb_index, int32_t con,
                                         int32_t number) {
    return position_text(scratch, mb_index, ConNameList(con), "%s%-10s %d", number);
}

}  // extern "C"
