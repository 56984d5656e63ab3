/* AXI master client: bursts on an AXI bus inside the user design, carried as messages. */
#ifndef QUELT_AXIM_H
#define QUELT_AXIM_H

#include <stdbool.h>

#include "quelt/identify.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

enum { AXI_BURST_FIXED = 0, AXI4_BURST_INCR = 1, AXI4_BURST_WRAP = 2 };

enum {
    AXIM_CMD_WRITE_CTRL_SET = 0x30,
    AXIM_CMD_READ_CTRL_SET = 0x31,
    AXIM_CMD_WRITE = 0x32,
    AXIM_CMD_WRITE_ACK = 0x33,
    AXIM_CMD_READ = 0x34,
    AXIM_CMD_WRITE_CTRL_REG = 0x36,
    AXIM_CMD_READ_CTRL_REG = 0x37
};

/* Requests per pipelined read group, and the most words of one read answer (header included):
 * a read whose answer would be longer is refused. */
#define AXIM_READ_GROUP 64u
#define AXIM_READ_MAX_WORDS 2050u

/* Control set of one channel, as the module reports it. */
typedef struct quelt_axi_ctrl {
    uint16_t AxPROT;
    uint16_t AxCACHE;
    uint16_t AxLOCK;
    uint16_t AxSIZE;
    uint16_t AxREGION;
    uint16_t AxQOS;
    uint32_t AxUSER;
} quelt_axi_ctrl;

/* An open AXI master: from axim_open, freed with axim_close. Callers read the fields. */
typedef struct quelt_axim {
    quelt_module* module;
    quelt_axi_ctrl* read_ctrl;
    quelt_axi_ctrl* write_ctrl;
    uint8_t max_axsize; /* 3 for 64-bit data, 2 for 32, 1 for 16, else 0 */
    uint32_t addr_width;
} quelt_axim;

/* One transfer: `size` bytes (1 or more) at `byte_address` (the whole transfer below 2^32),
 * from `data` (write) or into `data` (read). `id` travels as the message parameter. */
typedef struct quelt_axi_request {
    uint8_t id;
    uint8_t burst_type;
    uint32_t size;
    uint64_t byte_address;
    uint8_t* data;
} quelt_axi_request;

/* Checks the module (type, identify information, clock running and reset released unless the
 * revision is 0) and reads both control sets. Null on failure, with the reason logged. */
quelt_axim* axim_open(quelt_module* module);
/* Frees the handle and its control sets; null is accepted. */
void axim_close(quelt_axim* axim);
/* Reads the control set of channel 0 (write) or 1 (read). The answer is awaited at most
 * QUELT_MODULE_ANSWER_TIMEOUT_MS. */
quelt_status quelt_axi_ctrl_read(quelt_module* module, uint8_t channel, quelt_axi_ctrl* ctrl);

/* Writes the requests in order, pipelined: every request is checked first (E_AXI_WRONG_PARAM
 * and nothing sent when one breaks the AXI rules), then each message goes out whole under the
 * domain's write lock and the batch is committed once. With `ack` the last request asks for an
 * acknowledgement, awaited at most QUELT_MODULE_ANSWER_TIMEOUT_MS; a failing status gives
 * E_AXI_WRITE_ERR. Answers are matched per module: one caller at a time per AXI master, other
 * modules of the domain may be used meanwhile. */
quelt_status axim_write_multi(quelt_axim* axim, const quelt_axi_request* requests, uint32_t count,
                              bool ack);
/* Reads the requests in groups of AXIM_READ_GROUP: a group is checked, sent with one commit, and
 * all its answers are collected before the next group. A failing answer ends the call with its
 * status after the rest of its group's answers have been taken off the link. */
quelt_status axim_read_multi(quelt_axim* axim, quelt_axi_request* requests, uint32_t count);

/* Building blocks of the batches. The caller holds the domain's write lock (quelt_write_lock)
 * from axim_enqueue_command to the last axim_enqueue_payload of the same message, so no other
 * writer's words come between them, and commits with quelt_write_commit. enqueue_command checks
 * the request, enqueues the header and command word of `cmd` and returns the request's prefix
 * (byte lanes before the first byte) and suffix (byte lanes after the last). */
quelt_status axim_enqueue_command(quelt_axim* axim, uint8_t cmd, const quelt_axi_request* request,
                                  uint32_t* prefix, uint32_t* suffix);
/* Enqueues the data words of a write: the bytes at their byte lanes, unused lanes zero. */
quelt_status axim_enqueue_payload(quelt_axim* axim, const uint8_t* data, uint32_t size,
                                  uint32_t prefix, uint32_t suffix);
/* Receives the acknowledgement of a write batch. */
quelt_status axim_write_recv_ack(quelt_axim* axim);
/* Receives the answer of one read and copies its bytes into request->data. */
quelt_status axim_read_recv_msg(quelt_axim* axim, quelt_axi_request* request, uint32_t prefix,
                                uint32_t suffix);

/* Name of an AXI command as the diagnostics print it ("AXI Write", ..., "UNKNOWN COMMAND"). */
const char* axim_command_name(uint8_t cmd);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
