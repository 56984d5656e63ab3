// One description of every PROM layout, walked by a reader (image to record) and by a writer
// (record to image), so decoding and encoding cannot disagree about an offset.
#ifndef VEXTREL_SRC_IDPROM_LAYOUT_H
#define VEXTREL_SRC_IDPROM_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vextrel/idprom.h"

namespace vextrel::idprom_layout {

// Image to record. Counts larger than their layout holds are clamped and remembered.
struct Reader {
    // Not bounds-checked: the image must hold every byte that the walked layout touches.
    const uint8_t* image;
    // Once set, it stays set for the rest of the walk. It shows that at least one stored count
    // exceeded its layout's maximum.
    bool clamped = false;

    void u8(size_t at, uint8_t& v) { v = image[at]; }
    void ch(size_t at, char& v) { v = static_cast<char>(image[at]); }
    // Little-endian: the bytes 0x34, 0x12 give 0x1234.
    void u16(size_t at, uint16_t& v) {
        v = static_cast<uint16_t>(image[at] | (image[at + 1] << 8));
    }
    // The raw 16 bits are reinterpreted as two's complement, so 0xFF, 0xFF reads as -1.
    void s16(size_t at, int16_t& v) {
        uint16_t raw;
        u16(at, raw);
        v = static_cast<int16_t>(raw);
    }
    template <size_t N>
    void text(size_t at, char (&t)[N]) {
        // The image field is N-1 bytes wide and need not be terminated. A char[17] field reads 16
        // bytes and is always terminated in the record.
        std::memcpy(t, image + at, N - 1);
        t[N - 1] = '\0';
    }
    void count(size_t at, uint8_t& n, uint8_t max) {
        u8(at, n);
        if (n > max) {
            n = max;
            clamped = true;
        }
    }
};

// Record to image. Works on a copy of the caller's record: counts are clamped in it.
struct Writer {
    uint8_t* image;
    bool clamped = false;

    void u8(size_t at, uint8_t& v) { image[at] = v; }
    void ch(size_t at, char& v) { image[at] = static_cast<uint8_t>(v); }
    void u16(size_t at, uint16_t& v) {
        image[at] = static_cast<uint8_t>(v);
        image[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    void s16(size_t at, int16_t& v) {
        uint16_t raw = static_cast<uint16_t>(v);
        u16(at, raw);
    }
    template <size_t N>
    void text(size_t at, char (&t)[N]) {
        // Only N-1 bytes are written, so the record's terminator never reaches the image.
        std::memcpy(image + at, t, N - 1);
    }
    void count(size_t at, uint8_t& n, uint8_t max) {
        // The clamp happens before the byte is written, so the image and the working copy of the
        // record hold the same count.
        if (n > max) {
            n = max;
            clamped = true;
        }
        u8(at, n);
    }
};

// Three signed 16-bit values at `at`, `at+2` and `at+4`, six bytes in all.
template <class Io>
void millivolts(Io& io, size_t at, int16_t& min, int16_t& max, int16_t& def) {
    io.s16(at, min);
    io.s16(at + 2, max);
    io.s16(at + 4, def);
}

template <class Io>
void voltage(Io& io, size_t at, idprom_voltage& v) {
    io.u8(at, v.connector);
    millivolts(io, at + 1, v.millivolt_min, v.millivolt_max, v.millivolt_default);
}

template <class Io>
void vendor_data(Io& io, size_t at, idprom_vendor_data& v) {
    io.u8(at, v.intel.speed_grade);
    io.ch(at + 1, v.intel.power_option);
    io.u8(at + 2, v.intel.mgt_speed_grade);
}

template <class Io>
void header(Io& io, idprom& r) {
    io.u16(0, r.crc);
    io.u16(2, r.struct_size);
    io.u8(4, r.prom_version);
    io.u8(5, r.board_type);
    io.text(6, r.size);
    io.text(24, r.vendor);
    io.text(40, r.name);
    io.text(72, r.serial_no);
    io.u8(88, r.revision_major);
    io.u8(89, r.revision_minor);
}

template <class Io>
void fm_v1(Io& io, idprom_fm_v1& f) {
    io.text(90, f.exact_type);
    io.u16(154, f.speed_grade);
    millivolts(io, 156, f.millivolt_min, f.millivolt_max, f.millivolt_default);
    io.u8(162, f.over_temperature_shutdown);
}

template <class Io>
void fm_v2(Io& io, idprom_fm_v2& f) {
    io.text(90, f.exact_type);
    io.u16(154, f.speed_grade);
    io.u8(156, f.over_temperature_shutdown);
    io.count(157, f.connector_count, IDPROM_FM_V2_MAX_CONNECTORS);
    // The loop uses the count after clamping, so only stored connectors are walked. With 2
    // connectors they sit at 158 and 165; on reading, the later array entries are left untouched.
    for (size_t i = 0; i < f.connector_count; ++i) voltage(io, 158 + 7 * i, f.connectors[i]);
}

template <class Io>
void fm_v3(Io& io, idprom_fm_v3& f) {
    io.u8(90, f.fpga_vendor);
    io.text(91, f.exact_type);
    io.ch(155, f.temperature_grade);
    io.u8(156, f.over_temperature_shutdown);
    io.count(157, f.connector_count, IDPROM_FM_V3_MAX_CONNECTORS);
    for (size_t i = 0; i < f.connector_count; ++i) voltage(io, 158 + 7 * i, f.connectors[i]);
    // The vendor data follows the last connector, so its offset depends on the count: 3 connectors
    // put it at 158 + 21 = 179.
    vendor_data(io, 158 + 7 * size_t{f.connector_count}, f.vendor_data);
}

template <class Io>
void fm_v4(Io& io, idprom_fm_v4& f) {
    io.u8(90, f.fpga_vendor);
    io.text(91, f.exact_type);
    io.ch(123, f.temperature_grade);
    io.u8(124, f.over_temperature_shutdown);
    io.count(125, f.connector_count, IDPROM_FM_V4_SINGLE_SLOTS);
    io.count(126, f.group_connector_count, IDPROM_FM_V4_GROUPED_MAX);
    // Unlike v2 and v3, every slot is walked whatever the counts say, and the vendor data sits at
    // the fixed offset 250. Single slots start at 127, group slots at 176 and the kind bytes at
    // 218.
    for (size_t i = 0; i < IDPROM_FM_V4_SINGLE_SLOTS; ++i)
        voltage(io, 127 + 7 * i, f.connectors[i]);
    for (size_t i = 0; i < IDPROM_FM_V4_GROUP_SLOTS; ++i) voltage(io, 176 + 7 * i, f.groups[i]);
    for (size_t i = 0; i < IDPROM_FM_V4_GROUPED_MAX; ++i) io.u8(218 + i, f.group_kinds[i]);
    vendor_data(io, 250, f.vendor_data);
}

// The part all extension-board layouts share, from the byte after the position text; the first
// byte is has_top_connector in EBv1 and bottom_connector_type later.
template <class Io, class Eb>
void eb_common(Io& io, size_t at, Eb& e, uint8_t& first) {
    // The position text always starts at 90 and its width comes from the record's array. `at` must
    // be the first byte after that text: 93 or 100 in board_data.
    io.text(90, e.relative_connector_position);
    io.u8(at, first);
    io.u8(at + 1, e.is_interconnection_board);
    millivolts(io, at + 2, e.millivolt_min, e.millivolt_max, e.millivolt_default);
    io.u8(at + 8, e.provides_pv_io);
    io.text(at + 9, e.user);
}

// The three top-connector slots are a fixed part of the layout: all of them are read, written and
// covered by the CRC, whatever the count says (unlike the module layouts, which end at theirs).
template <class Io, class Eb>
void eb_with_tops(Io& io, size_t at, Eb& e) {
    eb_common(io, at, e, e.bottom_connector_type);
    io.count(at + 73, e.top_connector_count, IDPROM_EB_MAX_TOP_CONNECTORS);
    // Each top slot is 3 bytes, a type byte and a 16-bit position. With `at` = 93 the slots start
    // at 167, 170 and 173.
    for (size_t i = 0; i < IDPROM_EB_MAX_TOP_CONNECTORS; ++i) {
        io.u8(at + 74 + 3 * i, e.top_connectors[i].type);
        io.u16(at + 75 + 3 * i, e.top_connectors[i].relative_position);
    }
}

template <class Io>
void cable(Io& io, idprom_cable& c, bool v2) {
    io.u8(90, c.connector_count);
    io.u8(91, c.connector_id);
    millivolts(io, 92, c.millivolt_min, c.millivolt_max, c.millivolt_default);
    // The v2 cable layout differs from v1 only by the connector type at byte 98.
    if (v2) io.u8(98, c.connector_type);
}

template <class Io>
void board_data(Io& io, idprom& r) {
    auto& d = r.board_data;
    // For a Reader, board_type is the value header just read from the image, so header must run
    // before this on the same record.
    switch (r.board_type) {
        case IDPROM_BOARD_FM_V1:
            fm_v1(io, d.fm_v1);
            break;
        case IDPROM_BOARD_EB_V1:
            // EB v1 stores has_top_connector where later layouts store bottom_connector_type.
            eb_common(io, 93, d.eb_v1, d.eb_v1.has_top_connector);
            break;
        case IDPROM_BOARD_CABLE:
        // Vertical boards share the cable layout and its record.
        case IDPROM_BOARD_VERT:
            cable(io, d.cable, false);
            break;
        case IDPROM_BOARD_FM_V2:
            fm_v2(io, d.fm_v2);
            break;
        case IDPROM_BOARD_EB_V2:
            eb_with_tops(io, 93, d.eb_v2);
            break;
        case IDPROM_BOARD_CABLE_V2:
            cable(io, d.cable_v2, true);
            break;
        case IDPROM_BOARD_FM_V3:
            fm_v3(io, d.fm_v3);
            break;
        case IDPROM_BOARD_FM_V4:
            fm_v4(io, d.fm_v4);
            break;
        case IDPROM_BOARD_EB_V3:
        // Cable v3 images are walked with the EB v3 layout and land in the eb_v3 member.
        case IDPROM_BOARD_CABLE_V3:
            eb_with_tops(io, 100, d.eb_v3);
            break;
        default:
            break;  // IDPROM_BOARD_NONE, 4 and 5 carry no board data
    }
}

}  // namespace vextrel::idprom_layout

#endif
