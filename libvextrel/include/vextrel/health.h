/* The health of a whole system in one reading: the status report of every motherboard and of
 * every FPGA module in a site, decoded into named quantities with units and limits, named flags,
 * the firmware revisions the records hold, and the list of problems (a power-fail or
 * over-temperature flag set, or a quantity outside its limits), each naming its rail or sensor.
 * docs/health.md gives the names, limits and flag meanings.
 *
 * A reading is taken by vextrel_health_read on the thread that owns the handle (it takes the
 * system resource lock around each report) and belongs to the caller until vextrel_health_free.
 * Everything a reading hands out (boards, quantities, flags, texts) lives as long as the reading
 * and is read-only; a reading may be read from any one thread at a time. */
#ifndef VEXTREL_HEALTH_H
#define VEXTREL_HEALTH_H

#include <stddef.h>
#include <stdint.h>

#include "vextrel/handle.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

typedef enum vextrel_health_kind {
    VEXTREL_HEALTH_VOLTAGE = 0,     /* "V" */
    VEXTREL_HEALTH_CURRENT = 1,     /* "A" */
    VEXTREL_HEALTH_TEMPERATURE = 2, /* "°C" */
    VEXTREL_HEALTH_FAN = 3          /* "rpm" */
} vextrel_health_kind;

/* One measured value. A limit that does not apply has its has_ flag 0 (and the limit 0). */
typedef struct vextrel_health_quantity {
    const char* name;
    int32_t kind;          /* vextrel_health_kind */
    const char* kind_name; /* "voltage", "current", "temperature", "fan" */
    const char* unit;
    double value;
    double min;
    double max;
    int32_t has_min;
    int32_t has_max;
} vextrel_health_quantity;

/* One status bit by name. `fault` 1: the flag set means trouble (a power fail, an
 * over-temperature); 0: the flag only tells a state. */
typedef struct vextrel_health_flag {
    const char* name;
    int32_t set;
    int32_t fault;
} vextrel_health_flag;

/* A motherboard (connector -1) or the FPGA module in a site. */
typedef struct vextrel_health_board {
    int32_t motherboard; /* 0-based */
    int32_t connector;   /* 0, 4, 8, 12 for a module; -1 for the motherboard */
    const char* type;    /* motherboard variant ("SLT4", "SLT4-R3", ...) or module product */
    const char* site;    /* module: "TA1" ... or "FA1" ...; motherboard: "" */
    const char* family;  /* module family ("mu", ...); motherboard: "" */
    int32_t powered;     /* module: a supply the host switches is on; motherboard: I2C power */
    const vextrel_health_quantity* quantities;
    uint32_t quantity_count;
    const vextrel_health_flag* flags;
    uint32_t flag_count;
    /* Revisions the records hold, -1 where a board has none: controller FPGA, hardware, the
     * clock FPGAs (01, 23, 45, 67); the management controller's text or "". Module: the
     * over-temperature shutdown of its monitor in revision[0] (degrees Celsius; -1 until the
     * power-up sets it), others -1. */
    int64_t revision[6];
    const char* firmware;
} vextrel_health_board;

typedef struct vextrel_health vextrel_health;

/* Reads every motherboard's status report and the report of every FPGA module of the board
 * list (level 0, connector 0, 4, 8 or 12) and decodes them. On success *out holds a reading the
 * caller frees. E_VEXTREL_MISSING_HANDLE for a null handle or output; the first failing report's
 * status otherwise (nothing is handed out then). A board of the list that is not an FPGA module
 * is left out. */
int32_t vextrel_health_read(vextrel_handle* system, vextrel_health** out);

/* Releases a reading; null is ignored. */
void vextrel_health_free(vextrel_health* health);

/* Seconds since the epoch at which the reading was taken. */
double vextrel_health_time(const vextrel_health* health);

/* Motherboards first, in chain order, then the modules in board-list order. Null past the end. */
uint32_t vextrel_health_board_count(const vextrel_health* health);
const vextrel_health_board* vextrel_health_board_at(const vextrel_health* health, uint32_t index);

/* Problems as one line of text each, naming the board and the rail or sensor. None: all well. */
uint32_t vextrel_health_problem_count(const vextrel_health* health);
const char* vextrel_health_problem_at(const vextrel_health* health, uint32_t index);

/* The status that stands for the problems: E_VEXTREL_OK when there are none,
 * E_VEXTREL_POWER_FAIL when a power fail is among them, else E_VEXTREL_VOLTAGE_OUT_OF_RANGE. */
int32_t vextrel_health_status(const vextrel_health* health);

/* The reading as one JSON object (docs/health.md), NUL-terminated, into `buffer` of `size`
 * bytes; *needed (if not null) gets the size the text needs with its NUL.
 * E_VEXTREL_WRONG_PARAMETER when the buffer is too small (nothing written but *needed). */
int32_t vextrel_health_json(const vextrel_health* health, char* buffer, size_t size,
                            size_t* needed);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
