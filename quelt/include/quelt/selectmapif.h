/* SelectMAP configuration interface client (module type 3): clears a Xilinx FPGA, streams a
 * bitstream file into it and waits for DONE; also drives the interface's general-purpose pins. */
#ifndef QUELT_SELECTMAPIF_H
#define QUELT_SELECTMAPIF_H

#include <stdbool.h>

#include "quelt/identify.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* Control bits (parameter of the control command). */
enum {
    QUELT_SELECTMAPIF_CTRL_BITSWAP = 0x01,      /* reverse the bits of every data byte */
    QUELT_SELECTMAPIF_CTRL_TOGGLE_CLOCK = 0x02, /* the interface clocks the FPGA until DONE */
    QUELT_SELECTMAPIF_CTRL_PROGRAM_B = 0x04     /* PROGRAM_B driven high (low clears the FPGA) */
};
/* Status byte: bits 0-1 echo control bits 0-1, then the pins. */
enum {
    QUELT_SELECTMAPIF_STATUS_PROGRAM_B = 0x04,
    QUELT_SELECTMAPIF_STATUS_INIT_B = 0x08,
    QUELT_SELECTMAPIF_STATUS_DONE = 0x10
};

/* Largest bitstream part sent in one configuration-data message. */
#define QUELT_CONFIG_CHUNK_BYTES 523248u

/* Called after each part of a bitstream has been sent: `fraction` of the file sent so far
 * (0.0-1.0), `done` set with the last part. Runs on the configuring thread. */
typedef void (*quelt_progress_callback)(double fraction, bool done);

/* Console progress bar for configuration runs: "%5.1f [" with the percentage, 62 cells of "="
 * up to the fraction, ">" and spaces, "]" and a carriage return; a newline when done. Writes to
 * standard output and flushes it. Fractions outside 0.0-1.0 draw as the nearest end. */
void quelt_progress_bar(double fraction, bool done);

/* Every operation below: caller's thread; a null or stale handle gives E_QUELT_MODULE_INVALID
 * and sends nothing. Answers are matched by address through the domain's one queue of received
 * messages: callers serialise request/response traffic per domain. Backend waits go through
 * quelt_backend_usleep. */

/* Writes the control bits; no answer. */
quelt_status quelt_selectmapif_control(quelt_module* module, uint8_t control);
/* Reads the status byte. Sleeps 100 ms before the request and 100 ms before the answer, so each
 * call takes at least 200 ms. The answer is awaited at most QUELT_MODULE_ANSWER_TIMEOUT_MS
 * (E_QUELT_SELECTMAPIF_TIMEOUT). */
quelt_status quelt_selectmapif_get_status(quelt_module* module, uint8_t* status);
/* Sets the 64-bit general-purpose output word, given as two halves, low half first. */
quelt_status quelt_selectmapif_gpio_set(quelt_module* module, uint32_t low, uint32_t high);
/* Reads the 64-bit general-purpose word (answer awaited at most 1,000 ms). */
quelt_status quelt_selectmapif_gpio_get(quelt_module* module, uint64_t* value);
/* Drives PROGRAM_B high; E_QUELT_SELECTMAPIF_RESET when the status still shows it low. */
quelt_status quelt_selectmapif_release_reset(quelt_module* module);
/* Clears the FPGA (PROGRAM_B high, low, high) and leaves it ready for data; about 1.5 s.
 * E_QUELT_SELECTMAPIF_RESET when a pin does not follow (DONE still high included). */
quelt_status quelt_selectmapif_flush_configuration(quelt_module* module);
/* Configures the FPGA from the bitstream file at `path` (".bit" or ".bin" contents, plain or
 * bit-swapped: the synchronisation word decides). On entry *polls is the most DONE polls to
 * make (at least one is made; each takes about 200 ms); on success it is the number of polls
 * made before the one that saw DONE. `progress` may be null. Whatever fails after the file was
 * opened, the toggle-clock bit is cleared at the end and the file and buffer are released.
 * E_QUELT_SELECTMAPIF_NO_SUCH_FILE, _FILE (size or read), _RESET (flush), _NO_DONE, _INIT_B
 * (DONE low with INIT_B low), _TIMEOUT, E_QUELT_OUT_OF_MEM, or the failing transport status;
 * E_QUELT_WRONG_PARAMETER for a null path or poll count. */
quelt_status quelt_selectmapif_configure_fpga(quelt_module* module, const char* path,
                                              uint32_t* polls, quelt_progress_callback progress);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
