/*
 * Turns the speed grade of an FPGA module record into a number or a text. Where the grade is
 * stored depends on the board type: a numeric field in FM v1 and v2, Intel vendor data in FM v3
 * and v4, or a vendor text for Xilinx parts. vendor_data_of selects the vendor part, plain_grade
 * gives the numeric grade, and the public functions choose between the Xilinx text and that
 * numeric grade.
 */
#include <cstring>

#include "core/log_macros.h"
#include "vextrel/idprom.h"

namespace {

// The vendor part of the two later FPGA module layouts, or null for other board types.
const idprom_vendor_data* vendor_data_of(const idprom* r, uint8_t* vendor) {
    if (r->board_type == IDPROM_BOARD_FM_V3) {
        *vendor = r->board_data.fm_v3.fpga_vendor;
        return &r->board_data.fm_v3.vendor_data;
    }
    if (r->board_type == IDPROM_BOARD_FM_V4) {
        *vendor = r->board_data.fm_v4.fpga_vendor;
        return &r->board_data.fm_v4.vendor_data;
    }
    // `vendor` is left as the caller set it for other board types.
    return nullptr;
}

// The grade 1..3 of the layouts that store it as a number, or 0.
int plain_grade(const idprom* r) {
    uint8_t vendor = 0;
    const idprom_vendor_data* v = vendor_data_of(r, &vendor);
    int grade = 0;
    if (r->board_type == IDPROM_BOARD_FM_V1) grade = r->board_data.fm_v1.speed_grade;
    if (r->board_type == IDPROM_BOARD_FM_V2) grade = r->board_data.fm_v2.speed_grade;
    if (v && vendor == IDPROM_FPGA_VENDOR_INTEL) grade = v->intel.speed_grade;
    // Any value outside 1 to 3 becomes 0. Xilinx FM v3 and v4 records also give 0, because only
    // Intel vendor data counts here.
    return grade >= 1 && grade <= 3 ? grade : 0;
}

int32_t xilinx_number(const char* text) {
    struct Grade {
        const char* text;
        int32_t number;
    };
    // Different spellings can share a number: "1" and "L1" both give 0x100. A text that is not
    // listed gives -1.
    static constexpr Grade kGrades[] = {{"1", 0x100}, {"L1", 0x100}, {"H1", 0x102},
                                        {"2", 0x200}, {"L2", 0x200}, {"3", 0x300}};
    for (const auto& g : kGrades) {
        if (std::strcmp(g.text, text) == 0) return g.number;
    }
    return -1;
}

int32_t number_of(const idprom* r) {
    uint8_t vendor = 0;
    const idprom_vendor_data* v = vendor_data_of(r, &vendor);
    if (v && vendor == IDPROM_FPGA_VENDOR_XILINX) return xilinx_number(v->xilinx);
    int grade = plain_grade(r);
    if (!grade) return -1;
    // An FM v1 grade of 2 gives 512, while Intel grade 1 gives 3 and Intel grade 3 gives 1.
    return v ? 4 - grade : grade * 256;  // INTEL grades count the other way round
}

}  // namespace

extern "C" {

int32_t idprom_get_fpga_speed_grade_as_number(const idprom* record) {
    int32_t number = number_of(record);
    VEXTREL_DEBUG(VEXTREL_DEBUG_IDPROM_DETAIL, "Internal IDPROM speedgrade representation is %d\n",
                  number);
    return number;
}

const char* idprom_get_fpga_speed_grade_as_text(const idprom* record) {
    // Indexed by plain_grade, so it never goes beyond 3, and 0 yields "?".
    static const char* const kTexts[] = {"?", "1", "2", "3"};
    uint8_t vendor = 0;
    const idprom_vendor_data* v = vendor_data_of(record, &vendor);
    // The returned text points into the record and is valid only while the record lives.
    if (v && vendor == IDPROM_FPGA_VENDOR_XILINX) return v->xilinx;
    return kTexts[plain_grade(record)];
}

}  // extern "C"
