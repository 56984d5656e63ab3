/* Identification PROM codec: the 256-byte image every board carries, its decoded record, the
 * CRC-16/KERMIT check and the speed-grade helpers. Pure functions on caller-owned memory; any
 * thread. Reading and writing a PROM through the management controller lives elsewhere. */
#ifndef VEXTREL_IDPROM_H
#define VEXTREL_IDPROM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

#define IDPROM_IMAGE_SIZE 256
#define IDPROM_STRUCT_SIZE_MIN 79
#define IDPROM_STRUCT_SIZE_MAX 254
#define IDPROM_VERSION_MIN 2
#define IDPROM_VERSION_MAX 7
#define IDPROM_BOARD_TYPE_MAX 13

/* Most voltage records that fit an image behind the FMv2 and FMv3 headers. */
#define IDPROM_FM_V2_MAX_CONNECTORS 14
#define IDPROM_FM_V3_MAX_CONNECTORS 13
#define IDPROM_FM_V4_SINGLE_SLOTS 7
#define IDPROM_FM_V4_GROUP_SLOTS 6
#define IDPROM_FM_V4_GROUPED_MAX 32
#define IDPROM_EB_MAX_TOP_CONNECTORS 3

enum { IDPROM_FPGA_VENDOR_XILINX = 0, IDPROM_FPGA_VENDOR_INTEL = 1 };

/* Values of `board_type`: the kind of board and the layout of its board data. 0, 4 and 5 carry
 * no board data; "VERT" boards use the cable layout, "CABLE_V3" the EBv3 layout. */
enum {
    IDPROM_BOARD_NONE = 0,
    IDPROM_BOARD_FM_V1 = 1,
    IDPROM_BOARD_EB_V1 = 2,
    IDPROM_BOARD_CABLE = 3,
    IDPROM_BOARD_VERT = 6,
    IDPROM_BOARD_FM_V2 = 7,
    IDPROM_BOARD_EB_V2 = 8,
    IDPROM_BOARD_CABLE_V2 = 9,
    IDPROM_BOARD_FM_V3 = 10,
    IDPROM_BOARD_FM_V4 = 11,
    IDPROM_BOARD_EB_V3 = 12,
    IDPROM_BOARD_CABLE_V3 = 13
};

/* Texts are one byte longer than their image field and always NUL-terminated; decoding copies
 * the whole field, so bytes after a shorter text's NUL are kept. Zero a record before filling
 * it by hand so that encoding pads texts with NULs. */

typedef struct idprom_voltage {
    uint8_t connector; /* connector code, or the connector count of an FMv4 group */
    int16_t millivolt_min;
    int16_t millivolt_max;
    int16_t millivolt_default;
} idprom_voltage;

typedef union idprom_vendor_data {
    struct {
        uint8_t speed_grade; /* 1..3 */
        char power_option;
        uint8_t mgt_speed_grade;
    } intel;
    char xilinx[4]; /* speed grade as 3 characters */
} idprom_vendor_data;

typedef struct idprom_fm_v1 {
    char exact_type[65];
    uint16_t speed_grade;
    int16_t millivolt_min;
    int16_t millivolt_max;
    int16_t millivolt_default;
    uint8_t over_temperature_shutdown;
} idprom_fm_v1;

typedef struct idprom_fm_v2 {
    char exact_type[65];
    uint16_t speed_grade;
    uint8_t over_temperature_shutdown;
    uint8_t connector_count;
    idprom_voltage connectors[IDPROM_FM_V2_MAX_CONNECTORS];
} idprom_fm_v2;

typedef struct idprom_fm_v3 {
    uint8_t fpga_vendor;
    char exact_type[65];
    char temperature_grade;
    uint8_t over_temperature_shutdown;
    uint8_t connector_count;
    idprom_voltage connectors[IDPROM_FM_V3_MAX_CONNECTORS];
    idprom_vendor_data vendor_data;
} idprom_fm_v3;

typedef struct idprom_fm_v4 {
    uint8_t fpga_vendor;
    char exact_type[33];
    char temperature_grade;
    uint8_t over_temperature_shutdown;
    uint8_t connector_count;       /* used single-connector records */
    uint8_t group_connector_count; /* connectors in voltage groups */
    idprom_voltage connectors[IDPROM_FM_V4_SINGLE_SLOTS];
    idprom_voltage groups[IDPROM_FM_V4_GROUP_SLOTS];
    uint8_t group_kinds[IDPROM_FM_V4_GROUPED_MAX]; /* connector kind path bytes */
    idprom_vendor_data vendor_data;
} idprom_fm_v4;

typedef struct idprom_eb_v1 {
    char relative_connector_position[4];
    uint8_t has_top_connector;
    uint8_t is_interconnection_board;
    int16_t millivolt_min;
    int16_t millivolt_max;
    int16_t millivolt_default;
    uint8_t provides_pv_io;
    char user[65];
} idprom_eb_v1;

typedef struct idprom_top_connector {
    uint8_t type;               /* connector generation */
    uint16_t relative_position; /* connector code */
} idprom_top_connector;

/* EBv2 and EBv3 differ only in the size of the position text; these fields follow it. */
#define IDPROM_EB_FIELDS_AFTER_POSITION                       \
    uint8_t bottom_connector_type; /* connector generation */ \
    uint8_t is_interconnection_board;                         \
    int16_t millivolt_min;                                    \
    int16_t millivolt_max;                                    \
    int16_t millivolt_default;                                \
    uint8_t provides_pv_io;                                   \
    char user[65];                                            \
    uint8_t top_connector_count;                              \
    idprom_top_connector top_connectors[IDPROM_EB_MAX_TOP_CONNECTORS];

typedef struct idprom_eb_v2 {
    char relative_connector_position[4];
    IDPROM_EB_FIELDS_AFTER_POSITION
} idprom_eb_v2;

typedef struct idprom_eb_v3 {
    char relative_connector_position[11];
    IDPROM_EB_FIELDS_AFTER_POSITION
} idprom_eb_v3;

typedef struct idprom_cable {
    uint8_t connector_count;
    uint8_t connector_id;
    int16_t millivolt_min;
    int16_t millivolt_max;
    int16_t millivolt_default;
    uint8_t connector_type; /* generation; CABLEv2 only */
} idprom_cable;

typedef struct idprom {
    uint16_t crc;
    uint16_t struct_size;
    uint8_t prom_version;
    uint8_t board_type;
    char size[17];
    char vendor[17];
    char name[33];
    char serial_no[17];
    uint8_t revision_major;
    uint8_t revision_minor;
    union {
        idprom_fm_v1 fm_v1;    /* board type 1 */
        idprom_fm_v2 fm_v2;    /* 7 */
        idprom_fm_v3 fm_v3;    /* 10 */
        idprom_fm_v4 fm_v4;    /* 11 */
        idprom_eb_v1 eb_v1;    /* 2 */
        idprom_eb_v2 eb_v2;    /* 8 */
        idprom_eb_v3 eb_v3;    /* 12, 13 */
        idprom_cable cable;    /* 3, 6 */
        idprom_cable cable_v2; /* 9 */
    } board_data;
} idprom;

/* Decodes a 256-byte image into *out, filling it completely. Returns
 * E_VEXTREL_IDPROM_WRONG_VERSION (checked first, record partly filled),
 * E_VEXTREL_IDPROM_UNKNOWN_BOARD_TYPE, E_VEXTREL_IDPROM_WRONG_ENTRY (a count larger than its
 * layout holds; the record keeps what fits), E_VEXTREL_IDPROM_WRONG_SIZE (struct_size outside
 * 79..254), E_VEXTREL_IDPROM_CRC_INVALID (record stays filled) or 0. */
int32_t idprom_decode(const uint8_t image[IDPROM_IMAGE_SIZE], idprom* out);

/* Encodes *record into a 256-byte image; bytes no field covers are 0xFF. The crc field is
 * written unchanged (set it with idprom_crc first). Returns E_VEXTREL_IDPROM_UNKNOWN_BOARD_TYPE
 * for types above 13 (the header is encoded all the same), E_VEXTREL_IDPROM_WRONG_ENTRY for a
 * count larger than the layout holds (only what fits is written, with the count clamped), or
 * 0. */
int32_t idprom_encode(const idprom* record, uint8_t image[IDPROM_IMAGE_SIZE]);

/* CRC-16/KERMIT over bytes 2 .. struct_size - 1 of the record's encoded image; 0 when
 * struct_size lies outside 79..254. */
uint16_t idprom_crc(const idprom* record);

/* Internal speed-grade number of an FPGA module record (grade * 256; INTEL grades reversed;
 * XILINX texts "1", "L1", "H1", "2", "L2", "3"); -1 for anything else, other board types
 * included. */
int32_t idprom_get_fpga_speed_grade_as_number(const idprom* record);

/* Speed grade as text: "1".."3", the stored XILINX text, or "?" when there is none. The text
 * points into the record or is constant. */
const char* idprom_get_fpga_speed_grade_as_text(const idprom* record);

/* Prints the record through the message handler, one tab-indented line per field, as level-0
 * lines without prefix (the default handler writes them to standard output). A version outside
 * 2..7 gives one ERROR message instead. */
void idprom_print(const idprom* record);

/* ---- Reading and writing a PROM through the management controller ----
 * The PROM is found by its position in the board list of the last system scan. The *_via_mbox
 * forms and read_idprom use the shared packet buffer and run under the system resource lock the
 * caller holds; vextrel_read_idprom takes the lock. Caller's thread. */
struct vextrel_handle;
struct vextrel_prompath;

/* Reads and decodes the PROM at `path`: the statuses of idprom_decode, or of the exchange
 * (E_VEXTREL_ARM_MBOX_ERROR also for an answer shorter than an image). */
int32_t read_idprom_via_mbox(struct vextrel_handle* system, idprom* out,
                             struct vextrel_prompath* path);

/* Encodes `record` (its crc written unchanged: set it with idprom_crc first) and writes it to
 * the PROM at `path`. A record that does not encode (unknown board type, counts beyond the
 * layout) is refused with the encoder's status before anything is sent. */
int32_t write_idprom_via_mbox(struct vextrel_handle* system, const idprom* record,
                              struct vextrel_prompath* path);

/* read_idprom_via_mbox with an error message for every failure but a bad CRC or version. */
int32_t read_idprom(struct vextrel_handle* system, struct vextrel_prompath* path, idprom* out);

/* read_idprom under the system resource lock. */
int32_t vextrel_read_idprom(struct vextrel_handle* system, struct vextrel_prompath* path,
                            idprom* out);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
