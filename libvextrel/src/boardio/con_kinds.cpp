/*
 * Holds one fixed table of connector kinds and answers look-ups between its keys with linear
 * scans. Each row pairs a path byte with a lower-case name, a 16-bit kind code and a generation.
 * Look-ups by byte share row_of_byte; look-ups by name or code scan the table themselves. Every
 * look-up stops at its first matching row.
 */
#include <cstring>
#include <iterator>

#include "vextrel/connectors.h"

namespace {

// Path bytes 0x20 and 0x21 double as X marks directly before the device address of V2 paths;
// the byte look-ups find the connector rows first, the X-mark rows answer by name.
constexpr vextrel_con_kind kKinds[] = {
    {14, "ta0", 0x4104, 0},   {15, "tab0", 0x5C04, 0},  {16, "tb0", 0x4204, 0},
    {17, "ta1", 0x4105, 0},   {18, "ta1v1", 0x4115, 1}, {19, "ta2v1", 0x4116, 1},
    {26, "ba0", 0x0104, 0},   {27, "bab0", 0x1C04, 0},  {28, "bb0", 0x0204, 0},
    {29, "ba1", 0x0105, 0},   {32, "ta1v2", 0x4125, 2}, {33, "tb1v2", 0x4225, 2},
    {34, "tc1v2", 0x4325, 2}, {35, "td1v2", 0x4425, 2}, {36, "te1v2", 0x4525, 2},
    {37, "tf1v2", 0x4625, 2}, {38, "tg1v2", 0x4725, 2}, {39, "th1v2", 0x4825, 2},
    {0x20, "x2", 0x4125, 2},  {0x21, "x3", 0x4225, 2},
};
constexpr int32_t kKindCount = static_cast<int32_t>(std::size(kKinds));

int32_t row_of_byte(int32_t path_byte) {
    for (int32_t i = 0; i < kKindCount; ++i) {
        if (kKinds[i].path_byte == path_byte) return i;
    }
    return -1;
}

}  // namespace

extern "C" {

const vextrel_con_kind* vextrel_con_kind_rows(int32_t* count) {
    if (count) *count = kKindCount;
    return kKinds;
}

int32_t kind_byte_from_name(const char* name) {
    if (!name) return -1;
    for (const auto& k : kKinds) {
        if (std::strcmp(k.name, name) == 0) return k.path_byte;
    }
    return -1;
}

const char* kind_name_from_byte(int32_t path_byte) {
    int32_t row = row_of_byte(path_byte);
    return row < 0 ? nullptr : kKinds[row].name;
}

int32_t kind_code_from_byte(int32_t path_byte) {
    int32_t row = row_of_byte(path_byte);
    return row < 0 ? -1 : kKinds[row].code;
}

// Code 0x4125 belongs to both ta1v2 and x2, and 0x4225 to both tb1v2 and x3, so the earlier rows
// win and give 32 and 33. An unmatched code gives 255 rather than -1.
int32_t kind_byte_from_code(int32_t code) {
    for (const auto& k : kKinds) {
        if (k.code == code) return k.path_byte;
    }
    return 255;
}

// The high byte is the row's block of 16 rows and the low byte is its generation. For example,
// th1v2 (row 17) gives 256 + 2 = 258 and ta0 (row 0) gives 0. With the 20 rows here, an unknown
// byte gives 256 + 255 = 511.
int32_t kind_generation(int32_t path_byte) {
    int32_t row = row_of_byte(path_byte);
    if (row < 0) return (kKindCount / 16) * 256 + 255;
    return (row / 16) * 256 + kKinds[row].generation;
}

const char* x_mark_name(int32_t path_byte) {
    if (path_byte == 0x20) return "x2";
    if (path_byte == 0x21) return "x3";
    return nullptr;
}

}  // extern "C"
