/* The connectors of the FPGA modules that carry an I/O voltage, and the module families that
 * have each of them. The configuration check asks for a v_io_ key of every connector of a
 * module's family, and the bring-up hands exactly these connectors to the module's power
 * sequence. The table is constant and safe to read from any thread. */
#ifndef VEXTREL_FM_CONNECTORS_H
#define VEXTREL_FM_CONNECTORS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* One connector; the table ends with a row whose name is null. */
typedef struct vextrel_fm_voltage_connector {
    const char* name; /* the connector of the module's v_io_ key ("ta1", "bb2", "ta1v1", ...) */
    int32_t code;     /* its connector code on site 0 */
    int32_t families; /* family bits of the module products that have it */
    int32_t optional; /* 1 for the V2 connectors, whose v_io_ key may be absent */
} vextrel_fm_voltage_connector;

const vextrel_fm_voltage_connector* vextrel_fm_voltage_connector_rows(void);

/* 1 when modules of a family bit in `families` have the connector at `code` (a connector code
 * on the motherboard: site base plus connector, a V1 code or a stacked code), else 0. */
int32_t vextrel_fm_has_connector(int32_t families, int32_t code);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
